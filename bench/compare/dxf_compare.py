#!/usr/bin/env python3
"""Reading a DXF drawing: our DXF reader against GDAL (`ogrinfo` counting
every entity through OGR SQL, so that each one is read, none printed) and
ezdxf (`ezdxf.readfile`) on the same file.

A drawing of 1 000 000 entities (about 100 MB: lines, circles, arcs, light
polylines with bulges, texts and multi-line texts on 20 layers) is generated.
Each program reads it, in rounds that start one program further on each
time (the first, untimed round warms the caches); the median wall time and
the largest peak resident memory of each, and the ratios of ours to each
peer, are printed.

usage: dxf_compare.py BUILD_DIR [WORK_DIR]
  BUILD_DIR: a build with -DKORVEL_BUILD_BENCH=ON (holds bin/dxf_bench_korvel)
  WORK_DIR:  where the drawing goes (default: a temporary folder, removed after)
Size: KORVEL_BENCH_DXF_ENTITIES (1000000). Rounds: KORVEL_BENCH_RUNS (3).
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from kvbench import median, our_program, print_ratios, print_results, rotated_rounds, run, summary  # noqa: E402


def make_drawing(path, count):
    rng = random.Random(34)
    handle = 0x100
    with open(path, 'w', newline='\r\n') as f:
        w = f.write
        w('0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$DWGCODEPAGE\n3\nANSI_1252\n0\nENDSEC\n')
        w('0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n20\n')
        for i in range(20):
            w('0\nLAYER\n5\n%X\n2\nLayer%d\n70\n0\n62\n%d\n6\nCONTINUOUS\n' % (0x20 + i, i, 1 + i * 12))
        w('0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n')
        for n in range(count):
            handle += 1
            x, y = rng.uniform(0, 1e5), rng.uniform(0, 1e5)
            common = '5\n%X\n100\nAcDbEntity\n8\nLayer%d\n' % (handle, n % 20)
            k = n % 10
            if k < 4:
                w('0\nLINE\n%s100\nAcDbLine\n10\n%.4f\n20\n%.4f\n30\n0.0\n11\n%.4f\n21\n%.4f\n31\n0.0\n'
                  % (common, x, y, x + 12.5, y + 3.25))
            elif k < 6:
                w('0\nCIRCLE\n%s100\nAcDbCircle\n10\n%.4f\n20\n%.4f\n30\n0.0\n40\n%.3f\n' % (common, x, y, rng.uniform(1, 9)))
            elif k == 6:
                w('0\nARC\n%s100\nAcDbCircle\n10\n%.4f\n20\n%.4f\n30\n0.0\n40\n2.5\n100\nAcDbArc\n50\n%d\n51\n%d\n'
                  % (common, x, y, rng.randrange(360), rng.randrange(360)))
            elif k == 7:
                w('0\nLWPOLYLINE\n%s100\nAcDbPolyline\n90\n3\n70\n1\n10\n%.3f\n20\n%.3f\n42\n0.5\n10\n%.3f\n20\n%.3f\n'
                  '10\n%.3f\n20\n%.3f\n' % (common, x, y, x + 4, y, x + 4, y + 4))
            elif k == 8:
                w('0\nTEXT\n%s100\nAcDbText\n10\n%.3f\n20\n%.3f\n30\n0.0\n40\n2.5\n1\nRoom %d\n100\nAcDbText\n'
                  % (common, x, y, n))
            else:
                w('0\nMTEXT\n%s100\nAcDbMText\n10\n%.3f\n20\n%.3f\n30\n0.0\n40\n2.0\n41\n30.0\n71\n1\n'
                  '1\n{\\fArial|b1;Area}\\P%d m2\n' % (common, x, y, n))
        w('0\nENDSEC\n0\nEOF\n')


EZDXF = 'import sys, ezdxf; doc = ezdxf.readfile(sys.argv[1]); print(len(doc.modelspace()))'


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    ours = our_program(sys.argv[1], 'dxf_bench_korvel')
    python = '/usr/bin/python3' if os.path.exists('/usr/bin/python3') else 'python3'
    count = int(os.environ.get('KORVEL_BENCH_DXF_ENTITIES', '1000000'))
    runs = int(os.environ.get('KORVEL_BENCH_RUNS', '3'))
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix='korvel-dxf-')
    try:
        path = os.path.join(work, 'drawing.dxf')
        make_drawing(path, count)
        print('drawing: %d entities, %.1f MB' % (count, os.path.getsize(path) / 1e6))
        programs = [('DXF reader', [ours, path])]
        if shutil.which('ogrinfo'):
            # -so alone prints a summary from the first features; a count
            # over OGR SQL reads every entity, as ours does.
            programs.append(('ogrinfo COUNT(*)', ['ogrinfo', '-ro', '-q', '-dialect', 'OGRSQL', '-sql',
                                                  'SELECT COUNT(*) FROM entities', path]))
        if subprocess.run([python, '-c', 'import ezdxf'], capture_output=True).returncode == 0:
            programs.append(('ezdxf.readfile', [python, '-c', EZDXF, path]))
        for _, argv in programs:
            run(argv)
        rounds = rotated_rounds(programs, runs, run)
        results = {name: (median([v[0] for v in values]), max(v[1] for v in values))
                   for name, values in rounds.items()}
        print_results(results, 20)
        print_ratios(results, 'DXF reader', [name for name in results if name != 'DXF reader'], 18)
        for name in results:
            if name != 'DXF reader':
                summary('DXF read, %d entities (time)' % count, '%.2f s' % results['DXF reader'][0],
                        '%s %.2f s' % (name, results[name][0]),
                        '%.2f' % (results['DXF reader'][0] / max(results[name][0], 0.01)), '<= 1')
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
