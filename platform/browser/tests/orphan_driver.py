#!/usr/bin/env python3
"""Runs korvel-browser beside a stand-in host process and ends that host.

usage: orphan_driver.py <how> <browser> <line words...>
The word "pid=[HOST]" of the line is given the stand-in host's pid. how:
"kill" kills the host with SIGKILL once the browser has reported its window;
"gone" gives the pid of a host that has ended before the browser starts.
Prints one JSON line: the browser's exit code, the seconds from the end of
the host to the end of the browser, and the browser's standard error lines.
"""
import json
import os
import signal
import subprocess
import sys
import threading
import time

how, browser, words = sys.argv[1], sys.argv[2], sys.argv[3:]
host = subprocess.Popen(["sleep", "120"])
if how == "gone":
    host.kill()
    host.wait()
words = [w.replace("pid=[HOST]", "pid=[%d]" % host.pid) for w in words]
program = subprocess.Popen([browser] + words, stderr=subprocess.PIPE, text=True)
lines = []
ended = time.time()
if how == "kill":
    deadline = time.time() + 30
    while time.time() < deadline:
        line = program.stderr.readline()
        if not line:
            break
        lines.append(line.rstrip("\n"))
        if line.startswith("window "):
            break
    host.send_signal(signal.SIGKILL)
    ended = time.time()
    host.wait()
# Read on through the same buffer until the program ends (a guard ends it after 30 s).
guard = threading.Timer(30, program.kill)
guard.start()
lines += [line.rstrip("\n") for line in program.stderr]
code = program.wait()
ended_at = time.time()
if not guard.is_alive():
    code = "still running after 30 s"
guard.cancel()
print(json.dumps({"code": code, "seconds": ended_at - ended, "lines": lines}))
