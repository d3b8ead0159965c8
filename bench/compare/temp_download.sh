#!/usr/bin/env bash
# A 1 GiB file fetched with curl from the add-on's temporary-file route
# ("temp/payload.bin?type=get", chunked, temp_bench_korvel) and from nginx
# serving the same file. Alternating rounds; each copy is checked. Prints
# medians of curl's time, the throughput and the peak memory of our server
# process, and the ratio.
# Usage: bench/compare/temp_download.sh [build dir]   SIZE=bytes ROUNDS=rounds
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
ours="$build/bin/temp_bench_korvel"
size="${SIZE:-1073741824}"
rounds="${ROUNDS:-3}"
kv_init temp_download
kv_need_built "$ours"
kv_need_tools curl python3 /usr/bin/time
kv_need_nginx
export KORVEL_ROOT="$work/root"
temp="$KORVEL_ROOT/host/temp"
mkdir -p "$temp"
head -c "$size" /dev/urandom > "$temp/payload.bin"
kv_start_nginx "$temp" payload.bin 1 64 "default_type application/octet-stream;"

# Our server runs under /usr/bin/time until its standard input closes.
mkfifo "$work/in"
/usr/bin/time -f '%M' -o "$work/ours.mem" "$ours" "$(kv_free_port)" <"$work/in" >"$work/ours.port" 2>"$work/ours.err" &
ours_pid=$!
kv_pids+=("$ours_pid")
exec 3>"$work/in"
for _ in $(seq 1 100); do [ -s "$work/ours.port" ] && break; sleep 0.1; done
oport="$(cat "$work/ours.port")"

results="$work/results.txt"
run() {
  local tool="$1" url
  if [ "$tool" = ours ]; then url="http://127.0.0.1:$oport/temp/payload.bin?type=get"; else url="http://127.0.0.1:$nginx_port/payload.bin"; fi
  /usr/bin/time -f '%e' -o "$work/time.txt" curl -s -o "$work/copy.bin" "$url"
  cmp -s "$temp/payload.bin" "$work/copy.bin" || { echo "temp_download: the copy from $tool differs"; exit 1; }
  echo "$tool $(cat "$work/time.txt")" >>"$results"
  rm -f "$work/copy.bin"
}
run nginx; : >"$results"
kv_alternate "$rounds" run ours nginx
exec 3>&-
wait "$ours_pid" 2>/dev/null || true

python3 - "$(dirname "$0")/lib" "$results" "$size" "$work/ours.mem" <<'PY'
import sys
sys.path.insert(0, sys.argv.pop(1))
from kvbench import load_rounds, median, spread, ratio, summary
rows = {tool: [r[0] for r in runs] for tool, runs in load_rounds(sys.argv[1]).items()}
size = int(sys.argv[2])
mem = open(sys.argv[3]).read().split()[-1]
print("1 file of %d bytes fetched by curl over 127.0.0.1 (medians, spread max - min)" % size)
med = {}
for tool in ("ours", "nginx"):
    med[tool] = median(rows[tool])
    print("  %-5s %7.2f s (spread %.2f s) %7.0f MB/s" % (tool, med[tool], spread(rows[tool]),
                                                       ratio(size / 1e6, med[tool])))
print("  peak memory of our server process: %s KB" % mem)
print("  ratio (ours / nginx): time %.2f" % ratio(med["ours"], med["nginx"]))
# nginx sends the file with sendfile; ours reads each piece and sends it
# chunked, one copy more per byte (as the CORS proxy's goal allows).
summary("temporary-file route, %d MB to curl (time)" % (size // 1000000), "%.2f s" % med["ours"],
        "nginx %.2f s" % med["nginx"], "%.2f" % ratio(med["ours"], med["nginx"]), "<= 1.2")
PY
