#!/usr/bin/env bash
# JSON.parse and JSON.stringify of a 1 MB document: the page script layer of
# the engine stand-in against Debian's duk interpreter on the same script.
# usage: v8_json_compare.sh BUILD_DIR   (a build with -DKORVEL_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build folder}
ours="$build/bench/compare/v8_bench_korvel"
[ -x "$ours" ] || ours="$build/bin/v8_bench_korvel"
command -v duk >/dev/null || { echo "duk is missing (scripts/install-deps)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir/doc.json" <<'PY'
import json, sys
items = [{"id": i, "name": "item %d \u0141" % i, "tags": ["a", "b", "c"], "value": i + 0.5, "ok": i % 2 == 0}
         for i in range(13000)]
open(sys.argv[1], "w", encoding="utf-8").write(json.dumps({"items": items}, separators=(",", ":"), ensure_ascii=False))
PY
size=$(stat -c %s "$dir/doc.json")
{
  printf 'var text = '; python3 -c 'import json,sys; print(json.dumps(open(sys.argv[1], encoding="utf-8").read()))' "$dir/doc.json"
  printf ';\nvar t0 = Date.now();\nfor (var i = 0; i < 10; i++) { var o = JSON.parse(text); var s = JSON.stringify(o); }\n'
  printf 'if (s.length !== text.length) throw new Error("round trip changed the length");\n'
  printf 'var elapsed = Date.now() - t0;\nif (typeof print === "function") print(elapsed);\nelapsed;\n'
} > "$dir/bench.js"
duk_ms=$(duk "$dir/bench.js" | tail -1)
start=$(date +%s%N)
"$ours" "$dir/bench.js" >/dev/null
ours_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "document: $size bytes, 10 parse+stringify rounds"
echo "duk:        ${duk_ms} ms (inside the script)"
echo "our layer:  ${ours_ms} ms (whole run, script compile included)"
python3 -c "import sys; d=float(sys.argv[1]); o=float(sys.argv[2]); print('ratio ours/duk: %.2f' % (o / d if d else 0))" "$duk_ms" "$ours_ms"
