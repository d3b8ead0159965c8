#!/usr/bin/env bash
# A streamed recursive listing of 100,000 files in a picked folder (the
# page's dirAsync and the enumerateDir message it ends in) against
# find -printf '%P %s %T@\n' on the same tree: the time to the first entry
# and in all, best of ROUNDS each (the two take turns), caches warm. find's
# times include its process start; its first line is read as it reaches the
# pipe.
# usage: dir_listing_compare.sh BUILD_DIR   (a build with -DKORVEL_BUILD_BENCH=ON)
# Size: KORVEL_BENCH_FILES (100000, in folders of 1000); rounds: KORVEL_BENCH_ROUNDS (5).
set -euo pipefail
build=${1:?build folder}
ours="$build/bench/compare/dir_listing_bench_korvel"
[ -x "$ours" ] || ours="$build/bin/dir_listing_bench_korvel"
files=${KORVEL_BENCH_FILES:-100000}
rounds=${KORVEL_BENCH_ROUNDS:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Folders of ten folders (ten for 100,000 files), 1000 files in each leaf.
python3 - "$dir/tree" "$files" <<'PY'
import os, sys
top, n = sys.argv[1], int(sys.argv[2])
per = 1000
for i in range(n):
    leaf = os.path.join(top, 'a%d' % (i // per // 10), 'b%d' % (i // per % 10))
    if i % per == 0:
        os.makedirs(leaf, exist_ok=True)
    with open(os.path.join(leaf, 'file%06d.dat' % i), 'wb') as f:
        f.write(b'k' * (i % 251))
PY
count=$(find "$dir/tree" -type f | wc -l)
[ "$count" -eq "$files" ] || { echo "made $count files, expected $files"; exit 1; }

# Ours and find take turns, so that a busy machine weighs on both alike.
python3 - "$ours" "$dir/tree" "$rounds" "$files" <<'PY'
import subprocess, sys, time
ours, tree, rounds, files = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
best = {}
def keep(way, first, total, entries):
    b = best.setdefault(way, [float('inf'), float('inf'), entries])
    b[0], b[1], b[2] = min(b[0], first), min(b[1], total), entries
for _ in range(rounds):
    for line in subprocess.run([ours, tree, '1'], check=True, stdout=subprocess.PIPE,
                               universal_newlines=True).stdout.splitlines():
        way, first, total, entries = line.split()
        keep(way, float(first), float(total), int(entries))
    start = time.perf_counter()
    p = subprocess.Popen(['find', tree, '-mindepth', '1', '-printf', '%P %s %T@\n'], stdout=subprocess.PIPE)
    p.stdout.readline()
    first = time.perf_counter()
    lines = 1 + sum(1 for _ in p.stdout)
    p.wait()
    keep('find', (first - start) * 1e3, (time.perf_counter() - start) * 1e3, lines)
print('tree: %d files in %d folders, best of %d' % (files, best['find'][2] - files, rounds))
for way, label in (('entry', 'ours, enumerateDir (C++ entry)'), ('page', 'ours, dirAsync to the page'),
                   ('find', 'find -printf')):
    f, t, n = best[way]
    print('%-34s first %9.3f ms   all %9.3f ms   %d entries' % (label, f, t, n))
for way, label in (('entry', 'enumerateDir/find:'), ('page', 'dirAsync/find:')):
    print('ratio %-18s first entry %.2f  in all %.2f' % (label, best[way][0] / best['find'][0],
                                                       best[way][1] / best['find'][1]))
PY
