#!/usr/bin/env python3
"""Signer task files and file CRCs against their peers:
- key derivation (379 SHA-256 rounds) plus AES-128-CBC encryption of a 64 KB
  task: signer_bench_korvel against python3 hashlib + cryptography;
- ComputeFileCrc of a 1 GB file against rhash --crc32.
Both sides must agree on the key and on the CRC. Prints the ratios.
Usage: bench/compare/signing_compare.py [build dir]"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from kvbench import skip  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
ours = os.path.join(build, "bin", "signer_bench_korvel")
if not os.access(ours, os.X_OK):
    raise SystemExit("signing_compare: %s is not built (make bench)" % ours)

KEY_TEXT = os.environ.get("KORVEL_SIGNER_KEY_TEXT", "Kv5qT8mZr2Lx9Wb")
PATH = "/var/tmp/korvel/Temp/Ab3dE9xY/sgncfg_q1w2e3.bin"
ROUNDS = 300
TASK = 64 * 1024

try:
    import hashlib
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
except ImportError:
    skip("signing_compare (all rows)", "python3-cryptography is not installed (scripts/install-deps)")
    sys.exit(0)


def python_task():
    task = b"{" * TASK
    start = time.perf_counter()
    for _ in range(ROUNDS):
        h = hashlib.sha256(PATH.encode() + KEY_TEXT.encode("latin-1")).digest()
        for _ in range(378):
            h = hashlib.sha256(h).digest()
        key = h[:16]
        iv = os.urandom(16)
        pad = 16 - len(task) % 16
        e = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
        out = iv + e.update(task + bytes([pad]) * pad) + e.finalize()
    return (time.perf_counter() - start) / ROUNDS, key.hex(), len(out)


run = subprocess.run([ours, "task", str(ROUNDS), str(TASK)], capture_output=True, text=True, check=True)
ours_s, ours_key, ours_len = run.stdout.split()
ours_s = float(ours_s)
py_s, py_key, py_len = python_task()
if (ours_key, int(ours_len)) != (py_key, py_len):
    print("signing_compare: the sides disagree: %s/%s against %s/%s" % (ours_key, ours_len, py_key, py_len))
    sys.exit(1)
print("task key + 64 KB encryption: ours %.3f ms   python3 hashlib+cryptography %.3f ms   ratio ours/python %.2f"
      % (ours_s * 1e3, py_s * 1e3, ours_s / py_s))

if subprocess.run(["sh", "-c", "command -v rhash"], capture_output=True).returncode != 0:
    skip("signing_compare, file CRC", "rhash is not installed (scripts/install-deps)")
    sys.exit(0)
with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/var/tmp")) as work:
    big = os.path.join(work, "big.bin")
    block = os.urandom(1 << 20)
    with open(big, "wb") as f:
        for _ in range(1024):
            f.write(block)
    # Read once so both sides find it in the page cache.
    subprocess.run(["cat", big], stdout=subprocess.DEVNULL, check=True)
    run = subprocess.run([ours, "crc", big], capture_output=True, text=True, check=True)
    crc_s, crc = run.stdout.split()
    start = time.perf_counter()
    rh = subprocess.run(["rhash", "--crc32", "--simple", big], capture_output=True, text=True, check=True)
    rh_s = time.perf_counter() - start
    if rh.stdout.split()[0].lower() != crc:
        print("signing_compare: CRCs disagree: %s against %s" % (crc, rh.stdout.split()[0]))
        sys.exit(1)
    print("ComputeFileCrc of 1 GB: ours %.3f s   rhash --crc32 %.3f s   ratio ours/rhash %.2f"
          % (float(crc_s), rh_s, float(crc_s) / rh_s))
