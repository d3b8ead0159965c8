#!/usr/bin/env bash
# Whether the wall list costs the same per wall in a small and a large
# project: Vanteos in korvel-host lists the walls (element/wall?array=1, and
# again with every section), built fresh for each request (each request
# carries a query parameter of its own, which the route ignores and the
# answer cache keys by), at each size of SIZES. Prints the median ms per list
# and us per wall at each size, and the largest size's cost per wall over the
# smallest's (1.0 is flat).
# Usage: bench/compare/wall_scaling.sh [build dir]   (SIZES, RUNS: the fewest
# requests per size; a small project gets more, about 100,000 walls listed in
# all, so its median is not one short request's noise)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
sizes="${SIZES:-1000 10000 100000}"
runs="${RUNS:-5}"

bare="element/wall?array=1"
every="$bare&geometry=1&placement=1&attributes=1&quantities=1&ifc=1"

# One size: for the bare and the full list, the median seconds of its fresh
# lists and the walls listed.
measure_size() {
  local walls="$1" i route count
  kv_wall_project "$build" "$walls" "$work/walls.json"
  kv_start_vanteos "$build" "$work/walls.json"
  local n="$runs"
  [ $((100000 / walls)) -gt "$n" ] && n=$((100000 / walls))
  for route in "$bare" "$every"; do
    curl -sSf -H "X-Korvel-Access-Token: $token" "${address}${route}&fresh=0" -o "$work/reply.json"
    count="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["elements"]))' "$work/reply.json")"
    rm -f "$work/reply.json"
    for i in $(seq 1 "$n"); do
      kv_curl_seconds -H "X-Korvel-Access-Token: $token" "${address}${route}&fresh=$i"
    done | kv_median | awk -v c="$count" '{ print $1, c }'
  done
  kv_quit_host
}

if [ "${1:-}" = --one ]; then
  build="$2"
  kv_init wall_scaling
  kv_need_tools python3 curl
  export KORVEL_ROOT="$work/root" KORVEL_PLATFORM=scripted
  mkdir -p "$KORVEL_ROOT"
  measure_size "$3"
  exit 0
fi

kv_init wall_scaling
kv_need_built "$build/bin/korvel-host" "$build/bin/Vanteos.so"
declare -A per
first_n="" last_n=""
for n in $sizes; do
  mapfile -t lines < <("$0" --one "$build" "$n")
  for k in 0 1; do
    read -r seconds count <<<"${lines[$k]:-}"
    if [ -z "${count:-}" ] || [ "$count" != "$n" ]; then
      echo "wall_scaling: a list of $n walls had ${count:-no} walls" >&2
      exit 1
    fi
    per[$k,$n]="$(awk -v s="$seconds" -v c="$count" 'BEGIN { printf "%.2f", s * 1e6 / c }')"
    printf 'wall_scaling: %-26s %7d walls  %9.1f ms per list  %8s us per wall\n' \
      "$([ "$k" = 0 ] && echo "$bare" || echo "every section")" "$n" \
      "$(awk -v s="$seconds" 'BEGIN { print s * 1000 }')" "${per[$k,$n]}"
  done
  [ -z "$first_n" ] && first_n="$n"
  last_n="$n"
done
if [ "$first_n" != "$last_n" ]; then
  for k in 0 1; do
    what="$([ "$k" = 0 ] && echo "element/wall list" || echo "element/wall list with every section")"
    ratio="$(kv_ratio "${per[$k,$last_n]}" "${per[$k,$first_n]}" %.2f)"
    echo "wall_scaling: $what, cost per wall at $last_n over $first_n walls: $ratio"
    kv_summary "$what built fresh, cost per wall at $last_n / $first_n walls" \
      "${per[$k,$last_n]} us at $last_n" "${per[$k,$first_n]} us at $first_n" "$ratio" "<= 1.2"
  done
fi
