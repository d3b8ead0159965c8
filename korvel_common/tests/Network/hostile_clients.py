# Hostile local clients for the server tests (framework server and
# korvel-host alike): uploads that hold the access token but send slowly,
# floods of half-sent heads. python3 raw sockets on 127.0.0.1.
import select, socket, threading, time


def _head(port, token, path, extra):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(("POST %s HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\nExpect: 100-continue\r\n%s\r\n"
               % (path, token, extra)).encode())
    return s


def _until_empty_line(s):
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            b = s.recv(4096)
            if not b:
                break
            data += b
    except socket.timeout:
        return data or b"no answer"
    except OSError:
        pass
    return data


def status(s):
    """The status line of the answer, "closed" or "no answer"."""
    return _until_empty_line(s).split(b"\r\n")[0].decode(errors="replace") or "closed"


def ask(port, token, path, timeout=8):
    """The status line of a GET of path with the token, on a new connection."""
    n = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    n.sendall(("GET %s HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\nConnection: close\r\n\r\n"
               % (path, token)).encode())
    answer = status(n)
    n.close()
    return answer


def still_open(sockets):
    """How many of the connections the server has neither answered nor closed."""
    readable, _, _ = select.select(sockets, [], [], 0)
    return len(sockets) - len(readable)


def hold_and_ask(port, token, upload_path, ask_path, count=64):
    """Opens count uploads, each waiting for "100 Continue" (the server is then
    reading its body on a worker): half stall after a few bytes of a known
    length, half trickle one-byte chunks. With all of them held it asks
    ask_path once on a new connection, then lets the uploads finish.

    A dict: the normal answer's status line, the seconds it took, how many
    uploads were still open when it came, and the uploads' own answers."""
    stalled = [_head(port, token, upload_path, "Content-Length: 100000\r\n") for _ in range(count // 2)]
    trickling = [_head(port, token, upload_path, "Transfer-Encoding: chunked\r\n") for _ in range(count - count // 2)]
    uploads = stalled + trickling
    continued = sum(_until_empty_line(s).startswith(b"HTTP/1.1 100 ") for s in uploads)
    for s in stalled:
        s.sendall(b"xyz")
    stop = threading.Event()

    def trickle():
        while not stop.wait(0.25):
            for s in trickling:
                try:
                    s.send(b"1\r\nx\r\n")
                except OSError:
                    pass

    t = threading.Thread(target=trickle)
    t.start()
    time.sleep(0.3)
    started = time.monotonic()
    normal = ask(port, token, ask_path)
    took = time.monotonic() - started
    open_then = still_open(uploads)
    stop.set()
    t.join()
    for s in stalled:
        s.sendall(b"x" * (100000 - 3))
    for s in trickling:
        s.sendall(b"0\r\n\r\n")
    answers = sorted(set(status(s) for s in uploads))
    for s in uploads:
        s.close()
    return {"continued": continued, "normal": normal, "seconds": took, "openAtAnswer": open_then,
            "uploads": answers}


def flood_and_ask(port, token, path, size, rounds):
    """Keeps size connections open without the token, each with half a head
    sent; before each round it reopens those the server closed, then a client
    that sends its whole head at once asks path.

    A dict: the prompt clients' status lines, the seconds each took, and how
    many flood connections the server closed."""
    flood = []
    closed = 0

    def renew():
        nonlocal closed
        alive = []
        for s in flood:
            try:
                s.setblocking(False)
                if s.recv(1) == b"":
                    s.close()
                    closed += 1
                    continue
            except BlockingIOError:
                pass
            except OSError:
                s.close()
                closed += 1
                continue
            alive.append(s)
        flood[:] = alive
        while len(flood) < size:
            s = socket.create_connection(("127.0.0.1", port), timeout=30)
            s.sendall(("GET %s HTTP/1.1\r\nHost: a\r\n" % path).encode())
            flood.append(s)

    answers = []
    seconds = []
    for _ in range(rounds):
        renew()
        started = time.monotonic()
        answers.append(ask(port, token, path))
        seconds.append(time.monotonic() - started)
    renew()
    for s in flood:
        s.close()
    return {"answers": answers, "seconds": seconds, "floodClosed": closed}


def crowd_and_ask(port, token, upload_path, ask_path, count=600, settle_answers=0, settle_limit=10,
                  ask_timeout=8, pace=2.0, size=1, asks=3):
    """Keeps count uploads with the token going, each announcing 100,000
    bytes and sending size bytes every pace seconds; one the server answers
    or closes is opened again at once. Once all are open and settle_answers
    of them have been answered (at most settle_limit seconds), a second more,
    it asks ask_path asks times, a second apart, on new connections, each
    waiting ask_timeout seconds for the answer.

    A dict: the normal answers' status lines, the uploads' answers seen
    (status line: count) and how many connections were opened in all."""
    lock = threading.Lock()
    answers = {}
    opened = [0]

    def open_one():
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(("POST %s HTTP/1.1\r\nHost: a\r\nX-Korvel-Access-Token: %s\r\nContent-Length: 100000\r\n\r\n"
                   % (upload_path, token)).encode() + b"x" * size)
        opened[0] += 1
        return s

    uploads = [open_one() for _ in range(count)]
    stop = threading.Event()

    def renew():
        # Answered or closed: read what came, open another in its place.
        poller = select.poll()
        by_fd = {}
        for s in uploads:
            poller.register(s, select.POLLIN)
            by_fd[s.fileno()] = s
        for fd, _ in poller.poll(0):
            s = by_fd[fd]
            try:
                s.settimeout(1)
                line = _until_empty_line(s).split(b"\r\n")[0].decode(errors="replace") or "closed"
            except OSError:
                line = "closed"
            s.close()
            with lock:
                answers[line] = answers.get(line, 0) + 1
            uploads[uploads.index(s)] = open_one()

    def keep_going():
        due = time.monotonic() + pace
        while not stop.wait(0.05):
            renew()
            if time.monotonic() >= due:
                due += pace
                for s in uploads:
                    try:
                        s.send(b"x" * size)
                    except OSError:
                        pass

    t = threading.Thread(target=keep_going)
    t.start()
    limit = time.monotonic() + settle_limit
    while time.monotonic() < limit:
        with lock:
            if sum(answers.values()) >= settle_answers:
                break
        time.sleep(0.1)
    time.sleep(1)
    normal = []
    for i in range(asks):
        try:
            normal.append(ask(port, token, ask_path, timeout=ask_timeout))
        except OSError as e:
            normal.append("failed: %s" % e)
        time.sleep(1)
    stop.set()
    t.join()
    for s in uploads:
        s.close()
    return {"normal": normal, "uploads": answers, "opened": opened[0]}
