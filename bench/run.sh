#!/usr/bin/env bash
# Runs the benchmarks of a bench build and ends with one table of every
# comparison's summary rows (measure, ours, peer, ratio, goal): the goal
# rows, then apart the informative rows (those that mostly time a stand-in)
# and the rows skipped for a missing input, each with its reason.
# usage: bench/run.sh quick|full BUILD_DIR
#   quick (make bench): every comparison at sizes that finish in about ten
#         minutes together;
#   full (make bench-full): the large and long rows at the sizes of the
#         goals.
# A script that fails (or runs past its time limit), or a goal row short of
# its goal, fails the run, after the others have run and the table is
# printed. Informative rows never fail it.
set -uo pipefail
mode="${1:?quick or full}"
build="${2:?build folder}"
here="$(cd "$(dirname "$0")" && pwd)"
case "$mode" in quick|full) ;; *) echo "usage: $0 quick|full BUILD_DIR" >&2; exit 2 ;; esac

export KV_SUMMARY
KV_SUMMARY="$(mktemp)"
log="$(mktemp -d)"
trap 'rm -rf "$KV_SUMMARY" "$log"' EXIT
failed=()
start_all=$(date +%s)

# step NAME LIMIT_S COMMAND...: runs one benchmark, its output shown as it
# comes; an informative row "NAME ran" stands for it in the table when it
# writes none.
step() {
  local name="$1" limit="$2" rc rows before start
  shift 2
  echo "== $name"
  before=$(wc -l <"$KV_SUMMARY")
  start=$(date +%s)
  timeout --kill-after=10 "$limit" "$@"
  rc=$?
  rows=$(( $(wc -l <"$KV_SUMMARY") - before ))
  if [ "$rc" -ne 0 ]; then
    failed+=("$name")
    [ "$rc" -eq 124 ] && echo "$name: still running after $limit s" >&2
    printf '%s\tFAILED (exit %s)\t-\t-\t-\tfailed\n' "$name" "$rc" >>"$KV_SUMMARY"
  elif [ "$rows" -eq 0 ]; then
    printf '%s\tran in %s s (see above)\t-\t-\t-\tinfo\n' "$name" "$(( $(date +%s) - start ))" >>"$KV_SUMMARY"
  fi
}

# The programs of bench/ (their own tables); quick runs give each case a
# tenth of a second.
bench_args=()
[ "$mode" = quick ] && bench_args=(--benchmark_min_time=0.1)
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] && step "$(basename "$b")" 300 "$b" "${bench_args[@]}"
done

