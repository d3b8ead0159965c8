#!/usr/bin/env bash
# A normal GET while many slow uploads with the access token hold the body
# workers and reconnect at once (bench/compare/slow_uploads_clients.py), against the
# framework's HTTP server (the http_server benchmark's program) and against
# korvel-host with Vanteos, both at their shipped settings: 600 uploads that
# trickle a byte every 2 s, 600 at 1,100 B/s (cut by the 60 s deadline and
# reconnecting: the full run lasts past it) and 100 refused with 503 that
# retry at once. Rows: the slowest and the median GET; goal: within 1 s.
# Usage: bench/compare/slow_uploads.sh [build dir]
#   SECONDS_TRICKLE (20), SECONDS_STEADY (75), SECONDS_REFUSED (10), COUNT (600)
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
ours="$build/bin/http_bench_korvel"
count="${COUNT:-600}"
kv_init slow_uploads
kv_need_built "$ours"
kv_need_tools python3 curl
export KORVEL_ROOT="$work/root"
mkdir -p "$KORVEL_ROOT"
ulimit -n 8192 2>/dev/null || ulimit -n "$(ulimit -Hn)"
driver="$(dirname "$0")/slow_uploads_clients.py"

# run SERVER PORT TOKEN UPLOAD GET MODE COUNT SECONDS
run() {
  local server="$1" mode="$6" out
  out="$(python3 "$driver" "$2" "$3" "$4" "$5" "$mode" "$7" "$8")"
  echo "$server $mode: $out"
  python3 - "$server" "$mode" "$7" "$out" <<'PY' >>"$work/rows.tsv"
import json, sys
server, mode, count, out = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
s = sorted(out["seconds"]) or [10.0]
what = {"trickle": "%s uploads at 1 B/2 s" % count, "steady": "%s uploads at 1,100 B/s" % count,
        "refused": "%s uploads refused (503) retrying" % count}[mode]
print("slow uploads, %s: GET while %s\tmax %.3f s, median %.3f s (%d GETs)\t-\t-\t< 1 s"
      % (server, what, s[-1], s[(len(s) - 1) // 2], len(s)))
PY
}

: >"$work/rows.tsv"
kv_start_server framework "$ours" "$(kv_free_port)"
run framework "$port_framework" none /small /small trickle "$count" "${SECONDS_TRICKLE:-20}"
run framework "$port_framework" none /small /small steady "$count" "${SECONDS_STEADY:-75}"
run framework "$port_framework" none /small /small refused 100 "${SECONDS_REFUSED:-10}"
kv_stop_pid "$pid_framework"

kv_start_vanteos "$build" ""
port="${address##*:}"; port="${port%%/*}"
run korvel-host "$port" "$token" /info /info trickle "$count" "${SECONDS_TRICKLE:-20}"
run korvel-host "$port" "$token" /info /info steady "$count" "${SECONDS_STEADY:-75}"
run korvel-host "$port" "$token" /info /info refused 100 "${SECONDS_REFUSED:-10}"
kv_quit_host

echo
cut -f1,2,5 "$work/rows.tsv" | column -t -s $'\t'
while IFS=$'\t' read -r measure value peer ratio goal; do
  kv_summary "$measure" "$value" "$peer" "$ratio" "$goal"
done <"$work/rows.tsv"
