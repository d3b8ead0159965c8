#!/usr/bin/env bash
# A 1 GiB file fetched with curl from the add-on's temporary-file route
# ("temp/payload.bin?type=get", chunked, temp_bench_korvel) and from nginx
# serving the same file. Alternating rounds; each copy is checked. Prints
# medians of curl's time, the throughput and the peak memory of our server
# process, and the ratio.
# Usage: bench/compare/temp_download.sh [build dir]   SIZE=bytes ROUNDS=rounds
set -euo pipefail

build="${1:-build/bench}"
ours="$build/bin/temp_bench_korvel"
size="${SIZE:-1073741824}"
rounds="${ROUNDS:-3}"
if [ ! -x "$ours" ]; then echo "temp_download: $ours is not built"; exit 0; fi
for need in curl python3 /usr/bin/time; do
  if ! command -v "$need" >/dev/null; then echo "temp_download: $need is not installed"; exit 0; fi
done
nginx_bin="$(command -v nginx || true)"
[ -z "$nginx_bin" ] && [ -x /usr/sbin/nginx ] && nginx_bin=/usr/sbin/nginx
if [ -z "$nginx_bin" ]; then echo "temp_download: nginx is not installed (scripts/install-deps installs nginx-light)"; exit 0; fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export KORVEL_ROOT="$work/root"
temp="$KORVEL_ROOT/host/temp"
mkdir -p "$temp" "$work/nginx/tmp"
head -c "$size" /dev/urandom > "$temp/payload.bin"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

nport="$(free_port)"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server { listen 127.0.0.1:$nport; root $temp; location / { } }
}
CONF
"$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" >/dev/null 2>&1 &
pids+=("$!")

# Our server runs under /usr/bin/time until its standard input closes.
mkfifo "$work/in"
/usr/bin/time -f '%M' -o "$work/ours.mem" "$ours" "$(free_port)" <"$work/in" >"$work/ours.port" 2>"$work/ours.err" &
pids+=("$!")
exec 3>"$work/in"
for _ in $(seq 1 100); do [ -s "$work/ours.port" ] && break; sleep 0.1; done
oport="$(cat "$work/ours.port")"
for _ in $(seq 1 100); do curl -s -o /dev/null -r 0-0 "http://127.0.0.1:$nport/payload.bin" && break; sleep 0.1; done

results="$work/results.txt"
run() {
  local tool="$1" url
  if [ "$tool" = ours ]; then url="http://127.0.0.1:$oport/temp/payload.bin?type=get"; else url="http://127.0.0.1:$nport/payload.bin"; fi
  /usr/bin/time -f '%e' -o "$work/time.txt" curl -s -o "$work/copy.bin" "$url"
  cmp -s "$temp/payload.bin" "$work/copy.bin" || { echo "temp_download: the copy from $tool differs"; exit 1; }
  echo "$tool $(cat "$work/time.txt")" >>"$results"
  rm -f "$work/copy.bin"
}
run nginx; : >"$results"
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then run ours; run nginx; else run nginx; run ours; fi
done
exec 3>&-
wait "${pids[1]}" 2>/dev/null || true

python3 - "$results" "$size" "$work/ours.mem" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    tool, sec = line.split()
    rows.setdefault(tool, []).append(float(sec))
size = int(sys.argv[2])
mem = open(sys.argv[3]).read().split()[-1]
print("1 file of %d bytes fetched by curl over 127.0.0.1 (medians, spread max - min)" % size)
med = {}
for tool in ("ours", "nginx"):
    med[tool] = statistics.median(rows[tool])
    print("  %-5s %7.2f s (spread %.2f s) %7.0f MB/s" % (tool, med[tool], max(rows[tool]) - min(rows[tool]),
                                                       size / 1e6 / med[tool] if med[tool] else 0))
print("  peak memory of our server process: %s KB" % mem)
print("  ratio (ours / nginx): time %.2f" % (med["ours"] / med["nginx"] if med["nginx"] else 0))
PY
