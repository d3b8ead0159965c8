#!/usr/bin/env bash
# GET element/wall?array=1 over 10,000 walls: the core test add-on inside
# korvel-host (every request hops to the host's main thread, reads each wall
# through the host and writes the JSON) against cpp-httplib serving the same
# bytes. wrk over keep-alive connections (1 and 8); prints requests per
# second, p99 latency and the ratios (ours / peer).
# Usage: bench/compare/element_walls.sh [build dir]   (DURATION=seconds per run)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
host="$build/bin/korvel-host"
addon="$build/core-test-addons/KvCoreTestAddon.so"
peer="$build/bin/walls_bench_peer"
duration="${DURATION:-5}"

kv_init element_walls
kv_need_built "$host" "$addon" "$peer"
kv_need_tools wrk python3 curl
export KORVEL_ROOT="$work/root" KORVEL_PLATFORM=scripted
mkdir -p "$KORVEL_ROOT"

# The sample house with 10,000 walls in place of its elements.
python3 - "$build/bin/samples/sample-house.json" "$work/walls.json" <<'PY'
import json, sys, uuid
project = json.load(open(sys.argv[1]))
walls = []
for i in range(10000):
    x, y = (i % 100) * 2.0, (i // 100) * 2.0
    walls.append({"type": "wall", "guid": str(uuid.UUID(int=i + 1)).upper(), "layer": 2, "story": 0,
                  "flags": 0, "group": "", "renovation": 0,
                  "fields": {"name": "Wall %d" % i, "begin": [x, y], "end": [x + 1.5, y], "height": 3.0,
                             "composite": 1, "thickness": 0.3, "bottom": 0.0, "offset": 0.0,
                             "top_offset": 0.0, "wall_type": 0, "mirrored": False,
                             "contour_pen": 3, "contour_line": 1}})
project["elements"] = walls
json.dump(project, open(sys.argv[2], "w"))
PY

kv_start_host env KV_CORE_TEST_FIRST_PORT="$(kv_free_port)" \
  "$host" --console --no-addons --addon "$addon" --project "$work/walls.json"
kv_wait_token
route="element/wall?array=1"
curl -sS -H "X-Korvel-Access-Token: $token" "${address}${route}" -o "$work/reply.json"
python3 -c 'import json,sys; n=len(json.load(open(sys.argv[1]))["elements"]); print("element_walls: %d walls, %d bytes" % (n, __import__("os").path.getsize(sys.argv[1])))' "$work/reply.json"

kv_start_server peer "$peer" "$work/reply.json"
wrk_measure="GET element/wall, 10,000 walls" wrk_goal=">= 0.1" \
  kv_wrk_versus peer "${address}${route}" "http://127.0.0.1:$port_peer/${route}" "$duration" "1 8" \
  "X-Korvel-Access-Token: $token"
kv_quit_host
