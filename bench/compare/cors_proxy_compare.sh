#!/usr/bin/env bash
# A 200 MB body through the CORS proxy against curl's direct fetch from the
# same python3 peer on loopback.
# usage: cors_proxy_compare.sh BUILD_DIR   (a build with -DKORVEL_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
ours="$build/bench/compare/cors_proxy_bench_korvel"
[ -x "$ours" ] || ours="$build/bin/cors_proxy_bench_korvel"
bytes=$((200 * 1024 * 1024))
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 "$here/../../platform/browser/tests/cors_peer.py" "$port" &
peer=$!
trap 'kill $peer 2>/dev/null || true' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/empty" && break; sleep 0.05; done
url="http://127.0.0.1:$port/big?bytes=$bytes"
read -r ours_ms got < <("$ours" "$url")
[ "$got" -eq "$bytes" ] || { echo "proxied $got bytes, expected $bytes"; exit 1; }
start=$(date +%s%N)
curl -s -o /dev/null "$url"
curl_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "body: $bytes bytes"
echo "ours (proxy): ${ours_ms} ms"
echo "curl direct:  ${curl_ms} ms (process start included)"
python3 -c "import sys; o,c=map(float,sys.argv[1:]); print('ratio ours/curl: %.2f' % (o/c if c else 0))" "$ours_ms" "$curl_ms"
