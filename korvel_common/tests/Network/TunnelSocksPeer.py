#!/usr/bin/env python3
"""A SOCKS5 peer that takes one client without authentication, prints the
connect request it gets ("CONNECT <host> <port>") and answers it with the
reply code given as argument. Prints "READY <port>" first."""
import socket
import sys

reply = int(sys.argv[1])
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(1)
print("READY %d" % server.getsockname()[1], flush=True)
client, _ = server.accept()
greeting = client.recv(64)
print("GREETING " + greeting.hex(), flush=True)
client.sendall(b"\x05\x00")
request = client.recv(300)
if len(request) >= 7 and request[3] == 3:
    length = request[4]
    host = request[5:5 + length].decode()
    port = request[5 + length] * 256 + request[6 + length]
    print("CONNECT %s %d" % (host, port), flush=True)
client.sendall(bytes([5, reply, 0, 1, 0, 0, 0, 0, 0, 0]))
client.close()
sys.stdin.read()
