#!/usr/bin/env bash
# The proxy auto-config interpreter (bench_pac) against pacparser's
# pactester: the same generated 50 KB script evaluated for 10,000 URLs.
# pactester reads the script once and evaluates it for every URL of the
# list; bench_pac makes a fresh engine and reads the script anew each time.
# pactester needs about two minutes for the 10,000 evaluations here.
# Usage: bench/compare/pac_vs_pactester.sh [build dir]
set -euo pipefail

build="${1:-build/bench}"
ours="$build/bin/bench_pac"
. "$(dirname "$0")/lib/timing.sh"
KV_NAME=pac_vs_pactester
kv_need_built "$ours"
kv_need_tools pactester

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export KORVEL_ROOT="$work/root"
mkdir -p "$KORVEL_ROOT"

seconds() { python3 -c 'import sys,time; print(f"{time.time():.6f}")'; }

start=$(seconds)
KORVEL_BENCH_PAC_SCRIPT="$work/bench.pac" "$ours" --benchmark_format=console >"$work/ours.txt"
end=$(seconds)
ours_s=$(python3 -c "print($end - $start)")
cat "$work/ours.txt"

start=$(seconds)
pactester -p "$work/bench.pac" -f "$work/bench.pac.urls" -c 192.0.2.1 >"$work/theirs.txt"
end=$(seconds)
theirs_s=$(python3 -c "print($end - $start)")
lines=$(wc -l <"$work/theirs.txt")
answers=$(sed 's/^.* : //' "$work/theirs.txt" | sort -u | head -3)

echo "script: $(wc -c <"$work/bench.pac") bytes, $lines evaluations by pactester, its answers: $answers"
python3 - "$ours_s" "$theirs_s" <<'PY'
import sys
ours, theirs = float(sys.argv[1]), float(sys.argv[2])
print(f"bench_pac (whole process): {ours:.3f} s   pactester: {theirs:.3f} s   ratio ours/pactester: {ours/theirs:.2f}")
PY
