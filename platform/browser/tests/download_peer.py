#!/usr/bin/env python3
"""Test peer for downloads: sends files as attachments in 64 KiB pieces.

usage: download_peer.py <port-file> <folder> <gate-folder>
GET /gated/<name>?gates=<offset>,...&pause=<ms>&chunked=1&cut=<offset>
  Content-Length answer (Transfer-Encoding chunked with chunked=1). Before
  the byte at each gate offset it waits until the file <gate-folder>/<offset>
  exists; "pause" sleeps between pieces; "cut" closes the connection after
  that many bytes. When the client goes away before the end, the file
  <gate-folder>/closed-<offset> is written (offset: the bytes sent).
The port it listens on (127.0.0.1) is written to <port-file>.
"""
import http.server
import os
import select
import socket
import sys
import time
import urllib.parse

port_file, folder, gates_folder = sys.argv[1:4]
PIECE = 65536


def client_gone(conn):
    readable, _, _ = select.select([conn], [], [], 0.01)
    if not readable:
        return False
    try:
        return conn.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def closed(self, sent):
        with open(os.path.join(gates_folder, f"closed-{sent}"), "w") as f:
            f.write("closed")

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        if not url.path.startswith("/gated/"):
            self.send_error(404)
            return
        name = url.path[len("/gated/"):]
        try:
            data = open(os.path.join(folder, name), "rb").read()
        except OSError:
            self.send_error(404)
            return
        gates = sorted(int(g) for g in query.get("gates", [""])[0].split(",") if g)
        pause = int(query.get("pause", ["0"])[0]) / 1000.0
        chunked = query.get("chunked", ["0"])[0] == "1"
        cut = int(query.get("cut", ["-1"])[0])
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        shown = query.get("name", [os.path.basename(name)])[0]
        self.send_header("Content-Disposition", f'attachment; filename="{shown}"')
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        sent = 0
        try:
            while sent < len(data):
                if gates and sent == gates[0]:
                    gate = os.path.join(gates_folder, str(gates.pop(0)))
                    while not os.path.exists(gate):
                        if client_gone(self.connection):
                            self.closed(sent)
                            return
                if cut >= 0 and sent >= cut:
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                end = min(len(data), sent + PIECE)
                if gates:
                    end = min(end, gates[0])
                if cut >= 0:
                    end = min(end, cut)
                piece = data[sent:end]
                if chunked:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                else:
                    self.wfile.write(piece)
                self.wfile.flush()
                sent = end
                if pause:
                    time.sleep(pause)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.closed(sent)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
