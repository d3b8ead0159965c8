#!/usr/bin/env bash
# Whole-process time and peak memory of downloading one 1 GiB file over
# 127.0.0.1: the framework's HTTP client (download_bench_korvel) against
# curl -o, both from the same python3 http.server. Our client streams to the
# file, so its peak memory must stay far below the file's size.
# Usage: bench/compare/http_download.sh [build dir]   (SIZE=bytes, default 1 GiB)
set -euo pipefail

build="${1:-build/bench}"
ours="$build/bin/download_bench_korvel"
size="${SIZE:-1073741824}"
if [ ! -x "$ours" ]; then echo "http_download: $ours is not built"; exit 0; fi
for need in curl python3 /usr/bin/time; do
  if ! command -v "$need" >/dev/null; then echo "http_download: $need is not installed"; exit 0; fi
done

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export KORVEL_ROOT="$work/root"
mkdir -p "$KORVEL_ROOT" "$work/serve" "$work/ours" "$work/curl"
head -c "$size" /dev/urandom > "$work/serve/payload.bin"

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
python3 -m http.server --bind 127.0.0.1 --directory "$work/serve" "$port" >/dev/null 2>&1 &
server="$!"
for _ in $(seq 1 100); do
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then break; fi
  sleep 0.1
done
url="http://127.0.0.1:$port/payload.bin"

# Prints "seconds kilobytes" of one run.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
  cat "$work/time.txt"
}

read -r our_s our_kb < <(measure "$ours" "$url" "$work/ours")
read -r curl_s curl_kb < <(measure curl -s -o "$work/curl/payload.bin" "$url")
cmp -s "$work/serve/payload.bin" "$work/ours/payload.bin" || { echo "http_download: our copy differs"; exit 1; }

echo "download of $size bytes over 127.0.0.1"
printf '  %-8s %8s s %10s KB peak\n' "ours" "$our_s" "$our_kb" "curl" "$curl_s" "$curl_kb"
python3 -c "import sys; o,c,ok,ck=map(float,sys.argv[1:]); print('  ratio (ours / curl): time %.2f, peak memory %.2f' % (o/c if c else 0, ok/ck if ck else 0))" \
  "$our_s" "$curl_s" "$our_kb" "$curl_kb"
