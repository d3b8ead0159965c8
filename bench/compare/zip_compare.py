#!/usr/bin/env python3
"""ZIP extraction and streamed writing: our code against Info-ZIP and 7-Zip.

Extraction: a generated archive of about 300 MB (many small members and a
few large ones, deflate) unpacked by `unzip -q -DD`, `7z x` and our
CUtils::UnzipFile (kvzip_bench x), each into a folder of its own in the
same work folder; neither unzip nor ours restores the members' times. Writing: 1 GB of generated data written
as one streamed member (kvzip_bench w) against `zip -6`. Whole-process wall
time and peak resident memory; several rounds in which the tools take turns
in a rotated order, each tool's output removed before the next run; the
medians, their spread and the ratios ours / theirs.

usage: zip_compare.py BUILD_DIR [WORK_DIR]
  BUILD_DIR: a build with -DKORVEL_BUILD_BENCH=ON (holds bin/kvzip_bench)
  WORK_DIR:  where the data goes (default: a temporary folder, removed after)
Sizes: KORVEL_BENCH_ZIP_MB (extraction, 300), KORVEL_BENCH_WRITE_MB (1024);
rounds: KORVEL_BENCH_ROUNDS (3).
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from kvbench import run, summary  # noqa: E402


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


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.exists(path):
        os.remove(path)


def rounds_of(tools, rounds):
    """Runs every (name, argv, output) of tools once per round, the order
    rotated each round; the output is removed before and after each run, so
    that no tool finds another's files or its own from before. Returns
    name -> [(seconds, MiB), ...]. An untimed run of each first warms the
    caches."""
    times = {name: [] for name, _argv, _out, _cwd in tools}
    for name, argv, out, cwd in tools:
        remove(out)
        run(argv, cwd=cwd)
        remove(out)
    for r in range(rounds):
        for i in range(len(tools)):
            name, argv, out, cwd = tools[(i + r) % len(tools)]
            remove(out)
            times[name].append(run(argv, cwd=cwd))
            if r != rounds - 1 or name != tools[0][0]:
                remove(out)
    return times


def report(title, times, ours):
    print('\n' + title)
    print('  %-24s %9s %8s %11s' % ('program', 'seconds', 'spread', 'peak MiB'))
    med = {}
    for name, runs in times.items():
        secs = [t[0] for t in runs]
        med[name] = (statistics.median(secs), statistics.median([t[1] for t in runs]))
        print('  %-24s %9.2f %8.2f %11.1f' % (name, med[name][0], max(secs) - min(secs), med[name][1]))
    base = med[ours]
    for name, (sec, mem) in med.items():
        if name != ours:
            print('  ours / %-17s time %.2f  memory %.2f' % (name, base[0] / sec if sec else 0, base[1] / mem if mem else 0))
    return med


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

        rounds = int(os.environ.get('KORVEL_BENCH_ROUNDS', '3'))
        tools = [('ours (UnzipFile)', [tool, 'x', archive, os.path.join(work, 'out-ours')],
                  os.path.join(work, 'out-ours'), None),
                 # -DD: unzip leaves the file times as ours does (it still
                 # sets each file's mode from the archive, ours does not).
                 ('unzip -q', ['unzip', '-q', '-DD', '-o', archive, '-d', os.path.join(work, 'out-unzip')],
                  os.path.join(work, 'out-unzip'), None)]
        seven = seven_zip()
        if seven:
            tools.append(('%s x' % seven, [seven, 'x', '-y', '-bd', '-o' + os.path.join(work, 'out-7z'), archive],
                          os.path.join(work, 'out-7z'), None))
        times = rounds_of(tools, rounds)
        remove(os.path.join(work, 'out-ours'))
        med = report('Extraction of %s: medians of %d rounds' % (os.path.basename(archive), rounds), times,
                     'ours (UnzipFile)')
        ours_s, peer_s = med['ours (UnzipFile)'][0], med['unzip -q'][0]
        summary('ZIP extraction, %d MB tree (time)' % extract_mb, '%.2f s' % ours_s, 'unzip -q -DD %.2f s' % peer_s,
                '%.2f' % (ours_s / peer_s if peer_s else 0), '<= 0.75')
        os.remove(archive)

        source = os.path.join(work, 'big.dat')
        rng = random.Random(11)
        block = text_block(rng, 16 << 20)
        with open(source, 'wb') as f:
            for _ in range(write_mb // 16):
                f.write(block)
        ours_zip = os.path.join(work, 'ours.zip')
        # zip adds to an archive that is already there: each run starts without one.
        tools = [('ours (streamed AddFile)', [tool, 'w', ours_zip, source], ours_zip, None),
                 ('zip -6', ['zip', '-q', '-6', os.path.join(work, 'infozip.zip'), 'big.dat'],
                  os.path.join(work, 'infozip.zip'), work)]
        times = rounds_of(tools, rounds)
        med = report('Streamed writing of %d MB: medians of %d rounds' % (write_mb, rounds), times,
                     'ours (streamed AddFile)')
        ours_s, peer_s = med['ours (streamed AddFile)'][0], med['zip -6'][0]
        # Both deflate at level 6 (ours through zlib, zip with its own): the
        # goal leaves a tenth for the two compressors differing.
        summary('ZIP streamed writing, %d MB (time)' % write_mb, '%.2f s' % ours_s, 'zip -6 %.2f s' % peer_s,
                '%.2f' % (ours_s / peer_s if peer_s else 0), '<= 1.1')
        check = subprocess.run(['unzip', '-tqq', ours_zip])
        print('  unzip -t of our archive: %s' % ('ok' if check.returncode == 0 else 'FAILED'))
        if check.returncode != 0:
            raise SystemExit('zip_compare: unzip -t found our archive broken')
        remove(ours_zip)
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
