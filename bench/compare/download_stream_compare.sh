#!/usr/bin/env bash
# A download saved by the engine stand-in against curl -o, both from the same
# python3 peer on loopback: time, and peak memory for a 20 MB and a 200 MB
# body (the download holds one piece at a time, so its peak should not grow).
# usage: download_stream_compare.sh BUILD_DIR   (a build with -DKORVEL_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
ours="$build/bench/compare/download_stream_bench_korvel"
[ -x "$ours" ] || ours="$build/bin/download_stream_bench_korvel"
dir=$(mktemp -d)
peer=
trap '[ -n "$peer" ] && kill $peer 2>/dev/null; rm -rf "$dir"' EXIT
mkdir "$dir/files" "$dir/gates" "$dir/out"
head -c $((20 * 1024 * 1024)) /dev/urandom > "$dir/files/small.bin"
head -c $((200 * 1024 * 1024)) /dev/urandom > "$dir/files/big.bin"
python3 "$here/../../platform/browser/tests/download_peer.py" "$dir/port" "$dir/files" "$dir/gates" &
peer=$!
for _ in $(seq 200); do [ -s "$dir/port" ] && break; sleep 0.05; done
port=$(cat "$dir/port")
measure() { # command... -> "ms peak_kib" of the child
    python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
ms = int((time.perf_counter() - start) * 1000)
print(ms, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}
for name in small big; do
    url="http://127.0.0.1:$port/gated/$name.bin"
    # The second of two rounds each: the peer's first read of the file is not timed.
    for _ in 1 2; do
        read -r ours_ms bytes ours_kib < <("$ours" "$url" "$dir/out/ours-$name.bin")
        cmp -s "$dir/out/ours-$name.bin" "$dir/files/$name.bin" || { echo "ours saved other bytes"; exit 1; }
        read -r curl_ms curl_kib < <(measure curl -s -o "$dir/out/curl-$name.bin" "$url")
    done
    echo "$name ($bytes bytes): ours ${ours_ms} ms, peak ${ours_kib} KiB; curl ${curl_ms} ms, peak ${curl_kib} KiB"
    eval "ours_${name}_ms=$ours_ms ours_${name}_kib=$ours_kib curl_${name}_ms=$curl_ms"
done
python3 -c "import sys; a,b,c,d=map(float,sys.argv[1:]); print('time ours/curl (200 MB): %.2f  peak memory ours 200 MB / 20 MB: %.2f' % (a/c if c else 0, b/d if d else 0))" \
    "$ours_big_ms" "$ours_big_kib" "$curl_big_ms" "$ours_small_kib"
