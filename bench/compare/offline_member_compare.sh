#!/usr/bin/env bash
# Serving a 5 MB member of an offline archive (fresh reader per request, 64 KB
# chunks) 20 times against python3 zipfile opening the archive and reading
# the member as often, both timed inside the program; unzip -p, with its
# process starts, as a third column. After an untimed warm-up ours and
# python take turns over ROUNDS rounds; medians.
# usage: offline_member_compare.sh BUILD_DIR   (a build with -DKORVEL_BUILD_BENCH=ON; ROUNDS=5)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"
build=${1:?build folder}
ours="$build/bench/compare/offline_member_bench_korvel"
[ -x "$ours" ] || ours="$build/bin/offline_member_bench_korvel"
requests=20
rounds="${ROUNDS:-5}"
kv_init offline_member
kv_need_built "$ours"
kv_need_tools python3 zip unzip
dir="$work"
mkdir "$dir/src" "$dir/lib"
python3 -c "import os,sys; open(sys.argv[1],'wb').write(os.urandom(2*1024*1024) + b'korvel tools ' * 240000)" "$dir/src/big.html"
(cd "$dir/src" && zip -q "$dir/lib/bench.zip" big.html)
size=$(stat -c %s "$dir/src/big.html")

member_round() {
  local ms bytes
  case "$1" in
    ours) read -r ms bytes < <("$ours" "$dir/lib" bench big.html "$requests")
          [ "$bytes" -eq $((size * requests)) ] || { echo "served $bytes bytes, expected $((size * requests))" >&2; exit 1; }
          echo "$ms" ;;
    python) python3 - "$dir/lib/bench.zip" "$requests" <<'PY'
import sys, time, zipfile
start = time.perf_counter()
for _ in range(int(sys.argv[2])):
    with zipfile.ZipFile(sys.argv[1]) as z, z.open("big.html") as f:
        while f.read(65536):
            pass
print(int((time.perf_counter() - start) * 1000))
PY
    ;;
  esac >>"$work/member-$1.txt"
}
member_round ours; member_round python; : >"$work/member-ours.txt"; : >"$work/member-python.txt"
kv_alternate "$rounds" member_round ours python
ours_ms="$(kv_median <"$work/member-ours.txt")"
py_ms="$(kv_median <"$work/member-python.txt")"
start=$(date +%s%N)
for _ in $(seq "$requests"); do unzip -p "$dir/lib/bench.zip" big.html >/dev/null; done
unzip_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "member: $size bytes, $requests requests, medians of $rounds rounds"
echo "ours:           ${ours_ms} ms"
echo "python zipfile: ${py_ms} ms"
echo "unzip -p:       ${unzip_ms} ms (process starts included)"
echo "ratio ours/python: $(kv_ratio "$ours_ms" "$py_ms")  ours/unzip: $(kv_ratio "$ours_ms" "$unzip_ms")"
kv_summary "offline archive, a 5 MB member served $requests times (time)" "$ours_ms ms" "python zipfile $py_ms ms" \
  "$(kv_ratio "$ours_ms" "$py_ms")" "<= 1"
