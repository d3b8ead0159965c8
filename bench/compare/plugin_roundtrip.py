#!/usr/bin/env python3
"""Plug-in round trips, ours against plain peers, with the same framing.

1. Runvane with the echo plug-in (1 KB and 1 MB requests, NUL-ended; the
   framed reply read up to its NUL) against `cat` on the same pipes echoing
   the same bytes.
2. PluginManager::ExecutePlugin (plugin_bench_korvel) against a python3
   subprocess echoing NUL-ended requests.
   Both work over pipes of 4096 bytes, as the plug-in manager makes them;
   the python3 echo is driven from this script.
Each side runs in a fresh process for each of several rounds, the two
taking turns in a rotated order: where the scheduler places a pair of
processes moves a 1 MB round trip by a third from one start to the next.
Prints the median over the rounds of each round's median microseconds per
round trip, and the ratio ours / peer.
Usage: bench/compare/plugin_roundtrip.py [build dir]   (CALLS=n a round, ROUNDS=n)
"""
import fcntl
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
runvane = os.path.join(build, "bin", "Runvane")
echo = os.path.join(build, "runvane-test-plugins", "Plugin_Echo.so")
driver = os.path.join(build, "bin", "plugin_bench_korvel")
calls = int(os.environ.get("CALLS", "100"))
rounds = int(os.environ.get("ROUNDS", "5"))
SEPARATOR = b"--###--###--"
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from kvbench import median, rotated_rounds, summary  # noqa: E402

for need in (runvane, echo, driver):
    if not os.path.exists(need):
        raise SystemExit("plugin_roundtrip: %s is not built (make bench)" % need)


def read_until_nul(stream):
    data = bytearray()
    while True:
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            raise SystemExit("peer ended")
        data += chunk
        if data.endswith(b"\0"):
            return bytes(data)


def round_trips(argv, payload, first_message, pipe_size=None):
    env = dict(os.environ, KORVEL_ROOT=tempfile.mkdtemp())
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
    if pipe_size:
        # The plug-in manager's pipes hold 4096 bytes each; a peer on larger
        # pipes would do less work per round trip.
        fcntl.fcntl(p.stdin.fileno(), fcntl.F_SETPIPE_SZ, pipe_size)
        fcntl.fcntl(p.stdout.fileno(), fcntl.F_SETPIPE_SZ, pipe_size)
    if first_message:
        read_until_nul(p.stdout)
    request = payload + b"\0"
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        if len(request) <= 32768:
            p.stdin.write(request)
            reply = read_until_nul(p.stdout)
        else:
            # cat echoes while it reads: a large request is written from a thread of its own.
            writer = threading.Thread(target=p.stdin.write, args=(request,))
            writer.start()
            reply = read_until_nul(p.stdout)
            writer.join()
        times.append((time.perf_counter() - start) * 1e6)
        assert len(reply) >= len(payload)
    p.stdin.close()
    p.wait()
    return statistics.median(times)


PY_ECHO = r"""
import os, sys
buf = b""
while True:
    chunk = os.read(0, 65536)
    if not chunk:
        break
    buf += chunk
    while b"\0" in buf:
        req, _, buf = buf.partition(b"\0")
        os.write(1, b"--###--###--" + req + b"\0")
"""

PIPE_SIZE = 4096  # as the plug-in manager makes its pipes
LABEL = {1024: "1 KB", 1024 * 1024: "1 MB"}
GOAL_RUNVANE = {1024: "<= 2", 1024 * 1024: "<= 2"}
GOAL_EXECUTE = {1024: "<= 2", 1024 * 1024: "<= 2"}

for size in (1024, 1024 * 1024):
    payload = b'{"p":"' + b"x" * (size - 8) + b'"}'
    runs = rotated_rounds([("ours", ([runvane, "-plugin", echo], payload, True)),
                           ("peer", (["cat"], SEPARATOR + payload, False))], rounds,
                          lambda args: round_trips(*args))
    ours, peer = median(runs["ours"]), median(runs["peer"])
    print("runvane echo %7d B: %9.1f us   cat: %9.1f us   ratio %.2f" % (size, ours, peer, ours / peer))
    summary("plug-in round trip through Runvane, %s (time)" % LABEL[size], "%.1f us" % ours, "cat %.1f us" % peer,
            "%.2f" % (ours / peer), GOAL_RUNVANE[size])

for size in (1024, 1024 * 1024):
    payload = b'{"p":"' + b"x" * (size - 8) + b'"}'
    env = dict(os.environ, KORVEL_ROOT=tempfile.mkdtemp())
    done = subprocess.run([driver, echo, str(size), str(calls)], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        raise SystemExit("plugin_bench_korvel failed: " + done.stderr.strip())
    ours = float(done.stdout.strip())
    peer = round_trips([sys.executable, "-c", PY_ECHO], payload, False, PIPE_SIZE)
    print("ExecutePlugin  %7d B: %9.1f us   python3 echo: %9.1f us   ratio %.2f" % (size, ours, peer, ours / peer))
    summary("plug-in round trip by ExecutePlugin, %s (time)" % LABEL[size], "%.1f us" % ours,
            "python3 echo %.1f us" % peer, "%.2f" % (ours / peer), GOAL_EXECUTE[size])
