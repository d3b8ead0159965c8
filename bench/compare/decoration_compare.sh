#!/usr/bin/env bash
# The IFC export decoration (AddonBase::DecorateIfcExport: read, twelve
# passes with fixed wall records, the ZIP archive with the report) of a
# generated IFC file with 20,000 tagged walls, against web-ifc doing the same
# work through its own API (decoration_webifc_bench.js): the same file read,
# the same records added, the model and the report deflated into a ZIP.
# Wall time and peak memory (GNU time) of whole processes, after an untimed
# run of each (warm caches), in rotated rounds; medians and their ratios.
# Usage: bench/compare/decoration_compare.sh [build dir]
#   (WALLS=count, default 20000; ROUNDS, default 3)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-build/bench}"
walls="${WALLS:-20000}"
rounds="${ROUNDS:-3}"
ours="$build/bin/decoration_bench_korvel"
web_ifc="$root/build/npm/node_modules/web-ifc"
kv_init decoration_compare
kv_need_built "$ours"
kv_need_tools python3 /usr/bin/time
python3 - "$work/model.ifc" "$work/tags.txt" "$walls" <<'PY'
import sys, uuid
path, tags_path, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(path, 'w') as f, open(tags_path, 'w') as t:
    f.write("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
            "FILE_NAME('model.ifc','2026-01-01T00:00:00',(''),(''),'bench','bench','');\n"
            "FILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n"
            "#1=IFCPERSON($,$,'',$,$,$,$,$);\n#2=IFCORGANIZATION($,'',$,$,$);\n"
            "#3=IFCPERSONANDORGANIZATION(#1,#2,$);\n#4=IFCAPPLICATION(#2,'1','bench','bench');\n"
            "#5=IFCOWNERHISTORY(#3,#4,$,.ADDED.,$,$,$,0);\n"
            "#6=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#7=IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.);\n"
            "#8=IFCSIUNIT(*,.VOLUMEUNIT.,$,.CUBIC_METRE.);\n#9=IFCUNITASSIGNMENT((#6,#7,#8));\n"
            "#10=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',#5,'bench',$,$,$,$,$,#9);\n"
            "#11=IFCMATERIAL('Material 1');\n")
    ref = 100
    for i in range(n):
        tag = str(uuid.UUID(int=i + 1)).upper()
        f.write("#%d=IFCWALLSTANDARDCASE('%s',#5,'Wall %d',$,$,$,$,'%s');\n" % (ref, '%022d' % i, i, tag))
        t.write(tag + "\n")
        ref += 1
    f.write("ENDSEC;\nEND-ISO-10303-21;\n")
PY
bytes="$(stat -c %s "$work/model.ifc")"

have_peer=0
[ -f "$web_ifc/package.json" ] && command -v node >/dev/null && have_peer=1

# One run over the walls of a tags file: "seconds kilobytes" appended to
# $work/NAME.runs.
run() {
  local name="$1" tags="${2:-$work/tags.txt}" s k
  case "$name" in
    ours) read -r s k < <(kv_measure ours "$ours" "$work/model.ifc" "$tags") ;;
    web-ifc) read -r s k < <(WEB_IFC="$web_ifc" kv_measure web-ifc node \
                               "$here/decoration_webifc_bench.js" "$work/model.ifc" "$tags" "$work/web-ifc.zip") ;;
  esac
  [ "$k" != 0 ] || { echo "$KV_NAME: $name failed" >&2; exit 1; }
  echo "$s $k" >>"$work/$name.runs"
}
names=(ours)
[ "$have_peer" = 1 ] && names+=(web-ifc)
# Warm-up, not counted: the same programs and model over a hundred walls.
head -n 100 "$work/tags.txt" >"$work/warm-up.txt"
for name in "${names[@]}"; do run "$name" "$work/warm-up.txt"; : >"$work/$name.runs"; done
if [ "$have_peer" = 1 ]; then kv_alternate "$rounds" run ours web-ifc; else for _ in $(seq 1 "$rounds"); do run ours; done; fi
median_of() { awk -v c="$2" '{ print $c }' "$work/$1.runs" | kv_median; }
ours_s="$(median_of ours 1)"; ours_k="$(median_of ours 2)"

# The same bytes out: the decorated model's size in each archive.
member_size() { python3 -c "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).getinfo('model.ifc').file_size)" "$1"; }
echo "IFC export decoration of $walls walls ($bytes bytes), medians of $rounds rotated rounds"
echo "  ours     ${ours_s} s ${ours_k} KB peak   $(head -1 "$work/ours.out"); model $(member_size "$work/model.zip") bytes"
if [ "$have_peer" = 1 ]; then
  peer_s="$(median_of web-ifc 1)"; peer_k="$(median_of web-ifc 2)"
  echo "  web-ifc  ${peer_s} s ${peer_k} KB peak   $(head -1 "$work/web-ifc.out")"
  echo "  ratio (ours / web-ifc): time $(kv_ratio "$ours_s" "$peer_s"), peak memory $(kv_ratio "$ours_k" "$peer_k")"
  kv_summary "IFC export decoration, $walls walls, both decorate and deflate into a ZIP (time)" "$ours_s s" "web-ifc $peer_s s" \
    "$(kv_ratio "$ours_s" "$peer_s")" "<= 1"
  kv_summary "IFC export decoration, $walls walls, both decorate and deflate into a ZIP (peak memory)" "$ours_k KB" "web-ifc $peer_k KB" \
    "$(kv_ratio "$ours_k" "$peer_k")" "<= 1"
else
  echo "  web-ifc  n/a (node or web-ifc missing)"
  kv_skip "IFC export decoration, $walls walls, against web-ifc" "node or $web_ifc is missing (scripts/install-deps)"
fi
