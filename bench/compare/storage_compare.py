#!/usr/bin/env python3
"""EncryptedStorage set + get pairs per second, one connection per call,
against python3's sqlite3 doing the same statements on the same table (the
peer stores the bytes as they are; ours protects them for the user first).

usage: storage_compare.py BUILD_DIR   (a build with -DKORVEL_BUILD_BENCH=ON)
Pairs: KORVEL_BENCH_STORAGE_PAIRS (2000).
"""
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

CREATE = ("CREATE TABLE encrypted_storage (name TEXT NOT NULL UNIQUE PRIMARY KEY,value BLOB NOT NULL,"
          "created DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')),"
          "modified DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')),"
          "last_accessed DATETIME NULL);")
STAMP = "strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')"


def connect(path):
    db = sqlite3.connect(path, isolation_level=None)
    if not db.execute("SELECT name FROM sqlite_master WHERE type='table' AND name='encrypted_storage'").fetchone():
        db.execute(CREATE)
    return db


def peer(path, pairs):
    value = ('{"x":1,"text":"' + 'v' * 200 + '"}').encode()
    start = time.perf_counter()
    for i in range(pairs):
        name = "key%d" % (i % 100)
        db = connect(path)
        db.execute("INSERT INTO encrypted_storage (name, value) VALUES (?, ?) ON CONFLICT(name) DO UPDATE "
                   "SET value = excluded.value, modified = " + STAMP, (name, value))
        db.close()
        db = connect(path)
        row = db.execute("SELECT value FROM encrypted_storage WHERE name = ?", (name,)).fetchone()
        assert row[0] == value
        db.execute("UPDATE encrypted_storage SET last_accessed = " + STAMP + " WHERE name = ?", (name,))
        db.close()
    return time.perf_counter() - start


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
    pairs = int(os.environ.get("KORVEL_BENCH_STORAGE_PAIRS", "2000"))
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, KORVEL_ROOT=work)
        out = subprocess.run([os.path.join(build, "bin", "storage_bench_korvel"), os.path.join(work, "ours"),
                              str(pairs)], env=env, check=True, capture_output=True, text=True).stdout.split()
        ours = float(out[1])
        theirs = peer(os.path.join(work, "peer"), pairs)
    print("EncryptedStorage set+get: %.0f pairs/s; python3 sqlite3: %.0f pairs/s; ratio ours/peer %.2f"
          % (pairs / ours, pairs / theirs, theirs / ours))


if __name__ == "__main__":
    main()
