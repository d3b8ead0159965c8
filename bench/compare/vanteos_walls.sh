#!/usr/bin/env bash
# Vanteos's element route over 10,000 walls with every section: the add-on in
# korvel-host (each request hops to the host's main thread, reads the walls
# with geometry, placement, attributes, quantities and IFC data and writes the
# JSON) against nginx serving the same bytes. curl, one request after the
# other; prints ms per request, ms per element and the ratio (ours / nginx).
# Then READS walls read by id, one after the other, against nginx serving
# each reply as a file: ms per element and the ratio. Every request of ours
# carries a query value of its own ("fresh", which the route ignores), so
# each answer is built for its request. The rows are informative: most of
# the time goes to the stand-in host's reads.
# Usage: bench/compare/vanteos_walls.sh [build dir]   (RUNS=requests per side, WALLS, READS)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
host="$build/bin/korvel-host"
addon="$build/bin/Vanteos.so"
runs="${RUNS:-3}"
walls="${WALLS:-10000}"
reads="${READS:-200}"

kv_init vanteos_walls
kv_need_built "$host" "$addon"
kv_need_tools python3 curl
kv_need_nginx
export KORVEL_ROOT="$work/root" KORVEL_PLATFORM=scripted
mkdir -p "$KORVEL_ROOT"

kv_wall_project "$build" "$walls" "$work/walls.json"

kv_start_vanteos "$build" "$work/walls.json"
route="element/wall?array=1&geometry=1&placement=1&attributes=1&quantities=1&ifc=1"
curl -sSf -H "X-Korvel-Access-Token: $token" "${address}${route}" -o "$work/walls-reply.json"
count="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["elements"]))' "$work/walls-reply.json")"
echo "vanteos_walls: $count walls, $(stat -c %s "$work/walls-reply.json") bytes"

mkdir -p "$work/www"
cp "$work/walls-reply.json" "$work/www/walls.json"
kv_start_nginx "$work/www" walls.json 1 64 "default_type application/json;"

ours=0 peer=0
for run in $(seq 1 "$runs"); do
  o="$(kv_curl_seconds -H "X-Korvel-Access-Token: $token" "${address}${route}&fresh=$run")"
  p="$(kv_curl_seconds "http://127.0.0.1:$nginx_port/walls.json")"
  ours="$(awk -v a="$ours" -v b="$o" 'BEGIN { print a + b }')"
  peer="$(awk -v a="$peer" -v b="$p" 'BEGIN { print a + b }')"
done
awk -v o="$ours" -v p="$peer" -v n="$runs" -v c="$count" 'BEGIN {
  om = o * 1000 / n; pm = p * 1000 / n;
  printf "ours  %10.1f ms per list, %8.4f ms per element\n", om, om / c;
  printf "nginx %10.1f ms per list, %8.4f ms per element\n", pm, pm / c;
  if (pm > 0) printf "ratio %10.1f\n", om / pm }'
read -r om pm < <(awk -v o="$ours" -v p="$peer" -v n="$runs" 'BEGIN { printf "%.1f %.1f\n", o * 1000 / n, p * 1000 / n }')
kv_info "GET element/wall, $count walls with every section, built per request (ms)" \
  "$om ms, $(awk -v m="$om" -v c="$count" 'BEGIN { printf "%.1f", m * 1000 / c }') us per wall" \
  "nginx $pm ms" "$(kv_ratio "$om" "$pm" %.1f)" "mostly the stand-in host"

# Reads by id: READS walls spread over the project, each with every section,
# one curl over one connection; nginx serves each reply as a file.
# A read by id adds attributes and user data unless told otherwise: the list
# reads no user data (nor can any be read when the companion is not loaded).
sections="${route#*\?}"
sections="${sections#array=1&}&user_data=0"
python3 - "$walls" "$reads" "$work/ids.txt" <<'PY'
import sys, uuid
walls, want = int(sys.argv[1]), int(sys.argv[2])
step = max(1, walls // want)
ids = [str(uuid.UUID(int=i + 1)).upper() for i in range(0, walls, step)][:want]
open(sys.argv[3], "w").write("\n".join(ids) + "\n")
PY
mkdir -p "$work/www/wall"
: >"$work/fetch.curl"; : >"$work/nginx.curl"
while read -r id; do
  printf 'url = "%s"\noutput = "%s"\n' "${address}element/wall/$id?$sections" "$work/www/wall/$id" >>"$work/fetch.curl"
  printf 'url = "%s"\noutput = "/dev/null"\n' "http://127.0.0.1:$nginx_port/wall/$id" >>"$work/nginx.curl"
done <"$work/ids.txt"
n="$(wc -l <"$work/ids.txt")"
kv_curl_config_seconds "$work/fetch.curl" -H "X-Korvel-Access-Token: $token" >/dev/null
: >"$work/reads-ours.txt"; : >"$work/reads-nginx.txt"
read_round=0
read_side() {
  if [ "$1" = ours ]; then
    # URLs of this round's own: none was asked before.
    read_round=$((read_round + 1))
    sed "s|^url = \"\(.*\)\"\$|url = \"\1\&fresh=$read_round\"|; s|^output = .*|output = \"/dev/null\"|" \
      "$work/fetch.curl" >"$work/ours.curl"
    kv_curl_config_seconds "$work/ours.curl" -H "X-Korvel-Access-Token: $token" >>"$work/reads-ours.txt"
  else kv_curl_config_seconds "$work/nginx.curl" >>"$work/reads-nginx.txt"; fi
}
kv_alternate "$runs" read_side ours nginx
o="$(kv_median <"$work/reads-ours.txt")"; p="$(kv_median <"$work/reads-nginx.txt")"
awk -v o="$o" -v p="$p" -v n="$n" 'BEGIN {
  printf "reads by id of %d walls, one connection (medians of the runs):\n", n;
  printf "ours  %10.3f ms per element\n", o * 1000 / n;
  printf "nginx %10.3f ms per element\n", p * 1000 / n;
  if (p > 0) printf "ratio %10.1f\n", o / p }'
kv_info "GET element/wall/<id>, $n walls with every section, each built per request (ms per wall)" \
  "$(awk -v o="$o" -v n="$n" 'BEGIN { printf "%.3f", o * 1000 / n }') ms" \
  "nginx $(awk -v p="$p" -v n="$n" 'BEGIN { printf "%.3f", p * 1000 / n }') ms" "$(kv_ratio "$o" "$p" %.1f)" \
  "mostly the stand-in host"
kv_quit_host
