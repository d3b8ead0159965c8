#!/usr/bin/env bash
# Serving a 5 MB member of an offline archive (fresh reader per request, 64 KB
# chunks) against unzip -p and python3 zipfile on the same archive.
# usage: offline_member_compare.sh BUILD_DIR   (a build with -DKORVEL_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build folder}
ours="$build/bench/compare/offline_member_bench_korvel"
[ -x "$ours" ] || ours="$build/bin/offline_member_bench_korvel"
rounds=20
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/src" "$dir/lib"
python3 -c "import os,sys; open(sys.argv[1],'wb').write(os.urandom(2*1024*1024) + b'korvel tools ' * 240000)" "$dir/src/big.html"
(cd "$dir/src" && zip -q "$dir/lib/bench.zip" big.html)
size=$(stat -c %s "$dir/src/big.html")
read -r ours_ms bytes < <("$ours" "$dir/lib" bench big.html "$rounds")
[ "$bytes" -eq $((size * rounds)) ] || { echo "served $bytes bytes, expected $((size * rounds))"; exit 1; }
start=$(date +%s%N)
for _ in $(seq "$rounds"); do unzip -p "$dir/lib/bench.zip" big.html >/dev/null; done
unzip_ms=$(( ($(date +%s%N) - start) / 1000000 ))
py_ms=$(python3 - "$dir/lib/bench.zip" "$rounds" <<'PY'
import sys, time, zipfile
start = time.perf_counter()
for _ in range(int(sys.argv[2])):
    with zipfile.ZipFile(sys.argv[1]) as z, z.open("big.html") as f:
        while f.read(65536):
            pass
print(int((time.perf_counter() - start) * 1000))
PY
)
echo "member: $size bytes, $rounds requests"
echo "ours:          ${ours_ms} ms"
echo "unzip -p:      ${unzip_ms} ms (process start included)"
echo "python zipfile: ${py_ms} ms"
python3 -c "import sys; o,u,p=map(float,sys.argv[1:]); print('ratio ours/unzip: %.2f  ours/python: %.2f' % (o/u if u else 0, o/p if p else 0))" "$ours_ms" "$unzip_ms" "$py_ms"
