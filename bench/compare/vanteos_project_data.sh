#!/usr/bin/env bash
# Vanteos's custom-data route serving a 100 MB project-data file
# ("project_data?type=file&module=bin", the file beside the open project)
# from korvel-host against nginx serving the same file; curl, the two sides
# taking turns, each copy checked. Prints median seconds, MB/s, the time
# ratio (ours / nginx) and the host's peak memory during the transfers. Then
# the status routes that list (the selection of 10,000 walls, the pens)
# against nginx serving the same bytes: median ms per request and the ratio.
# Only the branded editions have the data routes: give a build configured
# with -DKORVEL_VANTEOS_EDITION=PELLURA (or DROVIK); with the maker edition
# only the list routes are measured.
# Usage: bench/compare/vanteos_project_data.sh [build dir]
#   SIZE_MB=megabytes (100), ROUNDS=rounds (3), RUNS=list requests per side (5), WALLS=selected walls (10000)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
size_mb="${SIZE_MB:-100}"
rounds="${ROUNDS:-3}"
runs="${RUNS:-5}"
walls="${WALLS:-10000}"

kv_init vanteos_project_data
kv_need_built "$build/bin/korvel-host" "$build/bin/Vanteos.so"
kv_need_tools python3 curl cmp
kv_need_nginx
export KORVEL_ROOT="$work/root" KORVEL_PLATFORM=scripted
mkdir -p "$KORVEL_ROOT" "$work/project"

# The sample house with 10,000 more walls, saved as house.json; house.bin is
# the module "bin"'s file beside it.
python3 - "$build/bin/samples/sample-house.kvproject" "$work/project/house.json" "$walls" "$work/guids.json" <<'PY'
import json, sys, uuid
project = json.load(open(sys.argv[1]))
guids = []
for i in range(int(sys.argv[3])):
    x, y = (i % 100) * 2.0, (i // 100) * 2.0 + 100.0
    guid = str(uuid.UUID(int=0x7000000 + i)).upper()
    guids.append(guid)
    project["elements"].append({"type": "wall", "guid": guid, "layer": 2, "story": 0, "flags": 0, "group": "",
                                "renovation": 0,
                                "fields": {"name": "Wall %d" % i, "begin": [x, y], "end": [x + 1.5, y],
                                           "height": 3.0, "composite": 1, "structure": 1, "thickness": 0.3,
                                           "bottom": 0.0, "offset": 0.0}})
json.dump(project, open(sys.argv[2], "w"))
json.dump({"wall": guids}, open(sys.argv[4], "w"))
PY
head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/project/house.bin"
size="$(stat -c %s "$work/project/house.bin")"

kv_start_vanteos "$build" "$work/project/house.json"
rest_kb="$(kv_rss_kb "$host_pid")"
kv_start_nginx "$work/project" house.bin 1 64 "default_type application/octet-stream;"
probe="$(curl -s -o /dev/null -w '%{http_code}' -r 0-0 -H "X-Korvel-Access-Token: $token" \
  "${address}project_data?type=file&module=bin")"
if [ "$probe" = 404 ]; then
  echo "vanteos_project_data: this edition has no data routes (configure with -DKORVEL_VANTEOS_EDITION=PELLURA)"
  kv_skip "project-data file route" "this edition has no data routes (configure with -DKORVEL_VANTEOS_EDITION=PELLURA)"
else

results="$work/results.txt"
fetch() { # ours|nginx: one copy of the file, checked; "tool seconds" appended
  local url
  if [ "$1" = ours ]; then url="${address}project_data?type=file&module=bin"; else url="http://127.0.0.1:$nginx_port/house.bin"; fi
  local seconds
  seconds="$(curl -sSf -o "$work/copy.bin" -w '%{time_total}' -H "X-Korvel-Access-Token: $token" "$url")"
  cmp -s "$work/project/house.bin" "$work/copy.bin" || { echo "vanteos_project_data: the copy from $1 differs"; exit 1; }
  echo "$1 $seconds" >>"$results"
  rm -f "$work/copy.bin"
}
fetch nginx; : >"$results"   # warm-up: the file into the page cache
kv_alternate "$rounds" fetch ours nginx
peak_kb="$(kv_peak_rss_kb "$host_pid")"

python3 - "$(dirname "$0")/lib" "$results" "$size" "$rest_kb" "$peak_kb" <<'PY'
import sys
sys.path.insert(0, sys.argv.pop(1))
from kvbench import load_rounds, median, spread, ratio
rows = {tool: [r[0] for r in runs] for tool, runs in load_rounds(sys.argv[1]).items()}
size, rest, peak = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print("project-data file of %d bytes fetched by curl over 127.0.0.1 (medians of %d rounds, spread max - min)"
      % (size, len(rows["ours"])))
med = {}
for tool in ("ours", "nginx"):
    med[tool] = median(rows[tool])
    print("  %-5s %7.3f s (spread %.3f s) %7.0f MB/s" % (tool, med[tool], spread(rows[tool]), ratio(size / 1e6, med[tool])))
print("  korvel-host: %d KB at rest with the project open, peak %d KB (+%d KB, %.2f of the file's size)"
      % (rest, peak, peak - rest, (peak - rest) * 1024.0 / size))
print("  ratio (ours / nginx): time %.2f" % ratio(med["ours"], med["nginx"]))
PY
fi

# The list routes: the selection (every added wall selected) and the pens.
code="$(curl -sS -o "$work/select.out" -w '%{http_code}' -H "X-Korvel-Access-Token: $token" \
  -H 'Content-Type: application/json' --data-binary "@$work/guids.json" "${address}selection")"
[ "$code" = 200 ] || { echo "vanteos_project_data: selection POST answered $code: $(head -c 200 "$work/select.out")"; exit 1; }
mkdir -p "$work/www"
routes=(selection pens)
for r in "${routes[@]}"; do curl -sSf -H "X-Korvel-Access-Token: $token" "${address}$r" -o "$work/www/$r"; done
python3 - "$work/www/selection" "$work/www/pens" "$walls" <<'PY'
import json, sys
selection, pens = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
count = sum(len(v) for v in selection.values() if isinstance(v, (list, dict)))
if count < int(sys.argv[3]) or len(pens) != 255:
    raise SystemExit("vanteos_project_data: %d selected, %d pens" % (count, len(pens)))
PY
# A second nginx would need a second configuration: the first one's root gets the files.
cp "$work/www/selection" "$work/www/pens" "$work/project/"

side() {
  if [ "$1" = ours ]; then
    kv_curl_seconds -H "X-Korvel-Access-Token: $token" "${address}${route}" >>"$work/ours.txt"
  else
    kv_curl_seconds "http://127.0.0.1:$nginx_port/$route" >>"$work/nginx.txt"
  fi
}
echo "list routes, medians of $runs requests per side (nginx serves the same bytes as a file)"
printf '  %-10s %10s | %10s %10s | %7s\n' route bytes "ours ms" "nginx ms" ratio
for route in "${routes[@]}"; do
  : >"$work/ours.txt"; : >"$work/nginx.txt"
  side ours; side nginx; : >"$work/ours.txt"; : >"$work/nginx.txt"   # warm-up
  kv_alternate "$runs" side ours nginx
  o="$(kv_median <"$work/ours.txt")"; p="$(kv_median <"$work/nginx.txt")"
  awk -v n="$route" -v b="$(stat -c %s "$work/www/$route")" -v o="$o" -v p="$p" 'BEGIN {
    printf "  %-10s %10d | %10.2f %10.2f | %7.1f\n", n, b, o * 1000, p * 1000, (p > 0 ? o / p : 0) }'
done
kv_quit_host
