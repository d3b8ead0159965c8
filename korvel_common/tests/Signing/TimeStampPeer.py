#!/usr/bin/env python3
"""Loopback RFC 3161 time-stamp server for the signing tests: answers every
POST with `openssl ts -reply`. Usage: TimeStampPeer.py <folder> [user:pass].
The folder holds tsa.pem, tsa.key and tsa.cnf; the port goes to <folder>/port
and every request adds a line to <folder>/requests."""
import base64
import http.server
import os
import subprocess
import sys
import tempfile

folder = sys.argv[1]
credentials = sys.argv[2] if len(sys.argv) > 2 else None


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        auth = self.headers.get("Authorization", "")
        with open(os.path.join(folder, "requests"), "a") as log:
            log.write("%s %s\n" % (self.headers.get("Content-Type"), auth))
        if credentials and auth != "Basic " + base64.b64encode(credentials.encode()).decode():
            self.send_response(401)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with tempfile.TemporaryDirectory() as work:
            query = os.path.join(work, "query.tsq")
            reply = os.path.join(work, "reply.tsr")
            with open(query, "wb") as f:
                f.write(body)
            run = subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(folder, "tsa.cnf"),
                                  "-queryfile", query, "-signer", os.path.join(folder, "tsa.pem"),
                                  "-inkey", os.path.join(folder, "tsa.key"), "-out", reply],
                                 capture_output=True)
            if run.returncode != 0:
                sys.stderr.write(run.stderr.decode())
                self.send_response(500)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with open(reply, "rb") as f:
                answer = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
