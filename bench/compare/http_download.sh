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
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
ours="$build/bin/download_bench_korvel"
size="${SIZE:-1073741824}"
rounds="${ROUNDS:-3}"
kv_init http_download
kv_need_built "$ours"
kv_need_tools curl python3 /usr/bin/time
kv_need_nginx
export KORVEL_ROOT="$work/root"
mkdir -p "$KORVEL_ROOT" "$work/serve" "$work/out"
head -c "$size" /dev/urandom > "$work/serve/payload.bin"
kv_start_nginx "$work/serve" payload.bin 2 256 "default_type application/octet-stream;"
url="http://127.0.0.1:$nginx_port/payload.bin"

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
kv_alternate "$rounds" run ours curl

python3 - "$(dirname "$0")/lib" "$results" "$size" "$rounds" <<'EOF'
import sys
sys.path.insert(0, sys.argv.pop(1))
from kvbench import load_rounds, median, spread, ratio, summary
rows = load_rounds(sys.argv[1])
size, rounds = int(sys.argv[2]), int(sys.argv[3])
print("download of %d bytes over 127.0.0.1 from nginx: medians of %d alternating rounds (spread: max - min)" % (size, rounds))
med = {}
for tool in ("ours", "curl"):
    secs = [r[0] for r in rows[tool]]
    kbs = [r[1] for r in rows[tool]]
    med[tool] = (median(secs), median(kbs))
    print("  %-5s %7.2f s (spread %.2f s) %10.0f KB peak  %7.0f MB/s"
          % (tool, med[tool][0], spread(secs), med[tool][1], ratio(size / 1e6, med[tool][0])))
o, c = med["ours"], med["curl"]
print("  ratio (ours / curl): time %.2f, peak memory %.2f" % (ratio(o[0], c[0]), ratio(o[1], c[1])))
summary("HTTP download of %d MB from nginx (time)" % (size // 1000000), "%.2f s" % o[0], "curl -o %.2f s" % c[0],
        "%.2f" % ratio(o[0], c[0]), "<= 1")
EOF
