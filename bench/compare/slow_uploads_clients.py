#!/usr/bin/env python3
# Seconds a normal GET takes while many uploads with the access token hold
# the server's body workers, each opened again at once when the server
# answers or closes it. Modes:
#   trickle  COUNT uploads announcing 100,000 bytes, 1 byte every 2 s (below
#            the rate rule: cut at the bound, or after the 10 s grace);
#   steady   COUNT uploads announcing 100,000 bytes at 1,100 B/s (above the
#            rate rule: cut by the 60 s deadline, unless at the bound);
#   refused  one upload holding most of the bodies' budget, and COUNT that
#            the budget refuses with 503, each sending on and retrying at once.
# usage: slow_uploads_clients.py PORT TOKEN UPLOAD_PATH GET_PATH MODE COUNT SECONDS
# After 3 s, curl GETs GET_PATH every half second for SECONDS. Prints one JSON
# line: the GETs' seconds (10 s: no answer), the uploads' answers and how many
# connections were opened.
import json, select, socket, subprocess, sys, threading, time

port, token, upload_path, get_path, mode, count, seconds = sys.argv[1:8]
port, count, seconds = int(port), int(count), float(seconds)
answers = {}
opened = [0]


def head(length):
    return ("POST %s HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\nContent-Length: %d\r\n\r\n"
            % (upload_path, token, length)).encode()


def connect(data):
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=30)
            s.sendall(data)
            opened[0] += 1
            return s
        except OSError:
            time.sleep(0.01)


first = {"trickle": b"x", "steady": b"x" * 110, "refused": b"x" * 1000}[mode]
length = 200 << 20 if mode == "refused" else 100000
holder = connect(head(250 << 20) + b"x" * 65536) if mode == "refused" else None
if holder:
    time.sleep(0.5)
uploads = [connect(head(length) + first) for _ in range(count)]
stop = threading.Event()


def status_of(s):
    s.settimeout(1)
    data = b""
    try:
        while b"\r\n" not in data:
            b = s.recv(4096)
            if not b:
                break
            data += b
    except OSError:
        pass
    return data.split(b"\r\n")[0].decode(errors="replace") or "closed"


def keep_going():
    every = {"trickle": 2.0, "steady": 0.1, "refused": 0.05}[mode]
    piece = {"trickle": b"x", "steady": b"x" * 110, "refused": b"x" * 1000}[mode]
    due = time.monotonic() + every
    while not stop.wait(0.02):
        poller = select.poll()
        by_fd = {}
        for s in uploads:
            poller.register(s, select.POLLIN)
            by_fd[s.fileno()] = s
        for fd, _ in poller.poll(0):
            s = by_fd[fd]
            line = status_of(s)
            s.close()
            answers[line] = answers.get(line, 0) + 1
            uploads[uploads.index(s)] = connect(head(length) + first)
        if time.monotonic() >= due:
            due += every
            for s in uploads:
                try:
                    s.send(piece)
                except OSError:
                    pass


def get():
    # curl in a process of its own times the GET: this one is busy with the uploads.
    r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{time_total}", "--max-time", "10",
                        "-H", "X-Korvel-Access-Token: " + token, "http://127.0.0.1:%d%s" % (port, get_path)],
                       capture_output=True, text=True)
    code, _, took = r.stdout.partition(" ")
    return float(took) if code == "200" else 10.0


t = threading.Thread(target=keep_going)
t.start()
time.sleep(3.0)
took = []
end = time.monotonic() + seconds
while time.monotonic() < end:
    took.append(round(get(), 3))
    time.sleep(0.5)
stop.set()
t.join()
for s in uploads + ([holder] if holder else []):
    s.close()
print(json.dumps({"seconds": took, "uploads": answers, "opened": opened[0]}))
