#!/usr/bin/env bash
# "download" of a 200 MB package of many files from a loopback python3
# http.server through the core test add-on in korvel-host (the processing
# only lists the folder), against `curl -o` then `unzip -q` of the same file.
# Prints wall time and peak memory of each and the ratios (ours / peer).
# Usage: bench/compare/file_download.sh [build dir]   (SIZE_MB=200 FILES=2000)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
host="$build/bin/korvel-host"
addon="$build/core-test-addons/KvCoreTestAddon.so"
size_mb="${SIZE_MB:-200}"
files="${FILES:-2000}"

kv_init file_download
kv_need_built "$host" "$addon"
kv_need_tools python3 curl unzip /usr/bin/time
export KORVEL_ROOT="$work/root" KORVEL_PLATFORM=scripted
mkdir -p "$KORVEL_ROOT" "$work/served"

# Random (incompressible) members, stored, so the archive is the size asked.
python3 - "$work/served/pkg.zip" "$size_mb" "$files" <<'PY'
import os, sys, zipfile
path, size_mb, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
each = size_mb * 1024 * 1024 // count
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for i in range(count):
        z.writestr("data/%03d/file%05d.bin" % (i % 100, i), os.urandom(each))
PY
echo "file_download: $(du -m "$work/served/pkg.zip" | cut -f1) MB, $files files"

(cd "$work/served" && exec python3 -m http.server 0 --bind 127.0.0.1 >"$work/http.out" 2>&1) &
kv_pids+=("$!")
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/http.out" | head -n1)"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "file_download: http.server did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/pkg.zip"

kv_start_host env KV_CORE_TEST_FIRST_PORT="$(kv_free_port)" KV_CORE_TEST_WORKER_THREADS=1 \
  "$host" --console --no-addons --addon "$addon"
kv_wait_token

before_kb="$(kv_rss_kb "$host_pid")"
start=$(date +%s.%N)
code="$(curl -sS -o "$work/report.txt" -w '%{http_code}' -H "X-Korvel-Access-Token: $token" "${address}download?url=$url")"
ours_s=$(echo "$(date +%s.%N) - $start" | bc)
peak_kb="$(kv_peak_rss_kb "$host_pid")"
ours_mb=$(( (peak_kb - before_kb) / 1024 ))
echo "file_download: route answered $code, report $(wc -c <"$work/report.txt") bytes"
[ "$code" = 200 ] || { echo "file_download: the download route answered $code" >&2; exit 1; }

mkdir -p "$work/peer"
start=$(date +%s.%N)
/usr/bin/time -f %M -o "$work/curl.mem" curl -sS -o "$work/peer/pkg.zip" "$url"
/usr/bin/time -f %M -o "$work/unzip.mem" unzip -q "$work/peer/pkg.zip" -d "$work/peer/out"
peer_s=$(echo "$(date +%s.%N) - $start" | bc)
peer_kb=$(( $(cat "$work/curl.mem") > $(cat "$work/unzip.mem") ? $(cat "$work/curl.mem") : $(cat "$work/unzip.mem") ))
peer_mb=$(( peer_kb / 1024 ))

printf 'file_download: ours %.2f s, +%d MB over the host at rest; curl+unzip %.2f s, %d MB peak\n' \
  "$ours_s" "$ours_mb" "$peer_s" "$peer_mb"
printf 'file_download: time ratio %.2f, memory ratio %.2f\n' \
  "$(echo "$ours_s / $peer_s" | bc -l)" "$(echo "$ours_mb / ($peer_mb + 0.0001)" | bc -l)"
kv_summary "download route, a $(du -m "$work/served/pkg.zip" | cut -f1) MB package of $files files (time)" \
  "$(printf '%.2f' "$ours_s") s" "curl -o, then unzip -q, $(printf '%.2f' "$peer_s") s" "$(kv_ratio "$ours_s" "$peer_s")" "<= 1"
