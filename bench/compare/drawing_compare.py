#!/usr/bin/env python3
"""Reading a drawing: our drawing reader against `xmllint --noout` and a bare
TinyXML LoadFile of the same file.

A drawing of about 200 000 elements is generated (layers of groups holding
lines, polylines, paths with arcs and curves, circles, texts, uses of a few
symbols and pattern content). Each program reads it several times; the best
wall time and the peak resident memory of each, and the ratios of ours to
each peer, are printed.

usage: drawing_compare.py BUILD_DIR [WORK_DIR]
  BUILD_DIR: a build with -DKORVEL_BUILD_BENCH=ON (holds bin/drawing_bench_korvel)
  WORK_DIR:  where the drawing goes (default: a temporary folder, removed after)
Size: KORVEL_BENCH_DRAWING_ELEMENTS (200000). Runs: KORVEL_BENCH_RUNS (3).
"""
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from kvbench import best_of_each, our_program, print_ratios, print_results  # noqa: E402


def make_drawing(path, count):
    rng = random.Random(31)
    n = 0
    with open(path, 'w') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
                'xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" units="0.001" origin="1000 2000">\n')
        for s in range(5):
            f.write('<symbol id="s%d"><circle cx="0" cy="0" r="%d" stroke="red"/>'
                    '<line x1="-1" y1="0" x2="1" y2="0"/></symbol>\n' % (s, s + 1))
        f.write('<pattern id="hatch" patternUnits="userSpaceOnUse" width="4" height="4">'
                '<path d="M0,0 L4,4" stroke="black"/></pattern>\n')
        n += 18
        layer = 0
        while n < count:
            f.write('<g id="layer%d" inkscape:label="Layer %d" ADColor="0,%d,0">\n' % (layer, layer, layer % 256))
            n += 1
            for _ in range(min(1000, count - n)):
                x, y = rng.uniform(0, 1e4), rng.uniform(0, 1e4)
                k = rng.randrange(7)
                if k == 0:
                    f.write('<line x1="%.3f" y1="%.3f" x2="%.3f" y2="%.3f" stroke="blue" stroke-width="0.25"/>\n'
                            % (x, y, x + 10, y + 5))
                elif k == 1:
                    f.write('<polyline points="%.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f" ACpen="5"/>\n'
                            % (x, y, x + 3, y, x + 3, y + 3, x, y + 3))
                elif k == 2:
                    f.write('<path d="M %.3f %.3f l 10 0 a 5 5 0 0 1 0 10 c 1 2 3 4 -10 0 z" '
                            'style="fill:none;stroke:grey;stroke-width:0.5"/>\n' % (x, y))
                elif k == 3:
                    f.write('<circle cx="%.3f" cy="%.3f" r="%.2f" fill="#20a040"/>\n' % (x, y, rng.uniform(1, 5)))
                elif k == 4:
                    f.write('<text x="%.3f" y="%.3f" font-size="2.5" text-anchor="middle">Room %d</text>\n'
                            % (x, y, n))
                elif k == 5:
                    f.write('<use xlink:href="#s%d" x="%.3f" y="%.3f" transform="rotate(%d %.3f %.3f)"/>\n'
                            % (rng.randrange(5), x, y, rng.randrange(360), x, y))
                else:
                    f.write('<path d="M %.3f %.3f h 4 v 4 h -4 z" fill="url(#hatch)" ACline="3"/>\n' % (x, y))
                n += 1
            f.write('</g>\n')
            layer += 1
        f.write('</svg>\n')


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    ours = our_program(sys.argv[1], 'drawing_bench_korvel')
    if shutil.which('xmllint') is None:
        raise SystemExit('xmllint is missing (Debian package libxml2-utils)')
    count = int(os.environ.get('KORVEL_BENCH_DRAWING_ELEMENTS', '200000'))
    runs = int(os.environ.get('KORVEL_BENCH_RUNS', '3'))
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix='korvel-drawing-')
    try:
        path = os.path.join(work, 'drawing.svg')
        make_drawing(path, count)
        print('drawing: %d elements, %.1f MB' % (count, os.path.getsize(path) / 1e6))
        programs = [
            ('drawing reader', [ours, 'read', path]),
            ('TinyXML LoadFile', [ours, 'tinyxml', path]),
            ('xmllint --noout', ['xmllint', '--noout', path]),
        ]
        results = best_of_each(programs, runs)
        print_results(results)
        print_ratios(results, 'drawing reader', ('TinyXML LoadFile', 'xmllint --noout'))
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
