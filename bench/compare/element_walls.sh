#!/usr/bin/env bash
# GET element/wall?array=1 over 10,000 walls: the core test add-on inside
# korvel-host (every request hops to the host's main thread, reads each wall
# through the host and writes the JSON) against cpp-httplib serving the same
# bytes. wrk over keep-alive connections (1 and 8); prints requests per
# second, p99 latency and the ratios (ours / peer).
# Usage: bench/compare/element_walls.sh [build dir]   (DURATION=seconds per run)
set -euo pipefail

build="${1:-build/bench}"
host="$build/bin/korvel-host"
addon="$build/core-test-addons/KvCoreTestAddon.so"
peer="$build/bin/walls_bench_peer"
duration="${DURATION:-5}"

for need in "$host" "$addon" "$peer"; do
  if [ ! -e "$need" ]; then echo "element_walls: $need is not built (make bench)"; exit 0; fi
done
for tool in wrk python3 curl; do
  if ! command -v "$tool" >/dev/null; then echo "element_walls: $tool is not installed"; exit 0; fi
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

mkfifo "$work/console"
KV_CORE_TEST_FIRST_PORT=$((30000 + RANDOM % 20000)) \
  "$host" --console --no-addons --addon "$addon" --project "$work/walls.json" <"$work/console" >"$work/host.out" 2>"$work/host.err" &
pids+=("$!")
exec 3>"$work/console"   # keeps the console open while the runs last
address="" token=""
for _ in $(seq 1 200); do
  line="$(grep -m1 -o 'address http[^ ]* token [0-9a-zA-Z]*' "$work/host.out" || true)"
  if [ -n "$line" ]; then
    address="$(echo "$line" | sed -E 's/^address (http:[^ ]+) token .*/\1/')"
    token="$(echo "$line" | sed -E 's/.* token ([0-9a-zA-Z]+)$/\1/')"
    break
  fi
  sleep 0.1
done
if [ -z "$token" ]; then echo "element_walls: the add-on did not start" >&2; cat "$work/host.out" "$work/host.err" >&2; exit 1; fi
route="element/wall?array=1"
curl -sS -H "X-Korvel-Access-Token: $token" "${address}${route}" -o "$work/reply.json"
python3 -c 'import json,sys; n=len(json.load(open(sys.argv[1]))["elements"]); print("element_walls: %d walls, %d bytes" % (n, __import__("os").path.getsize(sys.argv[1])))' "$work/reply.json"

"$peer" "$work/reply.json" >"$work/peer.out" 2>"$work/peer.err" &
pids+=("$!")
peer_port=""
for _ in $(seq 1 100); do
  peer_port="$(sed -n 's/^PORT=//p' "$work/peer.out" | head -n1)"
  [ -n "$peer_port" ] && break
  sleep 0.1
done
[ -n "$peer_port" ] || { echo "element_walls: the peer did not start" >&2; exit 1; }

p99_ms() {
  awk '$1 == "99%" {
         v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
         if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000;
         printf "%.3f", v }' "$1"
}
rps() { awk '/^Requests\/sec:/ { printf "%.1f", $2 }' "$1"; }

printf '%5s | %10s %10s %7s | %10s %10s %7s\n' conns "ours rps" "peer rps" ratio "ours p99" "peer p99" ratio
for conns in 1 8; do
  threads=$(( conns < 4 ? conns : 4 ))
  wrk -t"$threads" -c"$conns" -d"${duration}s" --timeout 30s --latency -H "X-Korvel-Access-Token: $token" \
    "${address}${route}" >"$work/ours.txt" 2>&1 || true
  wrk -t"$threads" -c"$conns" -d"${duration}s" --timeout 30s --latency "http://127.0.0.1:$peer_port/${route}" \
    >"$work/peer.txt" 2>&1 || true
  o="$(rps "$work/ours.txt")"; p="$(rps "$work/peer.txt")"
  op="$(p99_ms "$work/ours.txt")"; pp="$(p99_ms "$work/peer.txt")"
  r1="$(awk -v o="${o:-0}" -v p="${p:-0}" 'BEGIN { if (p > 0) printf "%.3f", o / p; else print "-" }')"
  r2="$(awk -v o="${op:-0}" -v p="${pp:-0}" 'BEGIN { if (p > 0) printf "%.1f", o / p; else print "-" }')"
  printf '%5s | %10s %10s %7s | %8sms %8sms %7s\n' "$conns" "${o:--}" "${p:--}" "$r1" "${op:--}" "${pp:--}" "$r2"
done
echo quit >&3
