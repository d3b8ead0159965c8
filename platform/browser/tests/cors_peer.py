#!/usr/bin/env python3
"""Test peer of the CORS proxy: images with access-control values of their
own, an echo of the request, redirects, an empty answer, slow chunks, a
body with a pause and a large body.

usage: cors_peer.py <port>
"""
import http.server
import json
import sys
import time
import urllib.parse

IMAGE = bytes(range(256)) * 4


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer(self):
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if url.path == "/image":
            self.send(200, IMAGE, [("Content-Type", "image/png"),
                                   ("Access-Control-Allow-Origin", "*"),
                                   ("ACCESS-CONTROL-ALLOW-CREDENTIALS", "false"),
                                   ("access-control-allow-methods", "DELETE"),
                                   ("Access-control-Allow-Headers", "X-Nothing"),
                                   ("X-Other", "kept")])
        elif url.path == "/echo":
            seen = {"method": self.command, "path": self.path,
                    "headers": {k.lower(): v for k, v in self.headers.items()},
                    "body": body.decode("utf-8", "replace")}
            self.send(200, json.dumps(seen).encode(), [("Content-Type", "application/json; charset=utf-8")])
        elif url.path == "/moved":
            self.send(302, b"", [("Location", "/image")])
        elif url.path == "/moved-nowhere":
            self.send(302, b"")
        elif url.path == "/empty":
            self.send_response(204)
            self.end_headers()
        elif url.path == "/refused":
            self.send(403, b"no entry", [("Content-Type", "text/plain")])
        elif url.path == "/slow":
            lines = int(query.get("lines", ["100"])[0])
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for k in range(lines):
                piece = ("%05d\n" % k).encode()
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
                if k % 10 == 0:
                    time.sleep(0.005)
            self.wfile.write(b"0\r\n\r\n")
        elif url.path == "/big":
            size = int(query.get("bytes", ["1048576"])[0])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            block = bytes((i * 7 + 3) % 251 for i in range(65536))
            sent = 0
            while sent < size:
                n = min(len(block), size - sent)
                self.wfile.write(block[:n])
                sent += n
        elif url.path == "/paused":
            # A Content-Length body whose first bytes come a pause before the rest.
            first = int(query.get("first", ["9"])[0])
            total = int(query.get("total", ["100000"])[0])
            body = bytes((i * 7 + 3) % 251 for i in range(total))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(total))
            self.end_headers()
            self.wfile.write(body[:first])
            self.wfile.flush()
            time.sleep(int(query.get("pause", ["1000"])[0]) / 1000.0)
            self.wfile.write(body[first:])
        else:
            self.send(404, b"not here")

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    do_GET = answer
    do_POST = answer
    do_PUT = answer


http.server.ThreadingHTTPServer.daemon_threads = True
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
