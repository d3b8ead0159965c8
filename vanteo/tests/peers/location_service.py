#!/usr/bin/env python3
"""A stand-in of the web service's "cadastre/location-info": records the path
of every GET in the record file (one line each) and answers what the mode
file holds: "ok" (altitude, lat, lon and vertical datum), "noalt" (JSON
without altitude), "html", "500". Prints "READY <port>" once it listens."""
import http.server
import json
import sys

RECORD, MODE = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(RECORD, "a") as f:
            f.write(self.path + "\n")
        mode = open(MODE).read().strip()
        status, kind = 200, "application/json"
        if mode == "ok":
            body = json.dumps({"altitude": 312.5, "lat": 50.08, "lon": 14.42, "vertical-datum": "Bpv"})
        elif mode == "noalt":
            body = json.dumps({"lat": 50.08, "lon": 14.42})
        elif mode == "html":
            body, kind = "<html><body>maintenance</body></html>", "text/html"
        else:
            status, body = 500, "{}"
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("READY %d" % server.server_address[1], flush=True)
server.serve_forever()
