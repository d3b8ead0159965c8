#!/usr/bin/env bash
# Whether the wall list costs the same per wall in a small and a large
# project: Vanteos in korvel-host lists the walls (element/wall?array=1; with
# geometry and IFC data, the sections the host reads wall by wall; and with
# every section), built fresh for each request (each request carries a query
# parameter of its own, which the route ignores), at each size of SIZES. One korvel-host per size runs
# for the whole measurement, and the sizes take turns in rounds, each round
# starting with another size, so that a change of load on the machine falls
# on every size alike. In a round each size lists as many walls as the
# largest size holds (a project of 1,000 walls ten times beside one list of
# 10,000), each request timed by curl's time_total. Prints the median ms per
# list and us per wall at each size, and the largest size's cost per wall over
# the smallest's (1.0 is flat). The rows are informative. The list with
# geometry and IFC data is mostly the add-on's own work, the bare one the
# add-on's and the stand-in host's record reads. With every section the
# stand-in host's scans of the project (a wall's relations, its openings, its
# quantities) take most of the time and grow with the walls.
# Usage: bench/compare/wall_scaling.sh [build dir]   (SIZES; RUNS: rounds of
# the lists with sections, the bare list gets three times as many;
# LISTS: any of "bare", "read" and "every", all three by default)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
sizes="${SIZES:-1000 10000 100000}"
runs="${RUNS:-5}"
lists_asked="${LISTS:-bare read every}"
kinds=()
[[ " $lists_asked " == *" bare "* ]] && kinds+=(0)
[[ " $lists_asked " == *" read "* ]] && kinds+=(2)
[[ " $lists_asked " == *" every "* ]] && kinds+=(1)

bare="element/wall?array=1"
every="$bare&geometry=1&placement=1&attributes=1&quantities=1&ifc=1"
by_wall="$bare&geometry=1&ifc=1"
route_of=("$bare" "$every" "$by_wall")
name_of=("$bare" "every section" "geometry and ifc")
what_of=("element/wall list" "element/wall list with every section" "element/wall list with geometry and IFC data")
note_of=("flat is 1.0; the add-on's work and the stand-in host's record reads"
  "flat is 1.0; mostly the stand-in host's scans of the project, which grow with the walls"
  "flat is 1.0; mostly the add-on's own work")

# --serve BUILD WALLS: korvel-host with Vanteos on a project of WALLS walls;
# prints "address token pid" and serves until its standard input ends.
if [ "${1:-}" = --serve ]; then
  build="$2"
  kv_init wall_scaling
  kv_need_tools python3 curl
  export KORVEL_ROOT="$work/root" KORVEL_PLATFORM=scripted
  mkdir -p "$KORVEL_ROOT"
  kv_wall_project "$build" "$3" "$work/walls.json"
  kv_start_vanteos "$build" "$work/walls.json" >&2
  echo "$address $token $host_pid"
  read -r _ || true
  kv_quit_host
  exit 0
fi

kv_init wall_scaling
kv_need_built "$build/bin/korvel-host" "$build/bin/Vanteos.so"
kv_need_tools python3 curl
read -r -a size_list <<<"$sizes"
largest=0
for n in "${size_list[@]}"; do [ "$n" -gt "$largest" ] && largest="$n"; done

# Each host serves while a descriptor of ours holds its input open; closing
# them ends the hosts before the work folder goes. All are started before any
# is opened, so that none inherits another's.
declare -A addr tok feed pid
close_feeds() { local fd; for fd in "${feed[@]}"; do eval "exec $fd>&-" 2>/dev/null || true; done; }
trap 'close_feeds; kv_cleanup' EXIT
for n in "${size_list[@]}"; do
  mkfifo "$work/in-$n"
  "$0" --serve "$build" "$n" <"$work/in-$n" >"$work/out-$n" 2>"$work/err-$n" &
  pid[$n]="$!"
  kv_pids+=("$!")
done
for n in "${size_list[@]}"; do
  exec {fd}>"$work/in-$n"
  feed[$n]="$fd"
done
for n in "${size_list[@]}"; do
  for _ in $(seq 1 1200); do
    [ -s "$work/out-$n" ] && break
    kill -0 "${pid[$n]}" 2>/dev/null || break
    sleep 0.1
  done
  read -r addr[$n] tok[$n] _ <"$work/out-$n" || true
  if [ -z "${tok[$n]:-}" ]; then
    echo "wall_scaling: korvel-host on $n walls did not start" >&2
    cat "$work/err-$n" >&2
    exit 1
  fi
done

# size_round SIZE ROUTE ROUND: LARGEST walls listed in fresh lists of SIZE
# walls (each with a fresh value of its own); prints their seconds together.
size_round() {
  local n="$1" route="$2" round="$3" i total=0 s
  for i in $(seq 1 $(( (largest + n - 1) / n ))); do
    s="$(kv_curl_seconds -H "X-Korvel-Access-Token: ${tok[$n]}" "${addr[$n]}$route&fresh=$round-$i")"
    total="$(awk -v a="$total" -v b="$s" 'BEGIN { print a + b }')"
  done
  echo "$total"
}

declare -A per
for k in "${kinds[@]}"; do
  route="${route_of[$k]}"; rounds="$runs"
  [ "$k" = 0 ] && rounds=$((runs * 3))
  for n in "${size_list[@]}"; do
    curl -sSf -H "X-Korvel-Access-Token: ${tok[$n]}" "${addr[$n]}${route}&fresh=0" -o "$work/reply.json"
    count="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["elements"]))' "$work/reply.json")"
    if [ "$count" != "$n" ]; then
      echo "wall_scaling: a list of $n walls had $count walls" >&2
      exit 1
    fi
    : >"$work/rounds-$n.txt"
  done
  for r in $(seq 0 $((rounds - 1))); do
    m="${#size_list[@]}"
    for j in $(seq 0 $((m - 1))); do
      n="${size_list[$(( (r + j) % m ))]}"
      size_round "$n" "$route" "$k-$r" >>"$work/rounds-$n.txt"
    done
  done
  for n in "${size_list[@]}"; do
    lists=$(( (largest + n - 1) / n ))
    seconds="$(kv_median <"$work/rounds-$n.txt")"
    per[$k,$n]="$(awk -v s="$seconds" -v w="$((lists * n))" 'BEGIN { printf "%.2f", s * 1e6 / w }')"
    printf 'wall_scaling: %-26s %7d walls  %9.1f ms per list  %8s us per wall  (median of %d rounds of %d lists)\n' \
      "${name_of[$k]}" "$n" \
      "$(awk -v s="$seconds" -v l="$lists" 'BEGIN { print s * 1000 / l }')" "${per[$k,$n]}" "$rounds" "$lists"
  done
done
first_n="${size_list[0]}"
last_n="${size_list[${#size_list[@]} - 1]}"
if [ "$first_n" != "$last_n" ]; then
  for k in "${kinds[@]}"; do
    what="${what_of[$k]}"
    ratio="$(kv_ratio "${per[$k,$last_n]}" "${per[$k,$first_n]}" %.2f)"
    echo "wall_scaling: $what, cost per wall at $last_n over $first_n walls: $ratio"
    kv_info "$what built fresh, cost per wall at $last_n / $first_n walls" \
      "${per[$k,$last_n]} us at $last_n" "${per[$k,$first_n]} us at $first_n" "$ratio" "${note_of[$k]}"
  done
fi
