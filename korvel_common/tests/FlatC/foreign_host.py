"""A foreign host integration in python: drives the flat C exports of the
library through ctypes and checks the answers with curl and raw sockets.

foreign_host.py <library>; prints OK or the first failed check.
"""
import ctypes
import os
import socket
import subprocess
import sys
import threading
import time

lib = ctypes.CDLL(sys.argv[1])
H = ctypes.c_void_p
W = ctypes.c_wchar_p  # UTF-16 on the library side; converted below
for name, res, args in [
    ("SysFreeString", None, [H]), ("SysStringLen", ctypes.c_uint32, [H]),
    ("RegisterExceptionHandler", None, [H]),
    ("HTTPServer_Create", H, [ctypes.c_char_p]), ("HTTPServer_Delete", None, [H]),
    ("HTTPServer_StartServer", None, [H, ctypes.c_int, ctypes.c_int]),
    ("HTTPServer_StopServer", None, [H]), ("HTTPServer_IsRunning", ctypes.c_bool, [H]),
    ("HTTPServer_GetPort", ctypes.c_int, [H]), ("HTTPServer_GetServerName", H, [H]),
    ("HTTPServer_RegisterRequestHandler", None, [H, H, H]),
    ("HTTPRequest_GetBody", ctypes.c_int, [H, ctypes.c_char_p, ctypes.c_int]),
    ("HTTPRequest_GetMethod", H, [H]), ("HTTPRequest_GetURI", H, [H]),
    ("CompleteCallback_Int", None, [ctypes.c_int, ctypes.c_int]),
    ("CompleteHTTPRequest", None, [ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                                   ctypes.c_char_p, ctypes.c_char_p]),
    ("CompleteHTTPRequestDelayed", H, [ctypes.c_int, ctypes.c_int, ctypes.c_char_p]),
    ("ProgressHTTPRequest", None, [ctypes.c_int, ctypes.c_int, ctypes.c_int, H]),
    ("OutputStream_Write", None, [H, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]),
    ("OutputStream_Flush", None, [H]), ("OutputStream_Close", None, [H]),
    ("FlatC_SetHttpLimitMicro", None, [ctypes.c_int64]),
]:
    f = getattr(lib, name)
    f.restype = res
    f.argtypes = args


def u16(text):
    data = text.encode("utf-16-le") + b"\0\0"
    buf = ctypes.create_string_buffer(data, len(data))
    return buf


def bstr(handle):
    if not handle:
        return None
    n = lib.SysStringLen(handle)
    text = ctypes.string_at(handle, n * 2).decode("utf-16-le")
    lib.SysFreeString(handle)
    return text


def check(cond, what):
    if not cond:
        print("FAILED:", what)
        sys.exit(1)


REQUEST = ctypes.CFUNCTYPE(None, H, ctypes.c_int)
seen = []
written = []  # when the streamed answer's head and each piece were written


def on_request(request, cid):
    uri = bstr(lib.HTTPRequest_GetURI(request))
    method = bstr(lib.HTTPRequest_GetMethod(request))
    n = lib.HTTPRequest_GetBody(request, None, 0)
    small = ctypes.create_string_buffer(max(n - 1, 1))
    untouched = small.raw
    check(lib.HTTPRequest_GetBody(request, small, n - 1) == n, "body length with a small buffer")
    check(n == 0 or small.raw == untouched, "small buffer untouched")
    body = ctypes.create_string_buffer(n + 1)
    lib.HTTPRequest_GetBody(request, body, n + 1)
    seen.append((method, uri, body.raw[:n]))

    def later():
        time.sleep(0.05)
        if "now" in uri:
            lib.CompleteHTTPRequest(cid, 201, b'{"a":1}', 7, b"application/json", b"Made")
        elif "empty" in uri:
            lib.CompleteHTTPRequest(cid, 200, None, 0, b"application/json", None)
        elif "nobody" in uri:
            # A length without a body is no body.
            lib.CompleteHTTPRequest(cid, 200, None, 64, b"text/plain", None)
        elif "delayed" in uri:
            stream = lib.CompleteHTTPRequestDelayed(cid, 200, b"Streaming")
            check(stream, "delayed stream")
            check(not lib.CompleteHTTPRequestDelayed(cid, 200, None), "second delayed answer is null")
            lib.OutputStream_Write(stream, None, 0, 8)  # nothing to write
            lib.OutputStream_Write(stream, b"xx", -4, 2)
            for piece in (b"one", b"two", b"three"):
                lib.OutputStream_Write(stream, b"xx" + piece, 2, len(piece))
                lib.OutputStream_Flush(stream)
                time.sleep(0.05)
            lib.OutputStream_Close(stream)
        elif "stream" in uri:
            # Unflushed writes with pauses: each must reach the client at once.
            stream = lib.CompleteHTTPRequestDelayed(cid, 200, b"Streaming")
            written.append(time.monotonic())
            for piece in (b"piece-one", b"piece-two", b"piece-3!!"):
                time.sleep(0.4)
                lib.OutputStream_Write(stream, piece, 0, 9)
                written.append(time.monotonic())
            lib.OutputStream_Close(stream)
        elif "progress" in uri:
            for done in (1, 2):
                lib.ProgressHTTPRequest(cid, done, 3, u16("step"))
                time.sleep(0.05)
            lib.CompleteHTTPRequest(cid, 200, b"done", 4, b"text/plain", None)
        elif "never" in uri:
            pass
        for bad in (0, -1, 999999):
            lib.CompleteCallback_Int(bad, 5)
    threading.Thread(target=later).start()


