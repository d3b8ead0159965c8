#!/usr/bin/env bash
# GET element/wall?array=1 from Vanteos inside korvel-host, loaded as make run
# loads it (Vanteos and Ostrel from the program's folder, the access token on
# every request), against nginx serving the same bytes as a file: the sample
# house (10 walls) and a project of 10,000 walls (1.15 MB). wrk over
# keep-alive connections (1, 8 and 64), the two servers in rotated order over
# ROUNDS rounds; prints the medians of requests per second, the median
# latency at one connection, our CPU per request and the ratios (ours /
# nginx). Every request carries a query value of its own (lib/fresh.lua), so
# each answer is built for its request. The rows are informative: most of
# the time goes to the stand-in host's reads.
# Usage: bench/compare/element_walls.sh [build dir]
#   DURATION=seconds per run (3), ROUNDS (3), CONNS ("1 8 64"), WALLS (10000),
#   WALL_CONNS: the counts for the large project ("1 8"; at 64, each answer
#   built afresh takes longer than a run)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
duration="${DURATION:-3}"
rounds="${ROUNDS:-3}"
conns_list="${CONNS:-1 8 64}"
wall_conns="${WALL_CONNS:-1 8}"
walls="${WALLS:-10000}"

kv_init element_walls
kv_need_built "$build/bin/korvel-host" "$build/bin/Vanteos.so" "$build/bin/Ostrel.so"
kv_need_tools wrk python3 curl
kv_need_nginx
clk_tck="$(getconf CLK_TCK)"
host_ticks() { sed 's/^.*) //' "/proc/$host_pid/stat" | awk '{ print $12 + $13 }'; }

# one_project LABEL PROJECT CONNS: one korvel-host on PROJECT (empty: the
# sample house), nginx beside it, each count of connections of CONNS.
one_project() {
  local label="$1" project="$2" conns_list="$3"
  work="$work/${label// /-}"
  kv_pids=()
  mkdir -p "$work"
  trap kv_cleanup EXIT
  export KORVEL_ROOT="$work/root" KORVEL_PLATFORM=scripted
  mkdir -p "$KORVEL_ROOT" "$work/modules"
  # The add-ons make run loads: Vanteos and its companion Ostrel.
  cp "$build/bin/Ostrel.so" "$build/bin/Ostrel.kvres" "$work/modules/"
  KV_COMPANION=0 kv_start_vanteos "$build" "$project" --addon "$work/modules/Ostrel.so"
  local route="element/wall?array=1"
  curl -sSf -H "X-Korvel-Access-Token: $token" "${address}${route}" -o "$work/reply.json"
  python3 -c 'import json,os,sys; n=len(json.load(open(sys.argv[1]))["elements"]); print("element_walls: %s: %d walls, %d bytes" % (sys.argv[2], n, os.path.getsize(sys.argv[1])))' \
    "$work/reply.json" "$label"
  mkdir -p "$work/www"
  cp "$work/reply.json" "$work/www/walls.json"
  kv_start_nginx "$work/www" walls.json 4 1024 \
    "default_type application/json; keepalive_requests 10000000; keepalive_timeout 60;"

  # side ours|nginx: one wrk run at $conns; prints its requests per second and
  # keeps its median latency and our CPU per request.
  side() {
    local url hdr=() before after
    if [ "$1" = ours ]; then url="${address}${route}"; hdr=(-H "X-Korvel-Access-Token: $token")
    else url="http://127.0.0.1:$nginx_port/walls.json"; fi
    before="$(host_ticks)"
    kv_wrk "$work/wrk.txt" "$conns" -d"${duration}s" --timeout 30s --latency -s "$KV_ROOT_DIR/bench/compare/lib/fresh.lua" \
      "${hdr[@]}" "$url"
    after="$(host_ticks)"
    if grep -q "Non-2xx" "$work/wrk.txt"; then echo "element_walls: $1 answered errors" >&2; cat "$work/wrk.txt" >&2; exit 1; fi
    awk '$1 == "50%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
           if (u == "us") v /= 1000; else if (u == "s") v *= 1000; print v }' "$work/wrk.txt" >>"$work/p50-$1.txt"
    if [ "$1" = ours ]; then
      awk -v t="$((after - before))" -v hz="$clk_tck" '/ requests in / { n = $1 } END { if (n > 0) printf "%.3f\n", t / hz * 1000 / n }' \
        "$work/wrk.txt" >>"$work/cpu.txt"
    fi
    kv_wrk_rps "$work/wrk.txt"; echo
  }
  printf '%-14s %5s | %10s %10s %7s | %9s %9s | %s\n' project conns "ours rps" "nginx rps" ratio \
    "ours p50" "nginx p50" "our CPU ms/req"
  for conns in $conns_list; do
    : >"$work/p50-ours.txt"; : >"$work/p50-nginx.txt"; : >"$work/cpu.txt"
    # A warm-up run of each first.
    side ours >/dev/null; side nginx >/dev/null
    : >"$work/p50-ours.txt"; : >"$work/p50-nginx.txt"; : >"$work/cpu.txt"
    kv_rounds_median "$rounds" side ours nginx
    local o="$median_ours" p="$median_nginx" op on cpu
    op="$(kv_median <"$work/p50-ours.txt")"; on="$(kv_median <"$work/p50-nginx.txt")"; cpu="$(kv_median <"$work/cpu.txt")"
    printf '%-14s %5s | %10s %10s %7s | %7sms %7sms | %s\n' "$label" "$conns" "$o" "$p" "$(kv_ratio "$o" "$p" %.3f)" \
      "$op" "$on" "$cpu"
    kv_info "GET element/wall, $label, built per request, c=$conns (req/s)" "$o req/s, p50 $op ms, CPU $cpu ms/req" \
      "nginx $p req/s" "$(kv_ratio "$o" "$p" %.3f)" "mostly the stand-in host"
    [ "$conns" = 1 ] && [ "$label" = "sample house" ] &&
      kv_info "GET element/wall, sample house, built per request, one request (ms)" "$op ms" "nginx $on ms" \
        "$(kv_ratio "$op" "$on" %.1f)" "mostly the stand-in host"
  done
  kv_quit_host
}

( one_project "sample house" "" "$conns_list" )
kv_wall_project "$build" "$walls" "$work/walls.json"
( one_project "$walls walls" "$work/walls.json" "$wall_conns" )
