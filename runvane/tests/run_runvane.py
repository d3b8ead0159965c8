#!/usr/bin/env python3
"""Runs Runvane once and reports what it wrote, split at its framing.

usage: run_runvane.py <Runvane> <stdin file or -> <arguments...>
Prints one JSON object: "code" (exit code), "out" (standard output with the
timing numbers as T and call stacks as B), "frames" (one entry per NUL-ended
or final message: "console", "body", "nul"), "backtraces" (the raw ones).
"""
import json
import re
import subprocess
import sys

SEPARATOR = b"--###--###--"


def main():
    program, stdin_path, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    data = b""
    if stdin_path != "-":
        with open(stdin_path, "rb") as f:
            data = f.read()
    done = subprocess.run([program] + args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    out = done.stdout
    frames = []
    pieces = out.split(b"\0")
    for index, piece in enumerate(pieces):
        last = index == len(pieces) - 1
        if last and not piece:
            break
        console, sep, body = piece.partition(SEPARATOR)
        if not sep:
            console, body = b"", piece
        frames.append({"console": console.decode("latin-1"), "body": body.decode("latin-1"),
                       "separator": bool(sep), "nul": not last})
    text = out.decode("latin-1")
    backtraces = re.findall(r'"backtrace":(\[[^\]]*\])', text)
    text = re.sub(r'"exec_time_ms":\d+\.\d{6}}', '"exec_time_ms":T}', text)
    text = re.sub(r'"backtrace":\[[^\]]*\]', '"backtrace":B', text)
    text = re.sub(r'base=0x[0-9a-f]+\n', 'base=X\n', text)
    code = done.returncode if done.returncode >= 0 else 1000 - done.returncode
    print(json.dumps({"code": code, "out": text, "frames": frames, "backtraces": backtraces}))


if __name__ == "__main__":
    main()
