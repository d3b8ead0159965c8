#!/usr/bin/env bash
# GET addon (the add-on's status section) from Vanteos inside korvel-host,
# where every request is handed to the host's main thread and back, against
# nginx serving the same JSON bytes as a file. wrk over keep-alive
# connections (1 and 8); prints requests per second, p99 latency and the
# ratios (ours / nginx).
# Usage: bench/compare/vanteos_addon_status.sh [build dir]   (DURATION=seconds per run)
set -euo pipefail

build="${1:-build/bench}"
host="$build/bin/korvel-host"
vanteos="$build/bin/Vanteos.so"
duration="${DURATION:-5}"

for need in "$host" "$vanteos"; do
  if [ ! -e "$need" ]; then echo "vanteos_addon_status: $need is not built (make bench)"; exit 0; fi
done
for tool in wrk python3 curl; do
  if ! command -v "$tool" >/dev/null; then echo "vanteos_addon_status: $tool is not installed"; exit 0; fi
done
nginx_bin="$(command -v nginx || true)"
[ -z "$nginx_bin" ] && [ -x /usr/sbin/nginx ] && nginx_bin=/usr/sbin/nginx
if [ -z "$nginx_bin" ]; then echo "vanteos_addon_status: nginx is not installed"; exit 0; fi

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
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

mkfifo "$work/console"
KV_VANTEOS_FIRST_PORT="$(free_port)" \
  "$host" --console --no-addons --addon "$vanteos" <"$work/console" >"$work/host.out" 2>"$work/host.err" &
pids+=("$!")
exec 3>"$work/console"   # keeps the console open while the runs last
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
if [ -z "$token" ]; then echo "vanteos_addon_status: the add-on did not start" >&2; cat "$work/host.out" "$work/host.err" >&2; exit 1; fi
route="addon"
mkdir -p "$work/www" "$work/nginx/tmp"
curl -sS -H "X-Korvel-Access-Token: $token" "${address}${route}" -o "$work/www/$route"
echo "vanteos_addon_status: $(wc -c <"$work/www/$route") bytes"

port_nginx="$(free_port)"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<NGINX
$user_line
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  default_type application/json;
  keepalive_requests 10000000;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server { listen 127.0.0.1:$port_nginx; root $work/www; location / { } }
}
NGINX
"$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 1 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$port_nginx/$route" && break
  sleep 0.1
done

p99_ms() {
  awk '$1 == "99%" {
         v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
         if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000;
         printf "%.3f", v }' "$1"
}
rps() { awk '/^Requests\/sec:/ { printf "%.1f", $2 }' "$1"; }

printf '%5s | %10s %10s %7s | %10s %10s %7s\n' conns "ours rps" "nginx rps" ratio "ours p99" "nginx p99" ratio
for conns in 1 8; do
  threads=$(( conns < 4 ? conns : 4 ))
  wrk -t"$threads" -c"$conns" -d"${duration}s" --timeout 30s --latency -H "X-Korvel-Access-Token: $token" \
    "${address}${route}" >"$work/ours.txt" 2>&1 || true
  wrk -t"$threads" -c"$conns" -d"${duration}s" --timeout 30s --latency "http://127.0.0.1:$port_nginx/${route}" \
    >"$work/peer.txt" 2>&1 || true
  o="$(rps "$work/ours.txt")"; p="$(rps "$work/peer.txt")"
  op="$(p99_ms "$work/ours.txt")"; pp="$(p99_ms "$work/peer.txt")"
  r1="$(awk -v o="${o:-0}" -v p="${p:-0}" 'BEGIN { if (p > 0) printf "%.3f", o / p; else print "-" }')"
  r2="$(awk -v o="${op:-0}" -v p="${pp:-0}" 'BEGIN { if (p > 0) printf "%.1f", o / p; else print "-" }')"
  printf '%5s | %10s %10s %7s | %8sms %8sms %7s\n' "$conns" "${o:--}" "${p:--}" "$r1" "${op:--}" "${pp:--}" "$r2"
done
echo quit >&3