callback = REQUEST(on_request)
server = lib.HTTPServer_Create(b"Foreign")
check(bstr(lib.HTTPServer_GetServerName(server)) == "Foreign", "server name")
lib.HTTPServer_RegisterRequestHandler(server, ctypes.cast(callback, H), ctypes.cast(u16("foreign/(rest*)"), H))
lib.HTTPServer_StartServer(server, int(sys.argv[2]) if len(sys.argv) > 2 else 25400, 100)
port = lib.HTTPServer_GetPort(server)
check(port > 0 and lib.HTTPServer_IsRunning(server), "server runs")
base = "http://127.0.0.1:%d/foreign" % port


# Programs this host starts run without the sanitizer runtimes it was given.
CLEAN_ENV = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}


def curl(*args):
    r = subprocess.run(["curl", "-sS", "--max-time", "20"] + list(args), capture_output=True, env=CLEAN_ENV)
    return r.stdout.decode("latin-1")


out = curl("-i", "-d", "hello body", base + "/now")
check(out.startswith("HTTP/1.1 201 Made"), "status and message: " + out)
check("Content-Type: application/json" in out and out.endswith('{"a":1}'), "typed body: " + out)
check(seen[-1][0] == "POST" and seen[-1][2] == b"hello body", "method and body: %r" % (seen[-1],))

out = curl("-i", base + "/empty")
check("Content-Type: text/html; charset=utf-8" in out, "empty body's type: " + out)

out = curl("-i", base + "/nobody")
check(out.startswith("HTTP/1.1 200") and out.endswith("\r\n\r\n"), "no body: %r" % out)

out = curl("--raw", "-i", base + "/delayed")
check(out.startswith("HTTP/1.1 200 Streaming"), "delayed head: " + out)
check(out.split("\r\n\r\n", 1)[1] == "3\r\none\r\n3\r\ntwo\r\n5\r\nthree\r\n0\r\n\r\n", "three chunks: " + out)
# The connection is still good after a delayed answer.
out = curl("-i", base + "/now", base + "/empty")
check(out.count("HTTP/1.1 ") == 2, "two answers on one connection")

s = socket.create_connection(("127.0.0.1", port), timeout=10)
s.sendall(b"GET /foreign/stream HTTP/1.1\r\nHost: x\r\n\r\n")
data = b""
arrived = []
for want in (b"\r\n\r\n", b"9\r\npiece-one\r\n", b"9\r\npiece-two\r\n", b"9\r\npiece-3!!\r\n"):
    while want not in data:
        part = s.recv(4096)
        check(part, "streamed answer cut short: %r" % data)
        data += part
    arrived.append(time.monotonic())
    data = data[data.index(want) + len(want):]
s.close()
for _ in range(100):  # the writer notes its last write just after it
    if len(written) == 4:
        break
    time.sleep(0.05)
for i in range(4):
    check(arrived[i] - written[i] < 0.1, "part %d of the streamed answer came late" % i)
    check(i == 3 or arrived[i] < written[i + 1], "part %d came only with the next write" % i)

s = socket.create_connection(("127.0.0.1", port))
s.sendall(b"GET /foreign/progress HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
data = b""
while True:
    part = s.recv(4096)
    if not part:
        break
    data += part
s.close()
text = data.decode("latin-1")
check(text.count("HTTP/1.1 102 Processing") == 2, "two interim answers: " + text)
check("HTTP/1.1 200" in text and text.endswith("done"), "final answer: " + text)

lib.FlatC_SetHttpLimitMicro(300000)
out = curl("-i", base + "/never")
check(out.startswith("HTTP/1.1 410 Processing of the request timed out"), "410: " + out)
check("Content-Type: text/html; charset=utf-8" in out, "410 type")
lib.FlatC_SetHttpLimitMicro(300000000)

lib.HTTPServer_StopServer(server)
lib.HTTPServer_Delete(server)
lib.HTTPServer_Delete(None)
lib.OutputStream_Close(None)
print("OK")
