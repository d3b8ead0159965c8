#!/usr/bin/env bash
# A streamed recursive listing of 100,000 files in a picked folder (the
# page's dirAsync and the enumerateDir message it ends in) against
# find -printf '%P %s %T@\n' on the same tree: the time to the first entry
# and in all, best of ROUNDS each, caches warm. find's times include its
# process start; its first line is read as it reaches the pipe.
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

listed=$("$ours" "$dir/tree" "$rounds")
read -r _ entry_first entry_total entry_n <<<"$(grep '^entry ' <<<"$listed")"
read -r _ page_first page_total page_n <<<"$(grep '^page ' <<<"$listed")"
read -r find_first find_total find_n < <(python3 - "$dir/tree" "$rounds" <<'PY'
import subprocess, sys, time
best_first = best_total = float('inf')
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    p = subprocess.Popen(['find', sys.argv[1], '-mindepth', '1', '-printf', '%P %s %T@\n'], stdout=subprocess.PIPE)
    p.stdout.readline()
    first = time.perf_counter()
    lines = 1 + sum(1 for _ in p.stdout)
    p.wait()
    total = time.perf_counter()
    best_first, best_total = min(best_first, first - start), min(best_total, total - start)
print('%.3f %.3f %d' % (best_first * 1e3, best_total * 1e3, lines))
PY
)
echo "tree: $files files in $((find_n - files)) folders, best of $rounds"
printf '%-34s first %9.3f ms   all %9.3f ms   %d entries\n' \
  "ours, enumerateDir (C++ entry)" "$entry_first" "$entry_total" "$entry_n" \
  "ours, dirAsync to the page" "$page_first" "$page_total" "$page_n" \
  "find -printf" "$find_first" "$find_total" "$find_n"
python3 -c "
import sys
ef, et, pf, pt, ff, ft = map(float, sys.argv[1:])
print('ratio enumerateDir/find: first entry %.2f  in all %.2f' % (ef / ff, et / ft))
print('ratio dirAsync/find:     first entry %.2f  in all %.2f' % (pf / ff, pt / ft))
" "$entry_first" "$entry_total" "$page_first" "$page_total" "$find_first" "$find_total"
