#!/usr/bin/env python3
# A double of the browser host program "Korvel Tools.exe" for the tests: it
# records its command line, reports a window, long-polls the add-on's "/cef"
# route for commands and records them, and answers --get-password.
#
# Environment:
#   KV_DOUBLE_RECORD    file that receives one JSON line per event
#   KV_DOUBLE_MODE      "normal" (default), "nowindow" (never reports a
#                       window), "exit" (ends at once with code 3)
#   KV_DOUBLE_WINDOW    the window handle reported (decimal, default 4660)
#   KV_DOUBLE_PASSWORD  the storage key written for --get-password
#   KVHOST_CONSOLE_SOCKET  korvel-host's console socket: like the program, the
#                       double says its address and token there once at start
# Like the program, it ends on its own once the process of "pid=[...]" has ended.
import http.client
import json
import os
import re
import select
import socket
import sys
import threading
import time

RECORD = os.environ.get("KV_DOUBLE_RECORD")


def record(**event):
    if RECORD:
        with open(RECORD, "a") as f:
            f.write(json.dumps(event) + "\n")


def item(line, name):
    m = re.search(r"(?:^| )" + re.escape(name) + r"=\[([^\]]*)\]", line)
    return m.group(1) if m else None


def parts(body, content_type):
    m = re.search(r"boundary=(\S+)", content_type or "")
    if not m:
        return None
    out = []
    for chunk in body.split(b"--" + m.group(1).encode())[1:]:
        if chunk.startswith(b"--"):
            break
        head, _, data = chunk.partition(b"\r\n\r\n")
        name = re.search(rb'name="([^"]*)"', head)
        out.append((name.group(1).decode() if name else "", data[:-2].decode()))
    return out


def multipart(fields):
    boundary = "doubleboundary7d1"
    body = b""
    for name, data in fields:
        body += ("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n" % (boundary, name)).encode()
        body += data if isinstance(data, bytes) else data.encode()
        body += b"\r\n"
    body += ("--%s--\r\n" % boundary).encode()
    return body, "multipart/form-data; boundary=" + boundary


def tell_console(server, port, token):
    """Says what it was given on korvel-host's console socket; returns once the host has read it."""
    path = os.environ.get("KVHOST_CONSOLE_SOCKET")
    if not path:
        return
    host = "127.0.0.1" if server == "localhost" else server
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(2)
            s.connect(path)
            s.sendall(("address http://%s:%d/ token %s\n" % (host, port, token)).encode())
            s.shutdown(socket.SHUT_WR)
            while s.recv(64):
                pass
    except OSError:
        pass


def watch_host(pid):
    """Ends the double, as the browser host program ends, once the host process has ended."""
    if pid <= 0:
        return

    def watch():
        try:
            fd = os.pidfd_open(pid)
        except ProcessLookupError:
            fd = None
        if fd is not None:
            select.select([fd], [], [])
        record(event="host ended")
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def main():
    args = sys.argv[1:]
    if args and args[0] == "--get-password":
        out = None
        for a in args[1:]:
            if a.startswith("--output="):
                out = a[len("--output="):]
        mode = oct(os.stat(os.path.dirname(out)).st_mode & 0o777) if out else None
        record(event="get-password", argv=args, folder_mode=mode)
        key = os.environ.get("KV_DOUBLE_PASSWORD", "double-storage-key").encode()
        if out:
            with open(out + ".part", "wb") as f:
                f.write(key)
            os.rename(out + ".part", out)
        return 0
    line = " ".join(args)
    record(event="start", argv=args, line=line)
    mode = os.environ.get("KV_DOUBLE_MODE", "normal")
    if mode == "exit":
        return 3
    port, token = int(item(line, "port")), item(line, "token")
    watch_host(int(item(line, "pid") or 0))
    tell_console(item(line, "server"), port, token)

    def cef(command, body=None, content_type=None, timeout=30):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        headers = {"X-Korvel-Access-Token": token, "X-Korvel-CEF-Command": command}
        if content_type:
            headers["Content-Type"] = content_type
        c.request("POST", "/cef", body=body, headers=headers)
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, r.getheader("Content-Type"), data

    if mode == "nowindow":
        time.sleep(60)
        return 0
    body, ctype = multipart([("window_handle", os.environ.get("KV_DOUBLE_WINDOW", "4660")),
                             ("storage_password", b"window-storage-key")])
    cef("IPC_HANDLES", body, ctype)
    record(event="handles")
    deadline = time.time() + 120
    while time.time() < deadline:
        try:
            status, ctype, data = cef("IPC_LISTEN")
        except OSError:
            return 4
        if status == 403:
            return 6  # our token was retired: a newer start has taken over
        fields = parts(data, ctype)
        if fields is None:
            record(event="listen", status=status, body=data.decode(errors="replace"))
            continue
        record(event="command", parts=fields)
        if dict(fields).get("event") == "exit":
            try:
                cef("IPC_CEF_FINISHED", b"")
            except OSError:
                pass
            return 0
    return 5


if __name__ == "__main__":
    sys.exit(main())
