#!/usr/bin/env python3
"""The thermal model as JSON: our writer and reader (model to text, text to
model) against python3's json.dumps and json.loads of the same document.
Times are the best of the runs; the ratios (ours / python) are printed.

usage: thermal_compare.py BUILD_DIR
  BUILD_DIR: a build with -DKORVEL_BUILD_BENCH=ON (holds bin/thermal_bench_korvel)
Shapes: KORVEL_BENCH_THERMAL_SHAPES (10000). Runs: KORVEL_BENCH_RUNS (3).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from kvbench import our_program  # noqa: E402


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    ours = our_program(sys.argv[1], 'thermal_bench_korvel')
    shapes = os.environ.get('KORVEL_BENCH_THERMAL_SHAPES', '10000')
    runs = int(os.environ.get('KORVEL_BENCH_RUNS', '3'))
    with tempfile.TemporaryDirectory() as work:
        document = os.path.join(work, 'model.json')
        best_write = best_read = None
        for _ in range(runs):
            out = subprocess.run([ours, shapes, document], check=True, stdout=subprocess.PIPE).stdout.decode()
            values = dict(line.split()[0:2] for line in out.splitlines())
            w, r = float(values['write']), float(values['read'])
            best_write = w if best_write is None else min(best_write, w)
            best_read = r if best_read is None else min(best_read, r)
        text = open(document).read()
        py_write = py_read = None
        for _ in range(runs):
            start = time.perf_counter()
            value = json.loads(text)
            r = time.perf_counter() - start
            start = time.perf_counter()
            json.dumps(value)
            w = time.perf_counter() - start
            py_write = w if py_write is None else min(py_write, w)
            py_read = r if py_read is None else min(py_read, r)
    print('%s shapes, %d bytes' % (shapes, len(text)))
    print('write: ours %.3f s, python json.dumps %.3f s, ratio %.2f' % (best_write, py_write, best_write / py_write))
    print('read: ours %.3f s, python json.loads %.3f s, ratio %.2f' % (best_read, py_read, best_read / py_read))


if __name__ == '__main__':
    main()
