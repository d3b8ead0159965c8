#!/usr/bin/env python3
"""Serves the files of a folder for the file-route tests.

/<name>          the file
/slow/<name>     the file after a pause of 1.5 s
/save/<name>     the file with "X-Korvel-Operation: SaVe"
/frob/<name>     the file with "X-Korvel-Operation: frob"
/disp/<name>     the file named "../../<name>" by Content-Disposition
Prints "READY <port>" once it listens.
"""
import http.server
import os
import sys
import time

ROOT = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        parts = self.path.lstrip("/").split("?")[0].split("/")
        mode, name = (parts[0], parts[1]) if len(parts) == 2 else ("", parts[0])
        path = os.path.join(ROOT, os.path.basename(name))
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "slow":
            time.sleep(1.5)
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/zip" if name.lower().endswith(".zip") else "application/octet-stream")
        self.send_header("Content-Length", str(size))
        if mode == "save":
            self.send_header("X-Korvel-Operation", "SaVe")
        if mode == "frob":
            self.send_header("X-Korvel-Operation", "frob")
        self.send_header("Content-Disposition", 'attachment; filename="%s"' % (("../../" + name) if mode == "disp" else name))
        self.end_headers()
        with open(path, "rb") as f:
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    break
                self.wfile.write(chunk)

    def do_GET(self):
        self.answer()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with open(os.path.join(ROOT, "last_post.txt"), "wb") as f:
            f.write((self.headers.get("Content-Type", "") + "\n").encode() + body)
        self.answer()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("READY %d" % server.server_address[1], flush=True)
server.serve_forever()
