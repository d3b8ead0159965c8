#!/usr/bin/env python3
"""A DHCP responder on 127.0.0.1 for the WPAD query: checks the DHCPINFORM
it receives, answers once with a foreign transaction id (to be skipped),
then with the WPAD option (252) holding the address given as argument.
Prints "READY <port>", then "REQUEST OK" or "REQUEST BAD <reason>"."""
import socket
import sys

url = sys.argv[1].encode()
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
print("READY %d" % sock.getsockname()[1], flush=True)
data, sender = sock.recvfrom(2048)
problems = []
if len(data) != 247:
    problems.append("length %d" % len(data))
elif data[0:4] != b"\x01\x01\x06\x00" or data[10:12] != b"\x80\x00":
    problems.append("fixed fields")
elif data[236:240] != b"\x63\x82\x53\x63":
    problems.append("magic")
elif data[240:247] != bytes([53, 1, 8, 55, 1, 252, 255]):
    problems.append("options")
print("REQUEST " + ("OK" if not problems else "BAD " + ",".join(problems)), flush=True)

def reply(xid):
    head = bytearray(240)
    head[0] = 2
    head[1] = 1
    head[2] = 6
    head[4:8] = xid
    head[236:240] = b"\x63\x82\x53\x63"
    return bytes(head) + bytes([53, 1, 5, 252, len(url)]) + url + bytes([255])

foreign = bytes((b + 1) & 0xFF for b in data[4:8])
sock.sendto(reply(foreign), sender)
sock.sendto(reply(data[4:8]), sender)
sys.stdin.read()
