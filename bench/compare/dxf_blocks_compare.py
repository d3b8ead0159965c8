#!/usr/bin/env python3
"""Blocks and hatches: our DXF reader against GDAL with inlined blocks
(`ogrinfo -ro -al -so --config DXF_INLINE_BLOCKS TRUE`) on the same files.

Two drawings are generated: 100 000 INSERTs of one block of 50 entities
(lines, arcs, circles and light polylines), and 100 000 hatches (polyline
paths with bulges, edge paths of lines and arcs, pattern lines). For each,
the best wall time and the peak resident memory of both programs and the
ratios of ours to GDAL's are printed. Our reader must convert the block's
entities once: its document holds the 50 elements plus one block and one use
per placement.

usage: dxf_blocks_compare.py BUILD_DIR [WORK_DIR]
  BUILD_DIR: a build with -DKORVEL_BUILD_BENCH=ON (holds bin/dxf_bench_korvel)
Sizes: KORVEL_BENCH_DXF_INSERTS (100000), KORVEL_BENCH_DXF_HATCHES (100000).
Runs: KORVEL_BENCH_RUNS (1).
"""
import os
import random
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from kvbench import our_program, run_timed, skip, summary  # noqa: E402

BLOCK_ENTITIES = 50


def header(w):
    w('0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n')
    w('0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n0\nLAYER\n5\n10\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n'
      '0\nENDTAB\n0\nENDSEC\n')


def make_inserts(path, count):
    rng = random.Random(35)
    handle = 0x100
    with open(path, 'w') as f:
        w = f.write
        header(w)
        w('0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n5\n20\n8\n0\n2\nPART\n70\n0\n10\n0.0\n20\n0.0\n30\n0.0\n3\nPART\n')
        for i in range(BLOCK_ENTITIES):
            handle += 1
            k = i % 4
            if k == 0:
                w('0\nLINE\n5\n%X\n8\n0\n62\n0\n10\n%d.0\n20\n0.0\n30\n0.0\n11\n%d.5\n21\n3.0\n31\n0.0\n' % (handle, i, i))
            elif k == 1:
                w('0\nARC\n5\n%X\n8\n0\n10\n%d.0\n20\n1.0\n30\n0.0\n40\n1.5\n50\n10.0\n51\n200.0\n' % (handle, i))
            elif k == 2:
                w('0\nCIRCLE\n5\n%X\n8\n0\n10\n%d.0\n20\n2.0\n30\n0.0\n40\n0.75\n' % (handle, i))
            else:
                w('0\nLWPOLYLINE\n5\n%X\n8\n0\n90\n3\n70\n1\n10\n%d.0\n20\n0.0\n42\n0.5\n10\n%d.0\n20\n4.0\n'
                  '10\n%d.0\n20\n4.0\n' % (handle, i, i + 2, i))
        w('0\nENDBLK\n5\n21\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n')
        for n in range(count):
            handle += 1
            w('0\nINSERT\n5\n%X\n8\n0\n62\n%d\n2\nPART\n10\n%.3f\n20\n%.3f\n30\n0.0\n41\n%.2f\n42\n%.2f\n43\n1.0\n'
              '50\n%.1f\n' % (handle, 1 + n % 255, rng.uniform(0, 1e5), rng.uniform(0, 1e5), rng.uniform(0.5, 2),
                             rng.uniform(0.5, 2), rng.uniform(0, 360)))
        w('0\nENDSEC\n0\nEOF\n')


