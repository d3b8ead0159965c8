#!/usr/bin/env bash
# Requests per second of a route whose flat C callback completes its id at
# once, against a plain C++ handler of the same bytes on the same server,
# measured with wrk on 127.0.0.1 (keep-alive, 1, 8 and 64 connections, the
# routes taking turns over several rounds; medians and their ratio), then the
# main thread's wake-up latency for a completion from another thread.
# Usage: bench/compare/flatc_callbacks.sh [build dir]
#   DURATION=seconds per run (2), ROUNDS=rounds (3), CONNS="1 8 64", WAKES=500
set -euo pipefail

build="${1:-build/bench}"
ours="$build/bin/flatc_bench_korvel"
duration="${DURATION:-2}"
rounds="${ROUNDS:-3}"
conns_list="${CONNS:-1 8 64}"

if [ ! -x "$ours" ]; then echo "flatc_callbacks: $ours is not built (make bench)"; exit 0; fi
for need in wrk python3; do
  if ! command -v "$need" >/dev/null; then echo "flatc_callbacks: $need is not installed"; exit 0; fi
done

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export KORVEL_ROOT="$work/root"
mkdir -p "$KORVEL_ROOT"

first="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
PORT="$first" "$ours" serve >"$work/serve.out" 2>"$work/serve.err" &
pid=$!
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^PORT=//p' "$work/serve.out" 2>/dev/null || true)"
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ] || [ "$port" = "-1" ]; then echo "flatc_callbacks: the server did not start"; exit 1; fi

rps() {
  wrk -t "$(( $2 < 4 ? $2 : 4 ))" -c "$2" -d "${duration}s" "http://127.0.0.1:$port/$1" 2>/dev/null |
    sed -n 's/^Requests\/sec: *//p'
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

rps plain 8 >/dev/null  # warm-up
printf '%-6s %14s %14s %8s\n' conns "plain req/s" "callback req/s" ratio
for conns in $conns_list; do
  : >"$work/plain" ; : >"$work/callback"
  for round in $(seq 1 "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then order="plain callback"; else order="callback plain"; fi
    for route in $order; do rps "$route" "$conns" >>"$work/$route"; done
  done
  p="$(median <"$work/plain")"; c="$(median <"$work/callback")"
  printf '%-6s %14s %14s %8s\n' "$conns" "$p" "$c" "$(python3 -c "print('%.2f' % ($c / $p))")"
done
"$ours" wake "${WAKES:-500}"
