#!/usr/bin/env python3
"""ZIP extraction and streamed writing: our code against Info-ZIP and 7-Zip.

Extraction: a generated archive of about 300 MB (many small members and a
few large ones, deflate) unpacked by `unzip -q`, `7z x` and our
CUtils::UnzipFile (kvzip_bench x). Writing: 1 GB of generated data written
as one streamed member (kvzip_bench w) against `zip -6`. Whole-process wall
time and peak resident memory of each run; the ratios ours / theirs.

usage: zip_compare.py BUILD_DIR [WORK_DIR]
  BUILD_DIR: a build with -DKORVEL_BUILD_BENCH=ON (holds bin/kvzip_bench)
  WORK_DIR:  where the data goes (default: a temporary folder, removed after)
Sizes: KORVEL_BENCH_ZIP_MB (extraction, 300), KORVEL_BENCH_WRITE_MB (1024).
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile


def run(argv, cwd=None):
    """Wall seconds and peak RSS (MiB) of one program, measured by
    /usr/bin/time: a child forked from this script would count the script's
    own memory as its peak."""
    proc = subprocess.run(['/usr/bin/time', '-f', 'KVTIME %e %M'] + argv, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.decode(errors='replace')
    if proc.returncode != 0:
        raise SystemExit('failed: %s\n%s' % (' '.join(argv), err))
    line = [l for l in err.splitlines() if l.startswith('KVTIME ')][-1].split()
    return float(line[1]), int(line[2]) / 1024.0


def text_block(rng, size):
    words = [b'wall ', b'slab ', b'beam ', b'column ', b'roof ', b'window ', b'0.25 ', b'material\n']
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
        if rng.random() < 0.2:
            out += rng.randbytes(4)
    return bytes(out[:size])


def make_tree(folder, total_mb):
    rng = random.Random(7)
    block = text_block(rng, 8 << 20)
    large_total = total_mb * 6 // 10
    for i in range(4):
        with open(os.path.join(folder, 'large%d.bin' % i), 'wb') as f:
            left = (large_total << 20) // 4
            while left > 0:
                f.write(block[:min(left, len(block))])
                left -= len(block)
    small_bytes = (total_mb - large_total) << 20
    n = 0
    while small_bytes > 0:
        sub = os.path.join(folder, 'd%03d' % (n // 500))
        os.makedirs(sub, exist_ok=True)
        size = rng.randint(1024, 16384)
        start = rng.randrange(0, len(block) - size)
        with open(os.path.join(sub, 'f%06d.txt' % n), 'wb') as f:
            f.write(block[start:start + size])
        small_bytes -= size
        n += 1
    return n


def seven_zip():
    for name in ('7z', '7zz'):
        if shutil.which(name):
            return name
    return None


def report(title, rows, ours):
    print('\n' + title)
    print('  %-22s %9s %11s' % ('program', 'seconds', 'peak MiB'))
    for name, (sec, mem) in rows.items():
        print('  %-22s %9.2f %11.1f' % (name, sec, mem))
    base = rows[ours]
    for name, (sec, mem) in rows.items():
        if name != ours:
            print('  ours / %-15s time %.2f  memory %.2f' % (name, base[0] / sec, base[1] / mem))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    tool = os.path.join(os.path.abspath(sys.argv[1]), 'bin', 'kvzip_bench')
    if not os.path.exists(tool):
        raise SystemExit('missing %s (configure with -DKORVEL_BUILD_BENCH=ON)' % tool)
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix='kvzip-bench-')
    os.makedirs(work, exist_ok=True)
    extract_mb = int(os.environ.get('KORVEL_BENCH_ZIP_MB', '300'))
    write_mb = int(os.environ.get('KORVEL_BENCH_WRITE_MB', '1024'))
    try:
        tree = os.path.join(work, 'tree')
        os.makedirs(tree)
        count = make_tree(tree, extract_mb)
        archive = os.path.join(work, 'tree.zip')
        subprocess.run(['zip', '-q', '-6', '-r', archive, '.'], cwd=tree, check=True)
        shutil.rmtree(tree)
        print('archive: %d small members and 4 large, %.0f MB uncompressed, %.0f MB on disk'
              % (count, extract_mb, os.path.getsize(archive) / 1048576.0))

        rows = {}
        for name, argv in (('ours (UnzipFile)', [tool, 'x', archive, os.path.join(work, 'out-ours')]),
                           ('unzip -q', ['unzip', '-q', '-o', archive, '-d', os.path.join(work, 'out-unzip')])):
            rows[name] = run(argv)
        seven = seven_zip()
        if seven:
            rows['%s x' % seven] = run([seven, 'x', '-y', '-bd', '-o' + os.path.join(work, 'out-7z'), archive])
        for out in ('out-ours', 'out-unzip', 'out-7z'):
            shutil.rmtree(os.path.join(work, out), ignore_errors=True)
        report('Extraction of %s' % os.path.basename(archive), rows, 'ours (UnzipFile)')
        os.remove(archive)

        source = os.path.join(work, 'big.dat')
        rng = random.Random(11)
        block = text_block(rng, 16 << 20)
        with open(source, 'wb') as f:
            for _ in range(write_mb // 16):
                f.write(block)
        rows = {'ours (streamed AddFile)': run([tool, 'w', os.path.join(work, 'ours.zip'), source]),
                'zip -6': run(['zip', '-q', '-6', os.path.join(work, 'infozip.zip'), 'big.dat'], cwd=work)}
        report('Streamed writing of %d MB' % write_mb, rows, 'ours (streamed AddFile)')
        check = subprocess.run(['unzip', '-tqq', os.path.join(work, 'ours.zip')])
        print('  unzip -t of our archive: %s' % ('ok' if check.returncode == 0 else 'FAILED'))
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
