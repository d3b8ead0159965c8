#!/usr/bin/env bash
# Reading and writing a generated IFC file of about 200 MB (AC20's records
# repeated, references renumbered): our STEP model (step_bench_korvel)
# against Debian's IFC++ (step_bench_ifcpp) and web-ifc in node, with cat as
# the floor. Whole-process time and peak memory (GNU time), MB/s, ratios.
# Before that, the parse of AC20-FZK-Haus itself as each program times it
# (ours: the STEP model from the file; web-ifc: OpenModel of the file's
# bytes; IFC++: its reader), the programs in turn over ROUNDS rounds after an
# untimed warm-up, medians. The file comes from the public corpora
# (KORVEL_CORPORA, else ../shared/corpora); without it, or without a peer,
# the rows are named in the summary as skipped.
# Usage: bench/compare/ifc_compare.sh [build dir]   (SIZE_MB=megabytes, default 200; ROUNDS=7)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-build/bench}"
size_mb="${SIZE_MB:-200}"
ours="$build/bin/step_bench_korvel"
peer="$build/bin/step_bench_ifcpp"
web_ifc="$root/build/npm/node_modules/web-ifc"
kv_init ifc_compare
corpus="$(kv_corpora)/ifc/AC20-FZK-Haus.ifc"
kv_need_built "$ours"
kv_need_tools python3 /usr/bin/time
if [ ! -f "$corpus" ]; then
  for what in "STEP parse of AC20-FZK-Haus" "IFC read and write"; do
    kv_skip "$what" "$corpus is missing (set KORVEL_CORPORA to the public corpora)"
  done
  echo "ifc_compare: $corpus is missing (set KORVEL_CORPORA)"
  exit 0
fi
rounds="${ROUNDS:-7}"
parse_names=(ours)
declare -A label=([ifcpp]=IFC++ [web-ifc]=web-ifc)
if [ -x "$peer" ]; then parse_names+=(ifcpp)
else kv_skip "IFC against IFC++" "$peer is not built (libifcplusplus-dev missing?)"; fi
if [ -f "$web_ifc/package.json" ] && command -v node >/dev/null; then parse_names+=(web-ifc)
else kv_skip "IFC against web-ifc" "node or $web_ifc is missing (scripts/install-deps)"; fi
parse_once() {
  case "$1" in
    ours) "$ours" "$corpus" "$work/parse.ifc" ;;
    ifcpp) "$peer" "$corpus" "$work/parse.ifc" ;;
    web-ifc) WEB_IFC="$web_ifc" node "$here/ifc_webifc_bench.js" "$corpus" "$work/parse.ifc" ;;
  esac | sed -n 's/.* parse \([0-9.]*\) s.*/\1/p' >>"$work/parse-$1.txt"
}
for name in "${parse_names[@]}"; do parse_once "$name"; : >"$work/parse-$name.txt"; done
for round in $(seq 1 "$rounds"); do
  n=${#parse_names[@]}
  for i in $(seq 0 $((n - 1))); do parse_once "${parse_names[$(( (i + round) % n ))]}"; done
done
declare -A parse_s
echo "STEP parse of $(basename "$corpus") ($(stat -c %s "$corpus") bytes), medians of $rounds rounds"
for name in "${parse_names[@]}"; do
  parse_s[$name]="$(kv_median <"$work/parse-$name.txt")"
  echo "  $name ${parse_s[$name]} s"
done
for name in "${parse_names[@]}"; do
  [ "$name" = ours ] && continue
  kv_summary "STEP parse of AC20-FZK-Haus (time)" "${parse_s[ours]} s" "${label[$name]} ${parse_s[$name]} s" \
    "$(kv_ratio "${parse_s[ours]}" "${parse_s[$name]}")" "<= 1"
done

big="$build/ifc-bench-${size_mb}mb.ifc"
if [ ! -f "$big" ]; then
  python3 "$here/ifc_generate.py" "$corpus" "$big.part" "$size_mb" >/dev/null
  mv "$big.part" "$big"
fi
bytes="$(stat -c %s "$big")"

declare -A secs kb
for name in cat ours ifcpp web-ifc; do
  case "$name" in
    cat) read -r s k < <(kv_measure cat cat "$big") ;;
    ours) read -r s k < <(kv_measure ours "$ours" "$big" "$work/ours.ifc") ;;
    ifcpp) if [ -x "$peer" ]; then read -r s k < <(kv_measure ifcpp "$peer" "$big" "$work/ifcpp.ifc"); else s=0; k=0; fi ;;
    web-ifc) if [ -f "$web_ifc/package.json" ] && command -v node >/dev/null; then
               read -r s k < <(WEB_IFC="$web_ifc" kv_measure web-ifc node --max-old-space-size=8192 "$here/ifc_webifc_bench.js" "$big" "$work/web-ifc.ifc")
             else s=0; k=0; fi ;;
  esac
  secs[$name]="$s"; kb[$name]="$k"
done

echo "read and write of an IFC file of $bytes bytes"
for name in cat ours ifcpp web-ifc; do
  python3 -c "import sys; n,b,s,k=sys.argv[1],float(sys.argv[2]),float(sys.argv[3]),sys.argv[4]; print('  %-8s %s' % (n, 'n/a' if k == '0' else '%8.2f s %8.1f MB/s %10s KB peak' % (s, b/1e6/max(s, 0.01), k)))" \
    "$name" "$bytes" "${secs[$name]}" "${kb[$name]}"
  [ -s "$work/$name.out" ] && [ "$name" != cat ] && sed 's/^/             /' "$work/$name.out" | head -1
done
for rival in cat ifcpp web-ifc; do
  python3 -c "import sys; r,o,t,ok,tk=sys.argv[1],*map(float,sys.argv[2:]); print('  ratio (ours / %s): time %s, peak memory %s' % (r, '%.2f' % (o/max(t, 0.01)) if tk else 'n/a', '%.2f' % (ok/tk) if tk else 'n/a'))" \
    "$rival" "${secs[ours]}" "${secs[$rival]}" "${kb[ours]}" "${kb[$rival]}"
done
[ "${kb[ours]}" != 0 ] || { echo "ifc_compare: our read and write failed" >&2; exit 1; }
for rival in ifcpp web-ifc; do
  if [ "${kb[$rival]}" = 0 ]; then
    [[ " ${parse_names[*]} " == *" $rival "* ]] && kv_skip "IFC read and write against ${label[$rival]}" "${label[$rival]} failed (see above)"
    continue
  fi
  kv_summary "IFC read and write, $((bytes / 1000000)) MB (time)" "${secs[ours]} s" "${label[$rival]} ${secs[$rival]} s" \
    "$(kv_ratio "${secs[ours]}" "${secs[$rival]}")" "<= 1"
  kv_summary "IFC read and write, $((bytes / 1000000)) MB (peak memory)" "${kb[ours]} KB" "${label[$rival]} ${kb[$rival]} KB" \
    "$(kv_ratio "${kb[ours]}" "${kb[$rival]}")" "<= 1"
done
