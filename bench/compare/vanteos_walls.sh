#!/usr/bin/env bash
# Vanteos's element route over 10,000 walls with every section: the add-on in
# korvel-host (each request hops to the host's main thread, reads the walls
# with geometry, placement, attributes, quantities and IFC data and writes the
# JSON) against nginx serving the same bytes. curl, one request after the
# other; prints ms per request, ms per element and the ratio (ours / nginx).
# Usage: bench/compare/vanteos_walls.sh [build dir]   (RUNS=requests per side)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
host="$build/bin/korvel-host"
addon="$build/bin/Vanteos.so"
companion="$build/vanteos-test-addons/KvCompanionTest.so"
runs="${RUNS:-3}"
walls="${WALLS:-10000}"

kv_init vanteos_walls
kv_need_built "$host" "$addon"
kv_need_tools python3 curl
kv_need_nginx
export KORVEL_ROOT="$work/root" KORVEL_PLATFORM=scripted
mkdir -p "$KORVEL_ROOT"

python3 - "$build/bin/samples/sample-house.json" "$work/walls.json" "$walls" <<'PY'
import json, sys, uuid
project = json.load(open(sys.argv[1]))
walls = []
for i in range(int(sys.argv[3])):
    x, y = (i % 100) * 2.0, (i // 100) * 2.0
    walls.append({"type": "wall", "guid": str(uuid.UUID(int=i + 1)).upper(), "layer": 2, "story": 0,
                  "flags": 0, "group": "", "renovation": 0,
                  "fields": {"name": "Wall %d" % i, "begin": [x, y], "end": [x + 1.5, y], "height": 3.0,
                             "composite": 1, "structure": 1, "thickness": 0.3, "bottom": 0.0, "offset": 0.0}})
project["elements"] = walls
json.dump(project, open(sys.argv[2], "w"))
PY

# The browser host program stand-in that the menu command starts.
mkdir -p "$work/modules"
cp "$addon" "$build/bin/Vanteos.kvres" "$build/bin/vanteos_loc.db" "$work/modules/"
cp "$(dirname "$0")/../../korvel_common/tests/Addon/peers/korvel_tools_double.py" "$work/modules/Korvel Tools.exe"
chmod 755 "$work/modules/Korvel Tools.exe"
extra=()
[ -e "$companion" ] && extra=(--addon "$companion")

kv_start_host env KV_VANTEOS_FIRST_PORT="$(kv_free_port)" \
  "$host" --console --no-addons --addon "$work/modules/Vanteos.so" "${extra[@]}" --project "$work/walls.json"
kv_say "menu 32500 1"
kv_say browser
kv_wait_token
route="element/wall?array=1&geometry=1&placement=1&attributes=1&quantities=1&ifc=1"
curl -sS -H "X-Korvel-Access-Token: $token" "${address}${route}" -o "$work/walls-reply.json"
count="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["elements"]))' "$work/walls-reply.json")"
echo "vanteos_walls: $count walls, $(stat -c %s "$work/walls-reply.json") bytes"

mkdir -p "$work/www"
cp "$work/walls-reply.json" "$work/www/walls.json"
kv_start_nginx "$work/www" walls.json 1 64 "default_type application/json;"

ours=0 peer=0
for _ in $(seq 1 "$runs"); do
  o="$(kv_curl_seconds -H "X-Korvel-Access-Token: $token" "${address}${route}")"
  p="$(kv_curl_seconds "http://127.0.0.1:$nginx_port/walls.json")"
  ours="$(awk -v a="$ours" -v b="$o" 'BEGIN { print a + b }')"
  peer="$(awk -v a="$peer" -v b="$p" 'BEGIN { print a + b }')"
done
awk -v o="$ours" -v p="$peer" -v n="$runs" -v c="$count" 'BEGIN {
  om = o * 1000 / n; pm = p * 1000 / n;
  printf "ours  %10.1f ms per list, %8.4f ms per element\n", om, om / c;
  printf "nginx %10.1f ms per list, %8.4f ms per element\n", pm, pm / c;
  if (pm > 0) printf "ratio %10.1f\n", om / pm }'
kv_quit_host
