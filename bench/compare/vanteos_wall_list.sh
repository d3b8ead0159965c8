#!/usr/bin/env bash
# The cost per wall of Vanteos's wall list (GET element/wall?array=1) as the
# project grows: 1,000, 10,000 and 100,000 walls, the add-on in korvel-host
# (each request hops to the host's main thread, reads every wall through the
# host and writes the JSON) against nginx serving the same bytes. curl, one
# request after the other; prints ms per list, microseconds per wall and the
# ratio (ours / nginx), for a list read again over an unchanged project and
# for one read after a change (a wall written through the route before each
# read, untimed). Each list is built for its request: the reads over the
# unchanged project carry a query value of their own ("fresh", which the
# route ignores). The rows are informative (the time goes to the stand-in
# host's record reads and the add-on's work); a flat cost per wall is what to
# look for.
# Usage: bench/compare/vanteos_wall_list.sh [build dir]   (RUNS=requests per side, SIZES)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
runs="${RUNS:-3}"
sizes="${SIZES:-1000 10000 100000}"

kv_init vanteos_wall_list
kv_need_built "$build/bin/korvel-host" "$build/bin/Vanteos.so"
kv_need_tools python3 curl
kv_need_nginx
export KV_COMPANION=0

one_size() {
  local walls="$1"
  work="$work/$walls"
  kv_pids=()
  mkdir -p "$work"
  trap kv_cleanup EXIT
  export KORVEL_ROOT="$work/root" KORVEL_PLATFORM=scripted
  mkdir -p "$KORVEL_ROOT"
  kv_wall_project "$build" "$walls" "$work/walls.json"
  kv_start_vanteos "$build" "$work/walls.json"
  local route="element/wall?array=1"
  # The first answer also warms the host's records.
  curl -sSf -H "X-Korvel-Access-Token: $token" "${address}${route}" -o "$work/reply.json"
  mkdir -p "$work/www"
  cp "$work/reply.json" "$work/www/walls.json"
  kv_start_nginx "$work/www" walls.json 1 64 "default_type application/json;"
  : >"$work/ours.txt"; : >"$work/fresh.txt"; : >"$work/nginx.txt"
  local wall height=3
  wall="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["elements"][0]["header"]["id"])' "$work/reply.json")"
  local read=0
  side() {
    if [ "$1" = ours ]; then
      read=$((read + 1))
      kv_curl_seconds -H "X-Korvel-Access-Token: $token" "${address}${route}&fresh=$read" >>"$work/ours.txt"
    elif [ "$1" = fresh ]; then
      height=$((7 - height)) # 3 and 4 in turn: every write changes the wall
      curl -sSf -o /dev/null -H "X-Korvel-Access-Token: $token" \
        --data-binary "{\"header\":{\"type\":\"wall\"},\"placement\":{\"height\":$height}}" "${address}element/wall/$wall"
      kv_curl_seconds -H "X-Korvel-Access-Token: $token" "${address}${route}" >>"$work/fresh.txt"
    else kv_curl_seconds "http://127.0.0.1:$nginx_port/walls.json" >>"$work/nginx.txt"; fi
  }
  kv_alternate "$runs" side ours nginx
  kv_alternate "$runs" side fresh nginx
  local o f p
  o="$(kv_median <"$work/ours.txt")"; f="$(kv_median <"$work/fresh.txt")"; p="$(kv_median <"$work/nginx.txt")"
  awk -v o="$o" -v f="$f" -v p="$p" -v n="$walls" -v b="$(stat -c %s "$work/reply.json")" 'BEGIN {
    printf "%7d walls (%9d bytes): unchanged: ours %8.1f ms per list, ratio %6.2f; after a change: ours %8.1f ms, %6.2f us per wall, ratio %6.1f; nginx %7.1f ms\n",
      n, b, o * 1000, (p > 0 ? o / p : 0), f * 1000, f * 1e6 / n, (p > 0 ? f / p : 0), p * 1000 }'
  local what
  for what in unchanged changed; do
    local s="$o"; [ "$what" = changed ] && s="$f"
    kv_info "GET element/wall, $walls walls, $([ "$what" = changed ] && echo "read after a change" || echo "read again") (ms)" \
      "$(awk -v s="$s" -v n="$walls" 'BEGIN { printf "%.1f ms, %.2f us per wall", s * 1000, s * 1e6 / n }')" \
      "nginx $(awk -v p="$p" 'BEGIN { printf "%.1f", p * 1000 }') ms" "$(kv_ratio "$s" "$p" %.1f)" "the stand-in host's record reads and the add-on's work"
  done
  kv_quit_host
}

for n in $sizes; do
  ( one_size "$n" )
done
