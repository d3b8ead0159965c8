#!/usr/bin/env python3
"""The document creator base against its floors.

1. A measuring run over a drawing of about a million elements built in memory
   (lines, circles, paths, polylines, uses of a block, in groups) against a
   plain loop that maps the same points into a box: the cost of the walk
   itself.
2. Reading a generated drawing, measuring it and writing its "_cropped.svg"
   (the clip box keeps the lower left quarter) against `xmllint --format` of
   the same file, which also reads and writes it whole.

Times are the best of the runs, memory the peak; the ratios are printed.

usage: creator_compare.py BUILD_DIR [WORK_DIR]
  BUILD_DIR: a build with -DKORVEL_BUILD_BENCH=ON (holds bin/creator_bench_korvel)
Sizes: KORVEL_BENCH_CREATOR_ELEMENTS (1000000) for the walk,
KORVEL_BENCH_DRAWING_ELEMENTS (200000) for the file. Runs: KORVEL_BENCH_RUNS (3).
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from drawing_compare import make_drawing  # noqa: E402
from kvbench import best_of_each, our_program, print_results  # noqa: E402


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    ours = our_program(sys.argv[1], 'creator_bench_korvel')
    if shutil.which('xmllint') is None:
        raise SystemExit('xmllint is missing (Debian package libxml2-utils)')
    walk_count = int(os.environ.get('KORVEL_BENCH_CREATOR_ELEMENTS', '1000000'))
    file_count = int(os.environ.get('KORVEL_BENCH_DRAWING_ELEMENTS', '200000'))
    runs = int(os.environ.get('KORVEL_BENCH_RUNS', '3'))

    best_walk = best_floor = None
    for _ in range(runs):
        out = subprocess.run([ours, 'measure', str(walk_count)], check=True,
                             stdout=subprocess.PIPE).stdout.decode()
        values = dict(l.rsplit(' ', 2)[0:2] for l in out.splitlines() if l.endswith(' s'))
        walk, floor = float(values['measuring run']), float(values['plain loop'])
        best_walk = walk if best_walk is None else min(best_walk, walk)
        best_floor = floor if best_floor is None else min(best_floor, floor)
    print('measuring run over %d elements: %.3f s; plain loop over the same points: %.3f s; ratio %.1f'
          % (walk_count, best_walk, best_floor, best_walk / max(best_floor, 1e-6)))

    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix='korvel-creator-')
    try:
        path = os.path.join(work, 'drawing.svg')
        make_drawing(path, file_count)
        with open(os.path.join(work, 'drawing.clip'), 'w') as f:
            f.write('0,0,5000,5000')
        print('drawing: %d elements, %.1f MB' % (file_count, os.path.getsize(path) / 1e6))
        programs = [
            ('read+measure+crop', [ours, 'crop', path]),
            ('xmllint --format', ['sh', '-c', 'xmllint --format "$0" > "$0.formatted"', path]),
        ]
        results = best_of_each(programs, runs)
        cropped = os.path.join(work, 'drawing_cropped.svg')
        print('cropped copy: %.1f MB' % (os.path.getsize(cropped) / 1e6))
        print_results(results)
        a, b = results['read+measure+crop'], results['xmllint --format']
        print('  ours / xmllint --format: time %.2f  memory %.2f' % (a[0] / max(b[0], 0.01), a[1] / b[1]))
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
