#!/usr/bin/env bash
# GET addon (the add-on's status section) from Vanteos inside korvel-host,
# where every request is handed to the host's main thread and back, against
# nginx serving the same JSON bytes as a file. wrk over keep-alive
# connections (1 and 8); prints requests per second, p99 latency and the
# ratios (ours / nginx).
# Usage: bench/compare/vanteos_addon_status.sh [build dir]   (DURATION=seconds per run)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
host="$build/bin/korvel-host"
vanteos="$build/bin/Vanteos.so"
duration="${DURATION:-5}"

kv_init vanteos_addon_status
kv_need_built "$host" "$vanteos"
kv_need_tools wrk python3 curl
kv_need_nginx
export KORVEL_ROOT="$work/root" KORVEL_PLATFORM=scripted
mkdir -p "$KORVEL_ROOT"

KV_COMPANION=0 kv_start_vanteos "$build" ""
route="addon"
mkdir -p "$work/www"
curl -sS -H "X-Korvel-Access-Token: $token" "${address}${route}" -o "$work/www/$route"
echo "vanteos_addon_status: $(wc -c <"$work/www/$route") bytes"

kv_start_nginx "$work/www" "$route" 1 1024 "default_type application/json; keepalive_requests 10000000;"
kv_wrk_versus nginx "${address}${route}" "http://127.0.0.1:$nginx_port/${route}" "$duration" "1 8" \
  "X-Korvel-Access-Token: $token"
kv_quit_host
