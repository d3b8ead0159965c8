#!/usr/bin/env bash
# A download saved by the engine stand-in against curl -o, both from the same
# python3 peer on loopback: time, and peak memory for a 20 MB and a 200 MB
# body (the download holds one piece at a time, so its peak should not grow).
# Both times run from the request to the saved last byte inside the program
# (ours by its own clock, curl by its time_total); our peak comes from the
# program, curl's from GNU time. After an untimed warm-up the two take turns
# over ROUNDS rounds; medians.
# usage: download_stream_compare.sh [BUILD_DIR]   (a build with -DKORVEL_BUILD_BENCH=ON)
#   SMALL_MB, BIG_MB: the two body sizes (20, 200); ROUNDS (3)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
ours="$build/bench/compare/download_stream_bench_korvel"
[ -x "$ours" ] || ours="$build/bin/download_stream_bench_korvel"
small_mb="${SMALL_MB:-20}"
big_mb="${BIG_MB:-200}"
rounds="${ROUNDS:-3}"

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

download_round() {
  local ms bytes kib s
  case "$1" in
    ours) read -r ms bytes kib < <("$ours" "$url" "$work/out/ours-$name.bin")
          cmp -s "$work/out/ours-$name.bin" "$work/files/$name.bin" || { echo "$KV_NAME: ours saved other bytes" >&2; exit 1; }
          echo "$ms $kib" >>"$work/ours-$name.txt" ;;
    curl) read -r s kib < <(kv_measure curl curl -sSf -w '%{time_total}' -o "$work/out/curl-$name.bin" "$url")
          cmp -s "$work/out/curl-$name.bin" "$work/files/$name.bin" || { echo "$KV_NAME: curl saved other bytes" >&2; exit 1; }
          awk -v s="$(cat "$work/curl.out")" -v k="$kib" 'BEGIN { printf "%d %s\n", s * 1000, k }' >>"$work/curl-$name.txt" ;;
  esac
}
for name in small big; do
  url="http://127.0.0.1:$port/gated/$name.bin"
  # The peer's first read of the file is not timed.
  download_round ours; download_round curl; : >"$work/ours-$name.txt"; : >"$work/curl-$name.txt"
  kv_alternate "$rounds" download_round ours curl
  ours_ms="$(cut -d' ' -f1 "$work/ours-$name.txt" | kv_median)"
  ours_kib="$(cut -d' ' -f2 "$work/ours-$name.txt" | sort -n | tail -1)"
  curl_ms="$(cut -d' ' -f1 "$work/curl-$name.txt" | kv_median)"
  curl_kib="$(cut -d' ' -f2 "$work/curl-$name.txt" | sort -n | tail -1)"
  bytes="$(stat -c %s "$work/files/$name.bin")"
  echo "$name ($bytes bytes): ours ${ours_ms} ms, peak ${ours_kib} KiB; curl ${curl_ms} ms, peak ${curl_kib} KiB"
  printf -v "ours_${name}_ms" '%s' "$ours_ms"
  printf -v "ours_${name}_kib" '%s' "$ours_kib"
  printf -v "curl_${name}_ms" '%s' "$curl_ms"
done
echo "time ours/curl (${big_mb} MB): $(kv_ratio "$ours_big_ms" "$curl_big_ms")  peak memory ours ${big_mb} MB / ${small_mb} MB: $(kv_ratio "$ours_big_kib" "$ours_small_kib")"
# Informative: the download is the engine stand-in's own.
kv_info "download saved by the engine, ${big_mb} MB (time)" "$ours_big_ms ms" "curl -o $curl_big_ms ms" \
  "$(kv_ratio "$ours_big_ms" "$curl_big_ms")" "the engine stand-in"
