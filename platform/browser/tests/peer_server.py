#!/usr/bin/env python3
"""Test peer: serves the page fixtures of a folder and stands in for the
add-on's "/cef" route. Every request is logged as one JSON line.

usage: peer_server.py <port-file> <folder> <log-file> <commands-file>
A line "after:<path>|..." waits until <path> was requested ("/accepted" and
the path: with the right credentials); "pause:<ms>|..." (after
it) waits that long more. The port it listens on (127.0.0.1) is written to <port-file>. IPC_LISTEN
answers the first line of <commands-file> ("event" or "event|tool"), removing
it, or "KeepAlive" after half a second.
"""
import base64
import http.server
import json
import os
import re
import sys
import threading
import time
import urllib.parse

port_file, folder, log_file, commands_file = sys.argv[1:5]
lock = threading.Lock()
seen = set()
pause_start = None


def log(entry):
    with lock:
        with open(log_file, "a") as f:
            f.write(json.dumps(entry) + "\n")


def next_command():
    with lock:
        try:
            with open(commands_file) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return None
        if not lines:
            return None
        first = lines[0]
        if first.startswith("after:"):
            path, _, first = first[6:].partition("|")
            if path not in seen:
                return None
            lines[0] = first
        if first.startswith("pause:"):
            global pause_start
            ms, _, first = first[6:].partition("|")
            if pause_start is None:
                pause_start = time.time()
            if time.time() - pause_start < int(ms) / 1000.0:
                with open(commands_file, "w") as f:
                    f.write("".join(l + "\n" for l in lines))
                return None
            pause_start = None
            lines[0] = first
        with open(commands_file, "w") as f:
            f.write("".join(l + "\n" for l in lines[1:]))
        return lines[0]


def multipart(parts):
    boundary = "kvpeerboundary"
    body = b""
    for name, value in parts:
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n").encode()
        body += value.encode() + b"\r\n"
    body += f"--{boundary}--\r\n".encode()
    return body, f"multipart/form-data; boundary={boundary}"


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def __init__(self, *a, **kw):
        super().__init__(*a, directory=folder, **kw)

    def log_message(self, *a):
        pass

    def record(self, body):
        with lock:
            seen.add(self.path.split("?")[0])
        log({"path": self.path, "method": self.command,
             "headers": {k.lower(): v for k, v in self.headers.items()},
             "body": base64.b64encode(body).decode()})

    def answer(self, status, body, ctype="text/html; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def cef(self, body):
        command = self.headers.get("X-Korvel-CEF-Command", "")
        if command == "IPC_LISTEN":
            deadline = time.time() + 0.5
            line = next_command()
            while line is None and time.time() < deadline:
                time.sleep(0.05)
                line = next_command()
            if line is None:
                return self.answer(200, b"KeepAlive")
            event, _, tool = line.partition("|")
            parts = [("tool", tool), ("event", event)] if tool else [("event", event), ("code", "0")]
            data, ctype = multipart(parts)
            return self.answer(200, data, ctype)
        if command == "IPC_AUTHENTICATE":
            # Credentials for the pages' own realm only; others get none.
            text = body.decode("utf-8", "replace")
            if "form-data" in self.headers.get("Content-Type", ""):
                found = re.search(r'name="realm"\r\n\r\n(.*?)\r\n', text)
                realm = found.group(1) if found else ""
            else:
                realm = urllib.parse.parse_qs(text).get("realm", [""])[0]
            if realm == "Korvel":
                data, ctype = multipart([("username", "user"), ("password", "pw")])
                return self.answer(200, data, ctype)
            self.send_response(204)
            self.end_headers()
            return
        # The add-on's route leaves these without an answer of its own: its
        # server completes them with 500.
        if command in ("IPC_CEF_FINISHED", "IPC_HANDLES", "IPC_UPDATE", "IPC_COOKIES"):
            return self.answer(500, b"")
        return self.answer(404, b"")

    def do_GET(self):
        self.record(b"")
        if self.path.startswith("/cef"):
            return self.cef(b"")
        if self.path.startswith("/attach/"):
            name = self.path.split("?")[0][len("/attach/"):]
            try:
                data = open(os.path.join(folder, name), "rb").read()
            except OSError:
                return self.answer(404, b"missing")
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", f'attachment; filename="{os.path.basename(name)}"')
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        if self.path.startswith("/auth/"):
            if self.headers.get("Authorization") != "Basic dXNlcjpwdw==":  # user:pw
                body = b"who are you"
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="Korvel"')
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            with lock:
                seen.add("/accepted" + self.path.split("?")[0])
            return self.answer(200, b"<html><head><title>Secret</title></head><body>secret</body></html>")
        if self.path.startswith("/cookies"):
            body = b"<html><head><title>Cookies</title></head><body>c</body></html>"
            self.send_response(200)
            self.send_header("Set-Cookie", "first=1; Path=/")
            self.send_header("Set-Cookie", "second=2")
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path.startswith("/redirect?"):
            # 302 to the address of "to" (any site).
            query = urllib.parse.parse_qs(self.path.partition("?")[2])
            self.send_response(302)
            self.send_header("Location", query.get("to", ["/"])[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/slow"):
            time.sleep(1.5)
            return self.answer(200, b"<html><head><title>Slow</title></head><body>slow</body></html>")
        return super().do_GET()

    def do_POST(self):
        body = self.body()
        self.record(body)
        if self.path.startswith("/cef"):
            return self.cef(body)
        return self.answer(200, b"<html><head><title>Posted</title></head><body>posted</body></html>")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
