#!/usr/bin/env bash
# A download saved by the engine stand-in against curl -o, both from the same
# python3 peer on loopback: time, and peak memory for a 20 MB and a 200 MB
# body (the download holds one piece at a time, so its peak should not grow).
# Our program reports its own time and peak; curl's come from GNU time.
# usage: download_stream_compare.sh [BUILD_DIR]   (a build with -DKORVEL_BUILD_BENCH=ON)
#   SMALL_MB, BIG_MB: the two body sizes (20, 200)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
ours="$build/bench/compare/download_stream_bench_korvel"
[ -x "$ours" ] || ours="$build/bin/download_stream_bench_korvel"
small_mb="${SMALL_MB:-20}"
big_mb="${BIG_MB:-200}"

kv_init download_stream
kv_need_built "$ours"
kv_need_tools python3 curl /usr/bin/time
mkdir -p "$work/files" "$work/gates" "$work/out"
head -c $((small_mb * 1024 * 1024)) /dev/urandom >"$work/files/small.bin"
head -c $((big_mb * 1024 * 1024)) /dev/urandom >"$work/files/big.bin"
python3 "$KV_ROOT_DIR/platform/browser/tests/download_peer.py" "$work/port" "$work/files" "$work/gates" \
  >"$work/peer.out" 2>"$work/peer.err" &
kv_pids+=("$!")
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "$KV_NAME: the peer did not start" >&2; cat "$work/peer.err" >&2; exit 1; }
port="$(cat "$work/port")"

for name in small big; do
  url="http://127.0.0.1:$port/gated/$name.bin"
  # The second of two rounds each: the peer's first read of the file is not timed.
  for _ in 1 2; do
    read -r ours_ms bytes ours_kib < <("$ours" "$url" "$work/out/ours-$name.bin")
    cmp -s "$work/out/ours-$name.bin" "$work/files/$name.bin" || { echo "$KV_NAME: ours saved other bytes" >&2; exit 1; }
    read -r curl_s curl_kib < <(kv_measure curl curl -sSf -o "$work/out/curl-$name.bin" "$url")
    cmp -s "$work/out/curl-$name.bin" "$work/files/$name.bin" || { echo "$KV_NAME: curl saved other bytes" >&2; exit 1; }
  done
  curl_ms="$(awk -v s="$curl_s" 'BEGIN { printf "%d", s * 1000 }')"
  echo "$name ($bytes bytes): ours ${ours_ms} ms, peak ${ours_kib} KiB; curl ${curl_ms} ms, peak ${curl_kib} KiB"
  printf -v "ours_${name}_ms" '%s' "$ours_ms"
  printf -v "ours_${name}_kib" '%s' "$ours_kib"
  printf -v "curl_${name}_ms" '%s' "$curl_ms"
done
echo "time ours/curl (${big_mb} MB): $(kv_ratio "$ours_big_ms" "$curl_big_ms")  peak memory ours ${big_mb} MB / ${small_mb} MB: $(kv_ratio "$ours_big_kib" "$ours_small_kib")"