def make_hatches(path, count):
    rng = random.Random(36)
    handle = 0x100
    with open(path, 'w') as f:
        w = f.write
        header(w)
        w('0\nSECTION\n2\nENTITIES\n')
        for n in range(count):
            handle += 1
            x, y = rng.uniform(0, 1e5), rng.uniform(0, 1e5)
            w('0\nHATCH\n5\n%X\n100\nAcDbEntity\n8\n0\n62\n%d\n100\nAcDbHatch\n10\n0.0\n20\n0.0\n30\n0.0\n'
              '210\n0.0\n220\n0.0\n230\n1.0\n2\nANSI31\n70\n0\n71\n0\n91\n2\n' % (handle, 1 + n % 255))
            # A polyline path with bulges.
            w('92\n7\n72\n1\n73\n1\n93\n4\n')
            for px, py, b in ((x, y, 0.0), (x + 10, y, 0.4), (x + 10, y + 10, 0.0), (x, y + 10, -0.3)):
                w('10\n%.4f\n20\n%.4f\n42\n%.2f\n' % (px, py, b))
            w('97\n0\n')
            # An edge path: a slot of two lines and two half circles.
            w('92\n1\n93\n4\n')
            w('72\n1\n10\n%.4f\n20\n%.4f\n11\n%.4f\n21\n%.4f\n' % (x + 2, y + 2, x + 6, y + 2))
            w('72\n2\n10\n%.4f\n20\n%.4f\n40\n1.0\n50\n270.0\n51\n90.0\n73\n1\n' % (x + 6, y + 3))
            w('72\n1\n10\n%.4f\n20\n%.4f\n11\n%.4f\n21\n%.4f\n' % (x + 6, y + 4, x + 2, y + 4))
            w('72\n2\n10\n%.4f\n20\n%.4f\n40\n1.0\n50\n90.0\n51\n270.0\n73\n1\n97\n0\n' % (x + 2, y + 3))
            w('75\n0\n76\n1\n52\n0.0\n41\n1.0\n77\n0\n78\n1\n53\n45.0\n43\n0.0\n44\n0.0\n45\n-2.2\n46\n2.2\n79\n0\n'
              '98\n1\n10\n%.4f\n20\n%.4f\n' % (x + 1, y + 1))
        w('0\nENDSEC\n0\nEOF\n')


def compare(name, path, ours, runs, check):
    print('\n%s: %.1f MB' % (name, os.path.getsize(path) / 1e6))
    programs = [('DXF reader', [ours, path])]
    if shutil.which('ogrinfo'):
        programs.append(('ogrinfo inlined', ['ogrinfo', '-ro', '-al', '-so', '--config', 'DXF_INLINE_BLOCKS', 'TRUE',
                                             path]))
    results = {}
    for label, argv in programs:
        best = None
        for _ in range(runs):
            sec, mem, err = run_timed(argv)
            if label == 'DXF reader':
                check(err)
            best = (sec, mem) if best is None else (min(best[0], sec), max(best[1], mem))
        results[label] = best
    print('  %-20s %9s %11s' % ('program', 'seconds', 'peak MiB'))
    for label, (sec, mem) in results.items():
        print('  %-20s %9.2f %11.1f' % (label, sec, mem))
    if 'ogrinfo inlined' in results:
        base, peer = results['DXF reader'], results['ogrinfo inlined']
        print('  ours / ogrinfo inlined  time %.2f  memory %.2f' % (base[0] / max(peer[0], 0.01), base[1] / peer[1]))
        summary('DXF read, %s (time)' % name, '%.2f s' % base[0], 'ogrinfo, blocks inlined, %.2f s' % peer[0],
                '%.2f' % (base[0] / max(peer[0], 0.01)), '<= 1')
    else:
        skip('DXF read, %s' % name, 'ogrinfo is not installed (gdal-bin)')


def counts(err):
    m = re.search(r'result (-?\d+), (\d+) elements, (\d+) owned, (\d+) blocks', err)
    if m is None:
        raise SystemExit('no counts from our reader:\n' + err)
    return [int(v) for v in m.groups()]


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    ours = our_program(sys.argv[1], 'dxf_bench_korvel')
    inserts = int(os.environ.get('KORVEL_BENCH_DXF_INSERTS', '100000'))
    hatches = int(os.environ.get('KORVEL_BENCH_DXF_HATCHES', '100000'))
    runs = int(os.environ.get('KORVEL_BENCH_RUNS', '1'))
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix='korvel-dxf-blocks-')
    try:
        path = os.path.join(work, 'inserts.dxf')
        make_inserts(path, inserts)

        def check_inserts(err):
            result, top, owned, blocks = counts(err)
            # The block's entities once, then one block and one use per placement.
            if result != 0 or top != inserts or blocks != inserts or owned != BLOCK_ENTITIES + 2 * inserts:
                raise SystemExit('unexpected counts: result %d, %d top, %d owned, %d blocks' % (result, top, owned, blocks))
            print('  our document: %d placements, %d elements (the block converted once)' % (top, owned))
        compare('%d inserts of a %d-entity block' % (inserts, BLOCK_ENTITIES), path, ours, runs, check_inserts)

        path = os.path.join(work, 'hatches.dxf')
        make_hatches(path, hatches)

        def check_hatches(err):
            result, top, owned, _ = counts(err)
            if result != 0 or top != hatches or owned != 2 * hatches:
                raise SystemExit('unexpected counts: result %d, %d top, %d owned' % (result, top, owned))
        compare('%d hatches' % hatches, path, ours, runs, check_hatches)
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
