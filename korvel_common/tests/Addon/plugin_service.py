#!/usr/bin/env python3
"""The plug-in web service as the plug-in manager's tests need it.

usage: plugin_service.py <port> <answers.json> <requests.log> [<port file>]
With port 0 the system picks a free port; the port it listens on is
written to the port file (whole, by a rename) once it listens.
Answers are read anew for every request, keyed by "check-list",
"get:<plugin>" or "exec/<plugin>":
{"status": 200, "type": "application/json", "body": "...", "file": "path"}.
Every request is appended to the log as one JSON line.
"""
import http.server
import json
import os
import sys
import urllib.parse

PORT, ANSWERS, LOG = int(sys.argv[1]), sys.argv[2], sys.argv[3]
PORT_FILE = sys.argv[4] if len(sys.argv) > 4 else None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        split = urllib.parse.urlsplit(self.path)
        route = split.path.split("/plugin/", 1)[-1]
        query = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with open(LOG, "a") as log:
            log.write(json.dumps({"method": self.command, "route": route, "query": query,
                                  "body": body.decode("latin-1"),
                                  "content_type": self.headers.get("Content-Type")}) + "\n")
        with open(ANSWERS) as f:
            answers = json.load(f)
        key = route
        if route == "get":
            key = "get:" + query.get("plugin", [""])[0]
        spec = answers.get(key)
        if spec is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = spec.get("body", "").encode("latin-1")
        if "file" in spec:
            with open(spec["file"], "rb") as f:
                data = f.read()
        if "cut" in spec:
            data = data[: spec["cut"]]
        self.send_response(spec.get("status", 200))
        self.send_header("Content-Type", spec.get("type", "application/json"))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = answer
    do_POST = answer


http.server.ThreadingHTTPServer.allow_reuse_address = True
server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
if PORT_FILE:
    with open(PORT_FILE + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(PORT_FILE + ".part", PORT_FILE)
print("ready", flush=True)
server.serve_forever()
