#!/usr/bin/env bash
# Vanteos's element route over 10,000 walls with every section: the add-on in
# korvel-host (each request hops to the host's main thread, reads the walls
# with geometry, placement, attributes, quantities and IFC data and writes the
# JSON) against nginx serving the same bytes. curl, one request after the
# other; prints ms per request, ms per element and the ratio (ours / nginx).
# Usage: bench/compare/vanteos_walls.sh [build dir]   (RUNS=requests per side)
set -euo pipefail

build="${1:-build/bench}"
host="$build/bin/korvel-host"
addon="$build/bin/Vanteos.so"
companion="$build/vanteos-test-addons/KvCompanionTest.so"
runs="${RUNS:-3}"
walls="${WALLS:-10000}"

for need in "$host" "$addon"; do
  if [ ! -e "$need" ]; then echo "vanteos_walls: $need is not built (make bench)"; exit 0; fi
done
for tool in nginx python3 curl; do
  if ! command -v "$tool" >/dev/null; then echo "vanteos_walls: $tool is not installed"; exit 0; fi
done

work="$(mktemp -d)"
pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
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

mkfifo "$work/console"
KV_VANTEOS_FIRST_PORT=$((30000 + RANDOM % 20000)) \
  "$host" --console --no-addons --addon "$work/modules/Vanteos.so" "${extra[@]}" --project "$work/walls.json" \
  <"$work/console" >"$work/host.out" 2>"$work/host.err" &
pids+=("$!")
exec 3>"$work/console"
echo "menu 32500 1" >&3
echo "browser" >&3
address="" token=""
for _ in $(seq 1 300); do
  line="$(grep -m1 -o 'address http[^ ]* token [0-9a-zA-Z]*' "$work/host.out" || true)"
  if [ -n "$line" ]; then
    address="$(echo "$line" | sed -E 's/^address (http:[^ ]+) token .*/\1/')"
    token="$(echo "$line" | sed -E 's/.* token ([0-9a-zA-Z]+)$/\1/')"
    break
  fi
  sleep 0.1
done
if [ -z "$token" ]; then echo "vanteos_walls: the add-on did not start" >&2; cat "$work/host.out" "$work/host.err" >&2; exit 1; fi
route="element/wall?array=1&geometry=1&placement=1&attributes=1&quantities=1&ifc=1"
curl -sS -H "X-Korvel-Access-Token: $token" "${address}${route}" -o "$work/walls-reply.json"
count="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["elements"]))' "$work/walls-reply.json")"
echo "vanteos_walls: $count walls, $(stat -c %s "$work/walls-reply.json") bytes"

port=$((30000 + RANDOM % 20000))
mkdir -p "$work/www" "$work/nginx"
cp "$work/walls-reply.json" "$work/www/walls.json"
cat >"$work/nginx.conf" <<EOF
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events {}
http {
  access_log off;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$port; root $work/www; default_type application/json; }
}
EOF
nginx -c "$work/nginx.conf" -p "$work/nginx" &
pids+=("$!")
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/walls.json" && break; sleep 0.1; done

time_of() { curl -sS -o /dev/null -w '%{time_total}\n' "$@"; }
ours=0 peer=0
for _ in $(seq 1 "$runs"); do
  ours="$(awk -v a="$ours" -v b="$(time_of -H "X-Korvel-Access-Token: $token" "${address}${route}")" 'BEGIN { print a + b }')"
  peer="$(awk -v a="$peer" -v b="$(time_of "http://127.0.0.1:$port/walls.json")" 'BEGIN { print a + b }')"
done
awk -v o="$ours" -v p="$peer" -v n="$runs" -v c="$count" 'BEGIN {
  om = o * 1000 / n; pm = p * 1000 / n;
  printf "ours  %10.1f ms per list, %8.4f ms per element\n", om, om / c;
  printf "nginx %10.1f ms per list, %8.4f ms per element\n", pm, pm / c;
  if (pm > 0) printf "ratio %10.1f\n", om / pm }'
echo quit >&3
