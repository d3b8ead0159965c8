#!/usr/bin/env python3
"""An HTTP proxy that refuses every CONNECT with 407 and a Basic challenge.
For request n it prints "CONNECT#<n> <target> <Proxy-Authorization or -> END#<n>".
Prints "READY <port>" first; ends when its standard input closes."""
import socket
import sys
import threading

server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(8)
print("READY %d" % server.getsockname()[1], flush=True)


def serve():
    count = 0
    while True:
        client, _ = server.accept()
        data = b""
        while b"\r\n\r\n" not in data:
            piece = client.recv(4096)
            if not piece:
                break
            data += piece
        lines = data.decode("latin-1").split("\r\n")
        target = lines[0].split(" ")[1] if lines and " " in lines[0] else "?"
        auth = "-"
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "proxy-authorization":
                auth = value.strip()
        count += 1
        print("CONNECT#%d %s %s END#%d" % (count, target, auth, count), flush=True)
        client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                       b"Proxy-Authenticate: Basic realm=\"peer\"\r\n"
                       b"Content-Length: 0\r\n\r\n")
        client.close()


threading.Thread(target=serve, daemon=True).start()
sys.stdin.read()
