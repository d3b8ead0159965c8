#!/usr/bin/env bash
# Re-importing a catalogue of attributes (fills, surface materials, building
# materials, composites; a quarter each) through the import's attribute
# creator into the stand-in host, against its first import. No outside peer:
# the same program at 1,000 and 10,000 attributes, each size in a fresh
# process, the best of RUNS; the ratio of the per-attribute cost at 10,000 to
# that at 1,000 shows whether a phase grows linearly (1.0) or worse.
# usage: attribute_import_compare.sh BUILD_DIR   (a build with -DKORVEL_BUILD_BENCH=ON)
# Sizes: KORVEL_BENCH_SMALL (1000), KORVEL_BENCH_LARGE (10000); runs: KORVEL_BENCH_RUNS (3).
set -euo pipefail
build=${1:?build folder}
ours="$build/bench/compare/attribute_import_bench_korvel"
[ -x "$ours" ] || ours="$build/bin/attribute_import_bench_korvel"
small=${KORVEL_BENCH_SMALL:-1000}
large=${KORVEL_BENCH_LARGE:-10000}
runs=${KORVEL_BENCH_RUNS:-3}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for n in "$small" "$large"; do
  for _ in $(seq "$runs"); do
    "$ours" "$n" | sed "s/^/$n /" >>"$out"
  done
done
python3 - "$out" "$small" "$large" <<'PY'
import sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
small, large = int(sys.argv[2]), int(sys.argv[3])
best = {}
for r in rows:
    n, phase = int(r[0]), r[1]
    if phase == 'read':
        key = (n, phase)
        best[key] = min(best.get(key, [float('inf')]), [float(r[2])])
        continue
    values = [float(x) for x in r[2:]]
    key = (n, phase)
    if key not in best or values[0] < best[key][0]:
        best[key] = values
kinds = ('fills', 'materials', 'building materials', 'composites')
for n in (small, large):
    print('== %d attributes (catalogue read %.1f ms)' % (n, best[(n, 'read')][0]))
    for phase, label in (('first', 'first import'), ('again', 're-import')):
        ms, peak, heap, ok, reused, other = best[(n, phase)][:6]
        per_kind = best[(n, phase)][6:]
        print('  %-13s %9.1f ms  %7.2f us/attr  peak +%6.0f KB (%5.2f KB/attr)  heap kept +%6.0f KB  '
              'made %d, reused %d, other %d' % (label, ms, ms * 1e3 / n, peak, peak / n, heap, ok, reused, other))
        print('                per kind (us/attr): ' +
              ', '.join('%s %.1f' % (k, t * 1e3 / (n / 4)) for k, t in zip(kinds, per_kind)))
    first, again = best[(n, 'first')], best[(n, 'again')]
    print('  ratio re-import/first: time %.2f  peak memory %.2f' % (again[0] / first[0], again[1] / first[1] if first[1] else 0))
print('== growth of the per-attribute cost, %d against %d (1.0 is linear)' % (large, small))
for phase, label in (('first', 'first import'), ('again', 're-import')):
    s, l = best[(small, phase)], best[(large, phase)]
    kinds_growth = ', '.join('%s %.2f' % (k, (lt / large) / (st / small)) for k, st, lt in zip(kinds, s[6:], l[6:]))
    print('  %-13s time %.2f  peak memory %.2f   (%s)' %
          (label, (l[0] / large) / (s[0] / small), (l[1] / large) / (s[1] / small) if s[1] > 0 else 0, kinds_growth))
PY
