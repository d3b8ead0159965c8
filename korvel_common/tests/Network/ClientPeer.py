#!/usr/bin/env python3
"""HTTP peer of the client tests: redirects, cookies, downloads, chunked,
slow, silent and truncated answers. Listens on 127.0.0.1 (or ::1 with
--ipv6) on a port of the system's choice and prints "READY <port>"."""
import http.server
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

connections = set()
connections_lock = threading.Lock()
# Requests seen per key of the /dropfirst route.
attempts = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        with connections_lock:
            connections.add(self.client_address[:2])

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    break
                data += self.rfile.read(size)
                self.rfile.readline()
            return data
        return self.rfile.read(length) if length else b""

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if not any(name.lower() == "content-length" for name, _ in headers):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        arg = lambda name, default="": query.get(name, [default])[0]
        path = url.path
        request_body = self.body()

        if path == "/echo":
            text = self.requestline + "\r\n" + str(self.headers) + request_body.decode("latin-1")
            return self.answer(200, text.encode("latin-1"), [("Content-Type", "text/plain")])
        if path.startswith("/redirect/"):
            left = int(path.split("/")[2])
            if left == 0:
                return self.answer(200, b"arrived:" + request_body, [("Content-Type", "text/plain")])
            return self.answer(302, b"moved", [("Location", "/redirect/%d" % (left - 1))])
        if path == "/loc":
            return self.answer(int(arg("status", "302")), b"see elsewhere", [("Location", arg("to"))])
        if path == "/status":
            return self.answer(int(arg("code")), b"status body")
        if path == "/setcookie":
            headers = [("Set-Cookie", query[name][0]) for name in sorted(query) if name.startswith("c")]
            return self.answer(200, b"cookies set", headers)
        if path == "/download" or path.startswith("/download/"):
            headers = [("Content-Type", arg("type", "application/octet-stream"))]
            if arg("cd"):
                headers.append(("Content-Disposition", arg("cd")))
            return self.answer(200, arg("data", "payload").encode("latin-1"), headers)
        if path == "/zip":
            return self.answer(200, b"PK\x03\x04rest of a zip", [("Content-Type", "application/octet-stream")])
        if path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"first,", b"second,", b"third"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            return None
        if path == "/slow":
            # Arrives in small pieces with pauses between them.
            data = b"0123456789" * 10
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for i in range(0, len(data), 25):
                self.wfile.write(data[i:i + 25])
                self.wfile.flush()
                time.sleep(0.05)
            return None
        if path == "/silent":
            time.sleep(float(arg("seconds", "8")))
            self.close_connection = True
            return None
        if path == "/truncated" or path.startswith("/truncated/"):
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 1000)
            self.wfile.flush()
            self.close_connection = True
            return None
        if path == "/keepalive":
            port = str(self.client_address[1]).encode()
            return self.answer(200, port, [("Keep-Alive", "timeout=" + arg("timeout", "5")),
                                           ("Connection", "keep-alive")])
        if path == "/closeafter":
            port = str(self.client_address[1]).encode()
            self.answer(200, port, [("Keep-Alive", "timeout=30"), ("Connection", "keep-alive")])
            self.close_connection = True
            return None
        if path == "/wpad.dat":
            script = b'function FindProxyForURL(url, host) { return "DIRECT"; }'
            return self.answer(200, script, [("Content-Type", "application/x-ns-proxy-autoconfig")])
        if path == "/dropfirst":
            # The first request of a key loses its connection before any answer.
            key = arg("key")
            with connections_lock:
                attempts[key] = attempts.get(key, 0) + 1
                seen = attempts[key]
            if seen == 1:
                self.close_connection = True
                return None
            return self.answer(200, str(seen).encode())
        if path == "/attempts":
            with connections_lock:
                seen = attempts.get(arg("key"), 0)
            return self.answer(200, str(seen).encode())
        if path == "/connections":
            with connections_lock:
                count = len(connections)
            return self.answer(200, str(count).encode())
        if path == "/big" or path.startswith("/big/"):
            size = int(arg("size"))
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            block = b"\xab" * 65536
            left = size
            while left > 0:
                piece = block[:min(left, len(block))]
                self.wfile.write(piece)
                left -= len(piece)
            return None
        return self.answer(404, b"no such route")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ipv6 = "--ipv6" in sys.argv
    Server.address_family = socket.AF_INET6 if ipv6 else socket.AF_INET
    server = Server(("::1" if ipv6 else "127.0.0.1", 0), Handler)
    print("READY %d" % server.server_address[1], flush=True)
    # Ends with the test: its standard input closes.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