c="$here/compare"
if [ "$mode" = quick ]; then
  # Sizes for a run of minutes; bench-full runs the defaults of each script.
  step http_server      600 env CONNS="1 8 64" ROUNDS=2 DURATION=2 "$c/http_server.sh" "$build"
  step element_walls    300 env DURATION=2 ROUNDS=2 "$c/element_walls.sh" "$build"
  # The stand-in host finds a wall's relations by a scan of the project, so
  # lists with every section grow with the square of the walls: quick runs
  # keep them small.
  step vanteos_walls    300 env WALLS=2000 RUNS=2 READS=50 "$c/vanteos_walls.sh" "$build"
  step vanteos_wall_list 300 env SIZES="1000 10000" RUNS=3 "$c/vanteos_wall_list.sh" "$build"
  step wall_scaling     300 env SIZES="1000 10000" RUNS=7 LISTS="bare read" "$c/wall_scaling.sh" "$build"
  step wall_scaling_sections 300 env SIZES="500 2000" RUNS=3 LISTS=every "$c/wall_scaling.sh" "$build"
  step vanteos_addon_status 300 env DURATION=3 "$c/vanteos_addon_status.sh" "$build"
  step vanteos_materials 300 env MATERIALS=1000 RUNS=3 "$c/vanteos_materials.sh" "$build"
  step vanteos_project_data 300 env WALLS=2000 SIZE_MB=20 RUNS=3 ROUNDS=3 "$c/vanteos_project_data.sh" "$build"
  step flatc_callbacks  300 env CONNS="1 8" ROUNDS=2 "$c/flatc_callbacks.sh" "$build"
  step decoration       300 env ROUNDS=1 "$c/decoration_compare.sh" "$build"
  step ifc              300 env SIZE_MB=20 "$c/ifc_compare.sh" "$build"
  step offline_member   120 "$c/offline_member_compare.sh" "$build"
  step dir_listing      300 env KORVEL_BENCH_ROUNDS=3 "$c/dir_listing_compare.sh" "$build"
  step cors_proxy       300 "$c/cors_proxy_compare.sh" "$build"
  step download_stream  300 "$c/download_stream_compare.sh" "$build"
  step http_download    300 env SIZE=268435456 ROUNDS=3 "$c/http_download.sh" "$build"
  step temp_download    300 env SIZE=268435456 ROUNDS=3 "$c/temp_download.sh" "$build"
  step file_download    300 env SIZE_MB=50 FILES=500 "$c/file_download.sh" "$build"
  step attribute_import 300 env KORVEL_BENCH_SIZES="1000 10000" KORVEL_BENCH_RUNS=3 "$c/attribute_import_compare.sh" "$build"
  step catalogue        300 env KORVEL_BENCH_CATALOGUE_MB=5 \
    KORVEL_BENCH_RUNS=3 "$c/catalogue_compare.py" "$build"
  step zip              300 env KORVEL_BENCH_ZIP_MB=40 KORVEL_BENCH_WRITE_MB=100 KORVEL_BENCH_ROUNDS=3 "$c/zip_compare.py" "$build"
  step dxf              300 env KORVEL_BENCH_DXF_ENTITIES=50000 KORVEL_BENCH_RUNS=3 "$c/dxf_compare.py" "$build"
  step dxf_blocks       300 env KORVEL_BENCH_DXF_HATCHES=5000 KORVEL_BENCH_DXF_INSERTS=5000 KORVEL_BENCH_RUNS=3 \
    "$c/dxf_blocks_compare.py" "$build"
  step mesh             300 env SIZES=100000 "$c/mesh_compare.sh" "$build"
  step vfk              300 env POINTS=100000 PARCELS=30000 "$c/vfk_compare.sh" "$build"
  step drawing          300 env KORVEL_BENCH_DRAWING_ELEMENTS=20000 "$c/drawing_compare.py" "$build"
  step creator          300 env KORVEL_BENCH_CREATOR_ELEMENTS=100000 KORVEL_BENCH_DRAWING_ELEMENTS=20000 \
    "$c/creator_compare.py" "$build"
  step nesting          300 env KORVEL_BENCH_ROUNDS=5 "$c/nesting_compare.py" "$build"
  step thermal          300 env KORVEL_BENCH_THERMAL_SHAPES=2000 "$c/thermal_compare.py" "$build"
  step userdata         300 "$c/userdata_etree.py" "$build"
  step storage          300 env KORVEL_BENCH_STORAGE_PAIRS=500 "$c/storage_compare.py" "$build"
  step signing          300 "$c/signing_compare.py" "$build"
  step signing_frontend 300 "$c/signing_frontend_compare.py" "$build"
  step plugin           300 env CALLS=100 "$c/plugin_roundtrip.py" "$build"
  step slow_uploads     300 env SECONDS_TRICKLE=10 SECONDS_STEADY=10 SECONDS_REFUSED=5 "$c/slow_uploads.sh" "$build"
  # pac_vs_pactester (pactester alone needs minutes) runs in bench-full only.
else
  for s in http_server element_walls vanteos_walls vanteos_wall_list wall_scaling vanteos_addon_status vanteos_materials vanteos_project_data \
           flatc_callbacks decoration_compare ifc_compare offline_member_compare dir_listing_compare \
           cors_proxy_compare download_stream_compare http_download temp_download file_download \
           attribute_import_compare catalogue_compare zip_compare dxf_compare dxf_blocks_compare mesh_compare \
           vfk_compare drawing_compare creator_compare nesting_compare thermal_compare userdata_etree \
           storage_compare signing_compare signing_frontend_compare plugin_roundtrip slow_uploads pac_vs_pactester; do
    script="$c/$s.sh"; [ -e "$script" ] || script="$c/$s.py"
    step "$s" 3600 "$script" "$build"
  done
fi

echo
echo "== summary ($mode, $(( ($(date +%s) - start_all) / 60 )) min)"
python3 "$c/lib/summary.py" "$KV_SUMMARY"
goals=$?
if [ "${#failed[@]}" -ne 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
[ "$goals" -eq 0 ] || { echo "a goal row is short of its goal" >&2; exit 1; }
