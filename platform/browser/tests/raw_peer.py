#!/usr/bin/env python3
"""Test peer on a raw socket: answers every request with bytes from a
folder exactly as they lie there, so header names and their letter case
reach the client as written, and logs each request head as it arrived.

usage: raw_peer.py <folder> <port>
The answer to "METHOD /name?query" is the file <folder>/METHOD.name when
there is one, else <folder>/name ("/" is "index"); a 404 otherwise. The
connection is closed after each answer. A file holding just "STALL" answers
nothing for 20 s; one beginning with "DELAY <ms>" and a line feed answers
the rest after that many milliseconds. Every request is appended to
<folder>/requests.log as one JSON line: method, path and the header lines
[name, value] in arrival order.
"""
import json
import os
import socket
import sys
import threading
import time

folder, port = sys.argv[1], int(sys.argv[2])
lock = threading.Lock()


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None, b""
        data += piece
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def serve(conn):
    with conn:
        head, rest = read_head(conn)
        if head is None:
            return
        lines = head.split("\r\n")
        method, target = lines[0].split(" ")[0:2]
        headers = []
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers.append([name, value.strip()])
        length = next((int(v) for n, v in headers if n.lower() == "content-length"), 0)
        while len(rest) < length:
            piece = conn.recv(65536)
            if not piece:
                break
            rest += piece
        with lock:
            with open(os.path.join(folder, "requests.log"), "a") as log:
                log.write(json.dumps({"method": method, "path": target, "headers": headers}) + "\n")
        name = target.split("?")[0].lstrip("/") or "index"
        answer = b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
        for candidate in (method + "." + name, name):
            path = os.path.join(folder, candidate)
            if "/" not in candidate and os.path.isfile(path):
                with open(path, "rb") as f:
                    answer = f.read()
                break
        if answer == b"STALL":
            time.sleep(20)
            return
        if answer.startswith(b"DELAY "):
            ms, _, answer = answer[6:].partition(b"\n")
            time.sleep(int(ms) / 1000.0)
        conn.sendall(answer)
        conn.shutdown(socket.SHUT_WR)


def guarded(conn):
    try:
        serve(conn)
    except OSError:
        pass


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(64)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=guarded, args=(connection,), daemon=True).start()
