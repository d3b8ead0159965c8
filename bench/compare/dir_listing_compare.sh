#!/usr/bin/env bash
# A streamed recursive listing of 100,000 files in a picked folder (the
# page's dirAsync and the enumerateDir message it ends in) against
# find -printf '%P %s %T@\n' on the same tree: the time to the first entry
# and in all, medians of ROUNDS each (the two take turns in rotated order
# after an untimed warm-up), caches warm. Ours is timed inside the program
# from the request on; find's times are taken from outside, so the times find
# takes on a folder of one file (medians) to its first line and to its end are
# taken off its first entry and its total. find's first line is read as it
# reaches the pipe.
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

mkdir "$dir/one" && touch "$dir/one/file"

# Ours and find take turns, so that a busy machine weighs on both alike.
KV_LIB="$(cd "$(dirname "$0")" && pwd)/lib" python3 - "$ours" "$dir/tree" "$rounds" "$files" "$dir/one" <<'PY'
import os, statistics, subprocess, sys, time
sys.path.insert(0, os.environ['KV_LIB'])
from kvbench import info
ours, tree, rounds, files, one = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
times = {}
def keep(way, first, total, entries):
    t = times.setdefault(way, [[], [], entries])
    t[0].append(first); t[1].append(total); t[2] = entries
def run_ours():
    for line in subprocess.run([ours, tree, '1'], check=True, stdout=subprocess.PIPE,
                               universal_newlines=True).stdout.splitlines():
        way, first, total, entries = line.split()
        keep(way, float(first), float(total), int(entries))
def find(folder):
    start = time.perf_counter()
    p = subprocess.Popen(['find', folder, '-mindepth', '1', '-printf', '%P %s %T@\n'], stdout=subprocess.PIPE)
    p.stdout.readline()
    first = time.perf_counter()
    lines = 1 + sum(1 for _ in p.stdout)
    p.wait()
    return (first - start) * 1e3, (time.perf_counter() - start) * 1e3, lines
def run_find():
    first, total, lines = find(tree)
    keep('find', first - start_first_ms, total - start_ms, lines)
# find's own start: to its first line (taken off its first entry) and to its end
# (taken off its total), each the median on a folder of one file.
starts = [find(one) for _ in range(21)]
start_first_ms = statistics.median(s[0] for s in starts)
start_ms = statistics.median(s[1] for s in starts)
run_ours(); run_find(); times.clear()
for r in range(rounds):
    for step in ((run_ours, run_find) if r % 2 == 0 else (run_find, run_ours)):
        step()
med = {way: (statistics.median(t[0]), statistics.median(t[1]), t[2]) for way, t in times.items()}
print('tree: %d files in %d folders, medians of %d; find gave its first line in %.3f ms and ended in %.3f ms '
      'on one file, taken off its times' % (files, med['find'][2] - files, rounds, start_first_ms, start_ms))
for way, label in (('entry', 'ours, enumerateDir (C++ entry)'), ('page', 'ours, dirAsync to the page'),
                   ('find', 'find -printf')):
    f, t, n = med[way]
    print('%-34s first %9.3f ms   all %9.3f ms   %d entries' % (label, f, t, n))
for way, label in (('entry', 'enumerateDir/find:'), ('page', 'dirAsync/find:')):
    print('ratio %-18s first entry %.2f  in all %.2f' % (label, med[way][0] / med['find'][0],
                                                       med[way][1] / med['find'][1]))
# Informative: the page's side is mostly the engine stand-in's object making.
for way, label in (('page', 'dirAsync to the page'), ('entry', 'enumerateDir')):
    info('%s, %d files (time)' % (label, files), '%.1f ms' % med[way][1], 'find -printf %.1f ms' % med['find'][1],
         '%.2f' % (med[way][1] / med['find'][1]), 'mostly the engine stand-in' if way == 'page' else '-')
PY
