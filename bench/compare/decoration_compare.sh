#!/usr/bin/env bash
# The IFC export decoration (AddonBase::DecorateIfcExport: read, twelve
# passes with fixed wall records, the ZIP archive with the report) of a
# generated IFC file with 20,000 tagged walls, against web-ifc opening and
# saving the same file in node. Whole-process time and peak memory (GNU time)
# and their ratios.
# Usage: bench/compare/decoration_compare.sh [build dir]   (WALLS=count, default 20000)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-build/bench}"
walls="${WALLS:-20000}"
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

read -r ours_s ours_k < <(kv_measure ours "$ours" "$work/model.ifc" "$work/tags.txt")
if [ -f "$web_ifc/package.json" ] && command -v node >/dev/null; then
  read -r peer_s peer_k < <(WEB_IFC="$web_ifc" kv_measure web-ifc node "$here/ifc_webifc_bench.js" "$work/model.ifc" "$work/web-ifc.ifc")
else
  peer_s=0; peer_k=0
fi
echo "IFC export decoration of $walls walls ($bytes bytes)"
echo "  ours     ${ours_s} s ${ours_k} KB peak   $(head -1 "$work/ours.out")"
if [ "$peer_k" != 0 ]; then
  echo "  web-ifc  ${peer_s} s ${peer_k} KB peak   $(head -1 "$work/web-ifc.out") (open and save only)"
  python3 -c "import sys; o,t,ok,tk=map(float,sys.argv[1:]); print('  ratio (ours / web-ifc): time %.2f, peak memory %.2f' % (o/max(t,0.01), ok/tk))" \
    "$ours_s" "$peer_s" "$ours_k" "$peer_k"
else
  echo "  web-ifc  n/a (node or web-ifc missing)"
fi
if [ "$peer_k" != 0 ]; then
  kv_summary "IFC export decoration, $walls walls (time)" "$ours_s s" "web-ifc open+save $peer_s s" "$(kv_ratio "$ours_s" "$peer_s")" "<= 1"
  kv_summary "IFC export decoration, $walls walls (peak memory)" "$ours_k KB" "web-ifc $peer_k KB" "$(kv_ratio "$ours_k" "$peer_k")" "<= 1"
fi
