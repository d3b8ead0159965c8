#!/usr/bin/env bash
# Reading a generated cadastre file of about 200 MB (1M points, 300k parcels)
# and writing its map (vfk_bench_korvel) against GDAL's VFK driver converting
# it to GeoJSON (ogr2ogr, parcel boundaries), with wc -l as the floor.
# Whole-process time and peak memory (GNU time), MB/s, ratios.
# Usage: bench/compare/vfk_compare.sh [build dir]   (POINTS=, PARCELS= to resize)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build/bench}"
points="${POINTS:-1000000}"
parcels="${PARCELS:-300000}"
ours="$build/bin/vfk_bench_korvel"
kv_init vfk_compare
kv_need_built "$ours"
kv_need_tools python3 /usr/bin/time
big="$build/vfk-bench-${points}-${parcels}.vfk"
if [ ! -f "$big" ]; then
  python3 "$here/vfk_generate.py" "$big.part" "$points" "$parcels"
  mv "$big.part" "$big"
fi
bytes="$(stat -c %s "$big")"

declare -A secs kb
for name in wc ours ogr2ogr; do
  case "$name" in
    wc) read -r s k < <(kv_measure wc wc -l "$big") ;;
    ours) read -r s k < <(kv_measure ours "$ours" "$big" "$work/map.svg") ;;
    ogr2ogr) if command -v ogr2ogr >/dev/null; then
               read -r s k < <(OGR_VFK_DB_NAME="$work/cache.db" kv_measure ogr2ogr ogr2ogr -f GeoJSON "$work/hp.json" "$big" HP)
             else s=0; k=0; fi ;;
  esac
  secs[$name]="$s"; kb[$name]="$k"
done

echo "read, finish and write of a cadastre file of $bytes bytes"
for name in wc ours ogr2ogr; do
  python3 -c "import sys; n,b,s,k=sys.argv[1],float(sys.argv[2]),float(sys.argv[3]),sys.argv[4]; print('  %-8s %s' % (n, 'n/a' if k == '0' else '%8.2f s %8.1f MB/s %10s KB peak' % (s, b/1e6/max(s, 0.01), k)))" \
    "$name" "$bytes" "${secs[$name]}" "${kb[$name]}"
  [ "$name" = ours ] && [ -s "$work/ours.err" ] && sed 's/^/             /' "$work/ours.err" | head -1
done
[ "${kb[ours]}" != 0 ] || { echo "vfk_compare: our read failed" >&2; exit 1; }
if [ "${kb[ogr2ogr]}" != 0 ]; then
  kv_summary "cadastre VFK read, $((bytes / 1000000)) MB (time)" "${secs[ours]} s" "ogr2ogr ${secs[ogr2ogr]} s" \
    "$(kv_ratio "${secs[ours]}" "${secs[ogr2ogr]}")" "<= 1"
else
  kv_skip "cadastre VFK read" "ogr2ogr is not installed (gdal-bin) or failed"
fi
for rival in wc ogr2ogr; do
  python3 -c "import sys; r,o,t,ok,tk=sys.argv[1],*map(float,sys.argv[2:]); print('  ratio (ours / %s): time %s, peak memory %s' % (r, '%.2f' % (o/max(t, 0.01)) if tk else 'n/a', '%.2f' % (ok/tk) if tk else 'n/a'))" \
    "$rival" "${secs[ours]}" "${secs[$rival]}" "${kb[ours]}" "${kb[$rival]}"
done
