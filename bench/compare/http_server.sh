#!/usr/bin/env bash
# Requests per second and p99 latency of the framework's HTTP server against
# cpp-httplib, both serving the same JSON bytes on 127.0.0.1, measured with
# wrk over keep-alive connections (1, 8 and 64) for a small and a 150 KB
# route. Prints our figures, the peer's, and the ratio (ours / peer).
# Usage: bench/compare/http_server.sh [build dir]   (DURATION=seconds per run)
set -euo pipefail

build="${1:-build/bench}"
ours="$build/bin/http_bench_korvel"
peer="$build/bin/http_bench_peer"
duration="${DURATION:-5}"

for need in "$ours" "$peer"; do
  if [ ! -x "$need" ]; then echo "http_server: $need is not built (make bench)"; exit 0; fi
done
if ! command -v wrk >/dev/null; then echo "http_server: wrk is not installed"; exit 0; fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export KORVEL_ROOT="$work/root"
mkdir -p "$KORVEL_ROOT"

# Starts a server program, waits (bounded) for its "PORT=" line.
start() {
  local name="$1"; shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=("$!")
  for _ in $(seq 1 100); do
    if grep -q '^PORT=' "$work/$name.out"; then
      sed -n 's/^PORT=//p' "$work/$name.out" | head -n1
      return 0
    fi
    sleep 0.1
  done
  echo "http_server: $name did not start" >&2
  cat "$work/$name.err" >&2
  exit 1
}

our_port="$(start ours "$ours" "$((30000 + RANDOM % 20000))")"
peer_port="$(start peer "$peer")"

# wrk's p99 latency in milliseconds.
p99_ms() {
  awk '$1 == "99%" {
         v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
         if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000;
         printf "%.3f", v }' "$1"
}
rps() { awk '/^Requests\/sec:/ { printf "%.0f", $2 }' "$1"; }

run() { # port route connections output
  local threads=$(( $3 < 4 ? $3 : 4 ))
  wrk -t"$threads" -c"$3" -d"${duration}s" --latency "http://127.0.0.1:$1$2" >"$4" 2>&1 || true
}

printf '%-7s %5s | %10s %10s %7s | %10s %10s\n' route conns "ours rps" "peer rps" ratio "ours p99" "peer p99"
for route in /small /large; do
  for conns in 1 8 64; do
    run "$our_port" "$route" "$conns" "$work/ours.txt"
    run "$peer_port" "$route" "$conns" "$work/peer.txt"
    o="$(rps "$work/ours.txt")"; p="$(rps "$work/peer.txt")"
    ratio="$(awk -v o="${o:-0}" -v p="${p:-0}" 'BEGIN { if (p > 0) printf "%.2f", o / p; else print "-" }')"
    printf '%-7s %5s | %10s %10s %7s | %8sms %8sms\n' "$route" "$conns" "${o:--}" "${p:--}" "$ratio" \
      "$(p99_ms "$work/ours.txt")" "$(p99_ms "$work/peer.txt")"
  done
done
