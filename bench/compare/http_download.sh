#!/usr/bin/env bash
# Whole-process time and peak memory of downloading one 1 GiB file over
# 127.0.0.1: the framework's HTTP client (download_bench_korvel) against
# curl -o, both from nginx serving the file (nginx-light with a configuration
# of our own in a temporary folder; python's http.server tops out near
# 1.2 GB/s and would measure itself). Several rounds with the two clients
# taking turns in alternating order; each client's copy is checked and
# removed before the next run. Prints medians and the spread. Our client
# streams to the file, so its peak memory must stay far below the file's size.
# Usage: bench/compare/http_download.sh [build dir]
#   SIZE=bytes (1 GiB), ROUNDS=rounds (3)
set -euo pipefail

build="${1:-build/bench}"
ours="$build/bin/download_bench_korvel"
size="${SIZE:-1073741824}"
rounds="${ROUNDS:-3}"
if [ ! -x "$ours" ]; then echo "http_download: $ours is not built"; exit 0; fi
for need in curl python3 /usr/bin/time; do
  if ! command -v "$need" >/dev/null; then echo "http_download: $need is not installed"; exit 0; fi
done
nginx_bin="$(command -v nginx || true)"
[ -z "$nginx_bin" ] && [ -x /usr/sbin/nginx ] && nginx_bin=/usr/sbin/nginx
if [ -z "$nginx_bin" ]; then echo "http_download: nginx is not installed (scripts/install-deps installs nginx-light)"; exit 0; fi

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export KORVEL_ROOT="$work/root"
mkdir -p "$KORVEL_ROOT" "$work/serve" "$work/out" "$work/nginx/tmp"
head -c "$size" /dev/urandom > "$work/serve/payload.bin"

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<EOF
$user_line
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/serve;
    location / { }
  }
}
EOF
"$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" >/dev/null 2>"$work/nginx.err" &
server="$!"
up=""
for _ in $(seq 1 100); do
  if curl -s -o /dev/null -r 0-0 "http://127.0.0.1:$port/payload.bin"; then up=1; break; fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$up" ]; then echo "http_download: nginx did not start"; cat "$work/nginx.err" "$work/nginx/error.log" 2>/dev/null; exit 1; fi
url="http://127.0.0.1:$port/payload.bin"

# Appends "tool seconds kilobytes" of one run; the copy is checked, then removed.
results="$work/results.txt"
: >"$results"
run() {
  local tool="$1"
  rm -rf "$work/out" && mkdir -p "$work/out"
  if [ "$tool" = ours ]; then
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$ours" "$url" "$work/out" >/dev/null
  else
    /usr/bin/time -f '%e %M' -o "$work/time.txt" curl -s -o "$work/out/payload.bin" "$url"
  fi
  cmp -s "$work/serve/payload.bin" "$work/out/payload.bin" || { echo "http_download: the copy of $tool differs"; exit 1; }
  echo "$tool $(cat "$work/time.txt")" >>"$results"
  rm -rf "$work/out"
}

run curl >/dev/null # warm-up: the file into the page cache
: >"$results"
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then run ours; run curl; else run curl; run ours; fi
done

python3 - "$results" "$size" "$rounds" <<'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    tool, sec, kb = line.split()
    rows.setdefault(tool, []).append((float(sec), float(kb)))
size, rounds = int(sys.argv[2]), int(sys.argv[3])
print("download of %d bytes over 127.0.0.1 from nginx: medians of %d alternating rounds (spread: max - min)" % (size, rounds))
med = {}
for tool in ("ours", "curl"):
    secs = [r[0] for r in rows[tool]]
    kbs = [r[1] for r in rows[tool]]
    med[tool] = (statistics.median(secs), statistics.median(kbs))
    print("  %-5s %7.2f s (spread %.2f s) %10.0f KB peak  %7.0f MB/s"
          % (tool, med[tool][0], max(secs) - min(secs), med[tool][1], size / 1e6 / med[tool][0] if med[tool][0] else 0))
o, c = med["ours"], med["curl"]
print("  ratio (ours / curl): time %.2f, peak memory %.2f" % (o[0] / c[0] if c[0] else 0, o[1] / c[1] if c[1] else 0))
EOF
