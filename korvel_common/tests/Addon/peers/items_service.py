#!/usr/bin/env python3
"""A stand-in of the item-version service: records the multipart fields of
every POST but the plug-in checks (in order, parsed with the email package)
as JSON lines in the record file and answers with the next answer of the answers file (a JSON
list; the last one repeats). An answer "HANG" never answers.
Prints "READY <port>" once it listens."""
import email.parser
import email.policy
import http.server
import json
import sys
import threading
import time

RECORD, ANSWERS = sys.argv[1], sys.argv[2]
lock = threading.Lock()
count = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if "/plugin/" in self.path:
            # The plug-in manager's update check at the add-on's start: not ours.
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        head = "Content-Type: %s\r\n\r\n" % self.headers.get("Content-Type", "")
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head.encode() + body)
        fields = []
        for part in message.iter_parts():
            fields.append([part.get_param("name", header="content-disposition"),
                           part.get_payload(decode=True).decode("utf-8")])
        with lock:
            with open(RECORD, "a") as f:
                f.write(json.dumps({"path": self.path, "fields": fields}) + "\n")
            answers = json.load(open(ANSWERS))
            answer = answers[min(count[0], len(answers) - 1)]
            count[0] += 1
        if answer == "HANG":
            time.sleep(30)
            return
        data = answer.encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("READY %d" % server.server_address[1], flush=True)
server.serve_forever()
