#!/usr/bin/env bash
# Re-importing a catalogue of attributes (fills, surface materials, building
# materials, composites; a quarter each) through the import's attribute
# creator into the stand-in host, against its first import. No outside peer:
# the same program at each size (1,000 and 10,000 by default), each run in a
# fresh process, the best of RUNS; the per-attribute cost at each size
# against that at the first shows whether a phase grows linearly (1.0) or
# worse. A run that passes the time limit is stopped; the kinds it finished
# are still shown. Times are the processor time of the process (the machine
# may be busy); the wall clock is shown beside the phases.
# usage: attribute_import_compare.sh BUILD_DIR   (a build with -DKORVEL_BUILD_BENCH=ON)
# KORVEL_BENCH_SIZES ("1000 10000"), KORVEL_BENCH_RUNS (3), KORVEL_BENCH_TIMEOUT (300 s per run).
set -euo pipefail
build=${1:?build folder}
ours="$build/bench/compare/attribute_import_bench_korvel"
[ -x "$ours" ] || ours="$build/bin/attribute_import_bench_korvel"
sizes=${KORVEL_BENCH_SIZES:-1000 10000}
runs=${KORVEL_BENCH_RUNS:-3}
limit=${KORVEL_BENCH_TIMEOUT:-300}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for n in $sizes; do
  for run in $(seq "$runs"); do
    status=0
    timeout "$limit" "$ours" "$n" | sed "s/^/$n $run /" >>"$out" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "$n $run stopped $status" >>"$out"
      break # a longer run of this size would be stopped as well
    fi
  done
done
PYTHONPATH="$(dirname "$0")/lib${PYTHONPATH:+:$PYTHONPATH}" python3 - "$out" "$limit" $sizes <<'PY'
import sys
from kvbench import info
limit, sizes = sys.argv[2], [int(x) for x in sys.argv[3:]]
kinds = ('fills', 'materials', 'building_materials', 'composites')
phases = (('first', 'first import'), ('again', 're-import'))
runs = {}
for line in open(sys.argv[1]):
    r = line.split()
    if len(r) < 3:
        continue
    run = runs.setdefault((int(r[0]), r[1]), {'kinds': {}, 'phases': {}, 'stopped': False})
    if r[2] == 'read':
        run['read'] = float(r[3])
    elif r[2] == 'kind':
        # Processor time per attribute in us (the wall clock when it is missing).
        run['kinds'][(r[3], r[4])] = float(r[7] if len(r) > 7 else r[5]) / int(r[6]) * 1e3
    elif r[2] == 'stopped':
        run['stopped'] = True
    else:
        # [processor ms, peak KB, heap KB, ok, reused, other, wall ms]
        v = [float(x) for x in r[3:]]
        run['phases'][r[2]] = [v[6] if len(v) > 6 else v[0]] + v[1:6] + [v[0]]


def best(n):
    """Per size: the lowest time of each kind and phase over its runs."""
    b = {'kinds': {}, 'phases': {}, 'stopped': False, 'read': None}
    for (size, _), run in runs.items():
        if size != n:
            continue
        b['stopped'] |= run['stopped']
        if 'read' in run:
            b['read'] = min(b['read'] or run['read'], run['read'])
        for k, v in run['kinds'].items():
            b['kinds'][k] = min(b['kinds'].get(k, v), v)
        for k, v in run['phases'].items():
            if k not in b['phases'] or v[0] < b['phases'][k][0]:
                b['phases'][k] = v
    return b


table = {n: best(n) for n in sizes}
for n in sizes:
    b = table[n]
    print('== %d attributes%s' % (n, '' if b['read'] is None else ' (catalogue read %.1f ms)' % b['read']))
    for phase, label in phases:
        p = b['phases'].get(phase)
        per_kind = ', '.join('%s %.1f' % (k, b['kinds'][(phase, k)]) for k in kinds if (phase, k) in b['kinds'])
        if p:
            ms, peak, heap, ok, reused, other, wall = p[:7]
            print('  %-13s %10.1f ms %9.2f us/attr (wall %.1f ms)  peak +%7.0f KB (%5.2f KB/attr)  heap kept +%7.0f KB  '
                  'answered 0: %d, exists: %d, other: %d'
                  % (label, ms, ms * 1e3 / n, wall, peak, peak / n, heap, ok, reused, other))
        else:
            print('  %-13s not finished within %s s' % (label, limit))
        if per_kind:
            print('                us/attr by kind: ' + per_kind)
    f, a = b['phases'].get('first'), b['phases'].get('again')
    if f and a:
        print('  ratio re-import/first: time %.2f  peak memory %.2f' % (a[0] / f[0], a[1] / f[1] if f[1] else 0))
base = sizes[0]
for n in sizes[1:]:
    print('== growth of the per-attribute cost, %d against %d (1.0 is linear)' % (n, base))
    for phase, label in phases:
        s, l = table[base], table[n]
        parts = []
        if phase in s['phases'] and phase in l['phases']:
            sp, lp = s['phases'][phase], l['phases'][phase]
            parts.append('time %.2f' % ((lp[0] / n) / (sp[0] / base)))
            if sp[1] > 0:
                parts.append('peak memory %.2f' % ((lp[1] / n) / (sp[1] / base)))
        for k in kinds:
            if (phase, k) in s['kinds'] and (phase, k) in l['kinds']:
                parts.append('%s %.2f' % (k, l['kinds'][(phase, k)] / s['kinds'][(phase, k)]))
            elif (phase, k) in s['kinds']:
                parts.append('%s unfinished' % k)
        print('  %-13s %s' % (label, ', '.join(parts)))
        if n == sizes[-1]:
            if phase in s['phases'] and phase in l['phases']:
                # Informative: the growth is the stand-in host's own (its
                # favourites are found by a scan of them all).
                info('attribute import (%s), cost per attribute at %d / %d' % (label, n, base),
                     '%.1f us at %d' % (lp[0] * 1e3 / n, n), '%.1f us at %d' % (sp[0] * 1e3 / base, base),
                     '%.2f' % ((lp[0] / n) / (sp[0] / base)), 'linear is 1.0; mostly the stand-in host')
            else:
                info('attribute import (%s), cost per attribute at %d / %d' % (label, n, base),
                     'not finished within %s s' % limit, '-', '-', 'mostly the stand-in host')
PY
