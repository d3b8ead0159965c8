#!/usr/bin/env bash
# A 200 MB body through the CORS proxy against curl's direct fetch from the
# same python3 peer on loopback. Both are timed from the request to the last
# byte inside the program (ours by its own clock, curl by its time_total), so
# neither pays for its process start; the two take turns over ROUNDS rounds
# after an untimed warm-up of each, medians. A round takes a fraction of a
# second, and the peer's own pace moves by half from one to the next, so the
# medians are taken over many of them.
# usage: cors_proxy_compare.sh BUILD_DIR   (a build with -DKORVEL_BUILD_BENCH=ON; ROUNDS=31)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"
build=${1:?build folder}
ours="$build/bench/compare/cors_proxy_bench_korvel"
[ -x "$ours" ] || ours="$build/bin/cors_proxy_bench_korvel"
rounds="${ROUNDS:-31}"
bytes=$((200 * 1024 * 1024))
kv_init cors_proxy
kv_need_built "$ours"
kv_need_tools python3 curl
port="$(kv_free_port)"
python3 "$KV_ROOT_DIR/platform/browser/tests/cors_peer.py" "$port" >"$work/peer.out" 2>"$work/peer.err" &
kv_pids+=("$!")
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/empty" && break; sleep 0.05; done
url="http://127.0.0.1:$port/big?bytes=$bytes"

cors_round() {
  local ms got
  case "$1" in
    ours) read -r ms got < <("$ours" "$url")
          [ "$got" -eq "$bytes" ] || { echo "$KV_NAME: proxied $got bytes, expected $bytes" >&2; exit 1; }
          echo "$ms" ;;
    curl) read -r got ms < <(curl -sS -o /dev/null -w '%{size_download} %{time_total}\n' "$url")
          [ "$got" -eq "$bytes" ] || { echo "$KV_NAME: curl read $got bytes, expected $bytes" >&2; exit 1; }
          awk -v s="$ms" 'BEGIN { printf "%d\n", s * 1000 }' ;;
  esac >>"$work/cors-$1.txt"
}
cors_round ours; cors_round curl; : >"$work/cors-ours.txt"; : >"$work/cors-curl.txt"
kv_alternate "$rounds" cors_round ours curl
ours_ms="$(kv_median <"$work/cors-ours.txt")"
curl_ms="$(kv_median <"$work/cors-curl.txt")"
echo "body: $bytes bytes, medians of $rounds rounds"
echo "ours (proxy): ${ours_ms} ms"
echo "curl direct:  ${curl_ms} ms (curl's time_total)"
echo "ratio ours/curl: $(kv_ratio "$ours_ms" "$curl_ms")"
kv_summary "CORS proxy, 200 MB (time)" "$ours_ms ms" "curl direct $curl_ms ms" "$(kv_ratio "$ours_ms" "$curl_ms")" "<= 1.2"
