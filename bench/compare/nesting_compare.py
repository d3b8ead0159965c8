#!/usr/bin/env python3
"""Contour nesting of a 1,000-contour hatch: which contour lies in which.

Ours: FindNestedContours of the import (bench/compare/nesting_bench_korvel),
best and median of KORVEL_BENCH_ROUNDS runs inside one process.
Peers (python3-shapely, GEOS), on the same contours:
  - contains over every ordered pair (n * (n - 1) calls), as a plain reading
    of "which contour lies in which" is written;
  - an STRtree of the contours and prepared geometries, contains asked only
    of the candidates whose boxes hold the contour (tree and preparation
    timed too), the fastest way shapely offers.
Two sets: random polygons of 3 to 11 corners in a 140 x 140 field (many
overlapping, some nested), and a hatch-like grid of 900 squares of which
every ninth has a hole (100 holes). The pairs found are compared with GEOS'
answer, leaving out pairs whose outlines come within 1e-4 (there the
vertex test and GEOS may differ).

usage: nesting_compare.py BUILD_DIR   (a build with -DKORVEL_BUILD_BENCH=ON)
Runs: KORVEL_BENCH_ROUNDS (20) for ours, KORVEL_BENCH_RUNS (3) for shapely.
"""
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import time
import warnings

try:
    from shapely.geometry import Polygon
    from shapely.prepared import prep
    from shapely.strtree import STRtree
except ImportError:
    # Debian's python3-shapely belongs to the system python.
    if os.path.exists('/usr/bin/python3') and os.path.realpath(sys.executable) != os.path.realpath('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise SystemExit('python3-shapely is not installed')


def random_rings(n, seed):
    rng = random.Random(seed)
    rings = []
    for i in range(n):
        cx, cy, s = rng.uniform(0, 140), rng.uniform(0, 140), rng.uniform(0.5, 12)
        corners = 3 + i % 9
        ring = []
        for k in range(corners):
            a = (k + 0.5 + rng.uniform(-0.3, 0.3)) * 2 * math.pi / corners
            r = s * rng.uniform(0.5, 1.0)
            ring.append([cx + r * math.cos(a), cy + r * math.sin(a)])
        rings.append(ring)
    return rings


def grid_rings():
    square = lambda x, y, s: [[x, y], [x + s, y], [x + s, y + s], [x, y + s]]
    rings = [square((i % 30) * 3.0, (i // 30) * 3.0, 1.0) for i in range(900)]
    rings += [square((i % 30) * 3.0 + 0.25, (i // 30) * 3.0 + 0.25, 0.5) for i in range(0, 900, 9)]
    return rings


def all_pairs(polys):
    found = set()
    for p, a in enumerate(polys):
        for r, b in enumerate(polys):
            if p != r and a.contains(b):
                found.add((p, r))
    return found


def indexed(polys):
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')  # shapely 1.8 announces the 2.0 interface
        tree = STRtree(polys)
    # shapely 1.8 answers geometries; map them back by identity.
    where = {id(g): i for i, g in enumerate(polys)}
    found = set()
    for p, a in enumerate(polys):
        pa = prep(a)
        for g in tree.query(a):
            r = where[id(g)]
            if r != p and pa.contains(g):
                found.add((p, r))
    return found


def best(fn, runs):
    seconds, answer = [], None
    for _ in range(runs):
        start = time.perf_counter()
        answer = fn()
        seconds.append(time.perf_counter() - start)
    return min(seconds), answer


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = sys.argv[1]
    ours = os.path.join(build, 'bin', 'nesting_bench_korvel')
    if not os.path.exists(ours):
        ours = os.path.join(build, 'bench', 'compare', 'nesting_bench_korvel')
    rounds = int(os.environ.get('KORVEL_BENCH_ROUNDS', '20'))
    runs = int(os.environ.get('KORVEL_BENCH_RUNS', '3'))
    with tempfile.TemporaryDirectory() as work:
        for label, rings in (('random', random_rings(1000, 38110)), ('grid with holes', grid_rings())):
            path = os.path.join(work, 'rings.json')
            with open(path, 'w') as f:
                json.dump(rings, f)
            pairs_path = os.path.join(work, 'pairs.txt')
            out = subprocess.run([ours, path, str(rounds), pairs_path], check=True, stdout=subprocess.PIPE,
                                 universal_newlines=True).stdout.split()
            ours_best, ours_median, ours_pairs = float(out[0]), float(out[1]), int(out[2])
            with open(pairs_path) as f:
                mine = {tuple(map(int, line.split())) for line in f if line.strip()}
            polys = [Polygon(r) for r in rings]
            brute_s, geos = best(lambda: all_pairs(polys), runs)
            tree_s, geos_tree = best(lambda: indexed(polys), runs)
            # Agreement away from touching outlines.
            near = set()
            for p, r in mine ^ geos:
                if polys[p].exterior.distance(polys[r].exterior) < 1e-4:
                    near.add((p, r))
            differ = (mine ^ geos) - near
            print('== %s: %d contours, %d nested pairs (GEOS %d, %d/%d indexed)' %
                  (label, len(rings), ours_pairs, len(geos), len(geos_tree), len(geos)))
            print('  ours FindNestedContours:   %9.3f ms best, %9.3f ms median of %d' %
                  (ours_best, ours_median, rounds))
            print('  shapely contains, n^2:     %9.3f ms (best of %d)' % (brute_s * 1e3, runs))
            print('  shapely STRtree + prepared:%9.3f ms (best of %d)' % (tree_s * 1e3, runs))
            print('  ratio ours/shapely n^2: %.4f   ours/shapely STRtree: %.4f' %
                  (ours_best / (brute_s * 1e3), ours_best / (tree_s * 1e3)))
            print('  pairs differing from GEOS: %d (besides %d with touching outlines)' % (len(differ), len(near)))
            if differ:
                print('  first differing pairs: %s' % sorted(differ)[:10])


if __name__ == '__main__':
    main()
