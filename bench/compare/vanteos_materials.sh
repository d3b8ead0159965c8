#!/usr/bin/env bash
# Vanteos's attribute route listing 5,000 building materials: the add-on in
# korvel-host (the request hops to the host's main thread; with "user_data"
# and "filter_user_data" each material costs one companion call for its user
# data) against nginx serving the same JSON bytes from a file. curl, one
# request after the other, the two sides taking turns; prints the median ms
# per request and per item and the ratio (ours / nginx), for the list with
# user data and, as a floor, the bare list.
# Usage: bench/compare/vanteos_materials.sh [build dir]   (RUNS=requests per side, MATERIALS=count)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
runs="${RUNS:-5}"
materials="${MATERIALS:-5000}"

kv_init vanteos_materials
kv_need_built "$build/bin/korvel-host" "$build/bin/Vanteos.so"
kv_need_tools python3 curl
kv_need_nginx
export KORVEL_ROOT="$work/root" KORVEL_PLATFORM=scripted
mkdir -p "$KORVEL_ROOT"

# The sample house with its building materials in place of the four it has,
# each with user data of its own as the add-on stores it. (Posting it through
# the route would leave one undo step per material, each a copy of the
# stand-in's project: gigabytes for 5,000.)
python3 - "$build/bin/samples/sample-house.kvproject" "$work/materials.json" "$materials" <<'PY'
import base64, json, sys, uuid
project = json.load(open(sys.argv[1]))
def user_data(i):
    text = ('<KorvelUserData version="1.0"><Properties><Unique><code>BM-%05d</code><supplier>bench</supplier>'
            '</Unique></Properties><CustomProperties /></KorvelUserData>' % i)
    return {"version": 1, "platform_sign": 0x5757, "flags": 12, "base64": base64.b64encode(text.encode()).decode()}
kept = [a for a in project["attributes"] if a["kind"] != "building_material"]
for i in range(int(sys.argv[3])):
    kept.append({"kind": "building_material", "index": i + 1, "name": "Material %05d" % i,
                 "guid": str(uuid.UUID(int=0x5000000 + i)).upper(), "flags": 0, "modified": 1700000000,
                 "fields": {"fill": 3 + i % 3, "surface": 1 + i % 2, "density": 100 + i % 2300,
                            "conductivity": 0.03 + (i % 150) / 100.0, "heat_capacity": 800 + i % 300},
                 "user_data": user_data(i + 1)})
project["attributes"] = kept
json.dump(project, open(sys.argv[2], "w"))
PY

kv_start_vanteos "$build" "$work/materials.json"
[ "$kv_companion" = 1 ] || kv_skip_all "the user-data list needs the test companion ($build/vanteos-test-addons/KvCompanionTest.so)"

routes=("attribute/building_material?user_data=1&filter_user_data=1" "attribute/building_material")
names=(user-data bare)
mkdir -p "$work/www"
for i in 0 1; do
  curl -sSf -H "X-Korvel-Access-Token: $token" "${address}${routes[$i]}" -o "$work/www/${names[$i]}.json"
done
python3 - "$work/www/user-data.json" "$work/www/bare.json" "$materials" <<'PY'
import json, sys
with_data, bare, want = json.load(open(sys.argv[1])), json.load(open(sys.argv[2])), int(sys.argv[3])
items = with_data["attributes"]
if len(items) != want or len(bare["attributes"]) != want:
    raise SystemExit("vanteos_materials: %d and %d materials listed, not %d" % (len(items), len(bare["attributes"]), want))
if not all("BM-" in json.dumps(v.get("user_data")) for v in items.values()):
    raise SystemExit("vanteos_materials: a material's user data is missing from the list")
PY
kv_start_nginx "$work/www" bare.json 1 64 "default_type application/json;"

side() { # ours|nginx: one request of the current route, its seconds appended
  if [ "$1" = ours ]; then
    kv_curl_seconds -H "X-Korvel-Access-Token: $token" "${address}${route}" >>"$work/ours.txt"
  else
    kv_curl_seconds "http://127.0.0.1:$nginx_port/$name.json" >>"$work/nginx.txt"
  fi
}
echo "vanteos_materials: $materials building materials, companion loaded; medians of $runs requests per side"
printf '%-10s %10s | %10s %10s | %10s %10s | %7s\n' list bytes "ours ms" "ms/item" "nginx ms" "ms/item" ratio
for i in 0 1; do
  route="${routes[$i]}" name="${names[$i]}"
  : >"$work/ours.txt"; : >"$work/nginx.txt"
  side ours; side nginx; : >"$work/ours.txt"; : >"$work/nginx.txt"   # warm-up
  kv_alternate "$runs" side ours nginx
  o="$(kv_median <"$work/ours.txt")"; p="$(kv_median <"$work/nginx.txt")"
  awk -v n="$name" -v b="$(stat -c %s "$work/www/$name.json")" -v o="$o" -v p="$p" -v c="$materials" 'BEGIN {
    printf "%-10s %10d | %10.2f %10.5f | %10.2f %10.5f | %7.1f\n", n, b, o * 1000, o * 1000 / c, p * 1000, p * 1000 / c,
      (p > 0 ? o / p : 0) }'
done
kv_quit_host
