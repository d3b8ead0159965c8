#!/usr/bin/env bash
# The terrain triangulation (mesh_triangulate: load a map file, triangulate)
# against qdelaunay "Qt i" (qhull) on the same points, scipy.spatial.Delaunay
# as a second column. 100,000 and 1,000,000 uniform points; prints wall time
# and peak memory of each and the ratios (ours / qdelaunay). qdelaunay and
# scipy are given the scaled integer coordinates our triangulation works on.
# Usage: bench/compare/mesh_compare.sh [build dir]   (SIZES="100000 1000000")
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
ours="$build/bin/mesh_triangulate"
sizes="${SIZES:-100000 1000000}"
rounds="${ROUNDS:-3}"
py=/usr/bin/python3
[ -x "$py" ] || py=python3

kv_init mesh_compare
kv_need_built "$ours"
kv_need_tools qdelaunay /usr/bin/time

printf "%-9s %-10s %10s %12s %10s %12s %10s %12s %8s %8s\n" points triangles \
  ours_s ours_MB qhull_s qhull_MB scipy_s scipy_MB t_ratio m_ratio
for n in $sizes; do
  "$py" - "$n" "$work/map.txt" <<'PY'
import random, sys
n = int(sys.argv[1]); random.seed(n)
with open(sys.argv[2], "w") as m:
    for _ in range(n):
        m.write("%.6f,%.6f,%.3f\n" % (random.uniform(0, 5000), random.uniform(0, 5000), random.uniform(200, 300)))
PY
  # qhull gets the points exactly as ours scales them
  "$py" - "$work/map.txt" "$work/qhull.txt" <<'PY'
import math, struct, sys
def f32(v): return struct.unpack("f", struct.pack("f", v))[0]
pts = []
for line in open(sys.argv[1]):
    x, y, _ = line.split(",")
    pts.append((math.floor(f32(f32(float(x)) * 10000.0) + 0.5), math.floor(f32(f32(float(y)) * 10000.0) + 0.5)))
with open(sys.argv[2], "w") as q:
    q.write("2\n%d\n" % len(pts))
    q.write("".join("%d %d\n" % p for p in pts))
PY
  mesh_round() {
    case "$1" in
      ours) kv_measure ours "$ours" "$work/map.txt" ;;
      qhull) kv_measure qhull qdelaunay Qt i TI "$work/qhull.txt" ;;
    esac >>"$work/mesh-$1.txt"
  }
  mesh_round ours; mesh_round qhull; : >"$work/mesh-ours.txt"; : >"$work/mesh-qhull.txt"
  kv_alternate "$rounds" mesh_round ours qhull
  ot="$(cut -d' ' -f1 "$work/mesh-ours.txt" | kv_median)"; om="$(cut -d' ' -f2 "$work/mesh-ours.txt" | sort -n | tail -1)"
  qt="$(cut -d' ' -f1 "$work/mesh-qhull.txt" | kv_median)"; qm="$(cut -d' ' -f2 "$work/mesh-qhull.txt" | sort -n | tail -1)"
  count="$(head -1 "$work/ours.out")"
  qcount="$(head -1 "$work/qhull.out")"
  if [ "$count" != "$qcount" ]; then echo "mesh_compare: $n points: $count triangles against qdelaunay's $qcount" >&2; exit 1; fi
  kv_summary "terrain triangulation, $n points, triangles printed (time)" "$ot s" "qdelaunay $qt s" "$(kv_ratio "$ot" "$qt")" "<= 1"
  st="-"; sm="-"
  if "$py" -c "import scipy.spatial" 2>/dev/null; then
    # scipy's column is the Delaunay call alone (reading the text is not timed)
    read -r _ sm < <(kv_measure scipy "$py" -c "
import numpy, sys, time
from scipy.spatial import Delaunay
a = numpy.loadtxt(sys.argv[1], skiprows=2)
t = time.perf_counter(); d = Delaunay(a); print('%.2f %d' % (time.perf_counter() - t, len(d.simplices)))" "$work/qhull.txt")
    st="$(cut -d' ' -f1 "$work/scipy.out")"
    sm="$(awk -v k="$sm" 'BEGIN{printf "%.1f", k/1024}')"
  fi
  awk -v n="$n" -v c="$count" -v ot="$ot" -v om="$om" -v qt="$qt" -v qm="$qm" -v st="$st" -v sm="$sm" 'BEGIN {
    printf "%-9d %-10d %10.2f %12.1f %10.2f %12.1f %10s %12s %8.2f %8.2f\n",
      n, c, ot, om/1024, qt, qm/1024, st, sm, (qt > 0 ? ot/qt : 0), (qm > 0 ? om/qm : 0) }'
done
