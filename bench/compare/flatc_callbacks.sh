#!/usr/bin/env bash
# Requests per second of a route whose flat C callback completes its id at
# once, against a plain C++ handler of the same bytes on the same server,
# measured with wrk on 127.0.0.1 (keep-alive, 1, 8 and 64 connections, the
# routes taking turns over several rounds; medians and their ratio), then the
# main thread's wake-up latency for a completion from another thread.
# Usage: bench/compare/flatc_callbacks.sh [build dir]
#   DURATION=seconds per run (2), ROUNDS=rounds (3), CONNS="1 8 64", WAKES=500
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
ours="$build/bin/flatc_bench_korvel"
duration="${DURATION:-2}"
rounds="${ROUNDS:-3}"
conns_list="${CONNS:-1 8 64}"

kv_init flatc_callbacks
kv_need_built "$ours"
kv_need_tools wrk python3
export KORVEL_ROOT="$work/root"
mkdir -p "$KORVEL_ROOT"

PORT="$(kv_free_port)" kv_start_server serve "$ours" serve
port="$port_serve"
if [ "$port" = "-1" ]; then echo "flatc_callbacks: the server did not start"; exit 1; fi

rps() {
  wrk -t "$(kv_wrk_threads "$2")" -c "$2" -d "${duration}s" "http://127.0.0.1:$port/$1" 2>/dev/null |
    sed -n 's/^Requests\/sec: *//p'
}
rps_of() { rps "$1" "$conns" >>"$work/$1"; }

rps plain 8 >/dev/null  # warm-up
printf '%-6s %14s %14s %8s\n' conns "plain req/s" "callback req/s" ratio
for conns in $conns_list; do
  : >"$work/plain" ; : >"$work/callback"
  kv_alternate "$rounds" rps_of plain callback
  p="$(kv_median <"$work/plain")"; c="$(kv_median <"$work/callback")"
  printf '%-6s %14s %14s %8s\n' "$conns" "$p" "$c" "$(python3 -c "print('%.2f' % ($c / $p))")"
done
"$ours" wake "${WAKES:-500}"
