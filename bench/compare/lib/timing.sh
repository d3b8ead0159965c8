# Helpers the bench/compare shell scripts share: a work folder and the
# processes to stop at exit, free ports, starting korvel-host with an add-on
# or nginx on a file tree, timing commands and requests, medians, peak
# memory and ratios. Sourced by a script (". lib/timing.sh"), never run.

# The source tree.
KV_ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"

# The script's name for messages, a work folder "$work" removed at exit, and
# "kv_pids": the processes stopped at exit (newest last).
kv_init() {
  KV_NAME="$1"
  work="$(mktemp -d)"
  kv_pids=()
  trap kv_cleanup EXIT
  trap 'exit 130' INT TERM
}

# Asks a process to end, waits up to 5 s, then kills it.
kv_stop_pid() {
  local pid="$1"
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

kv_cleanup() {
  { exec 3>&-; } 2>/dev/null || true
  local pid
  for pid in "${kv_pids[@]}"; do kv_stop_pid "$pid"; done
  # KV_KEEP=1 keeps the work folder (the servers' output) for a look after a failure.
  if [ "${KV_KEEP:-0}" = 1 ]; then echo "$KV_NAME: work folder kept: $work" >&2; else rm -rf "$work"; fi
}

# kv_skip_all REASON: leaves the script (exit 0) with one row of the summary
# naming it as skipped, with REASON.
kv_skip_all() {
  echo "$KV_NAME: skipped: $1"
  kv_skip "$KV_NAME (all rows)" "$1"
  exit 0
}

# A program of ours that is missing fails the script: make bench builds them
# all. A missing peer tool leaves it, named as skipped in the summary.
kv_need_built() {
  local f
  for f in "$@"; do
    [ -e "$f" ] || { echo "$KV_NAME: $f is not built (make bench)" >&2; exit 1; }
  done
}
kv_need_tools() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null || kv_skip_all "$t is not installed (scripts/install-deps)"
  done
}

# The public test data: KORVEL_CORPORA, else ../shared/corpora beside the
# source tree.
kv_corpora() { echo "${KORVEL_CORPORA:-$KV_ROOT_DIR/../shared/corpora}"; }

# nginx's path, or nothing.
kv_nginx_bin() {
  local bin
  bin="$(command -v nginx || true)"
  [ -z "$bin" ] && [ -x /usr/sbin/nginx ] && bin=/usr/sbin/nginx
  echo "$bin"
}
kv_need_nginx() {
  nginx_bin="$(kv_nginx_bin)"
  [ -n "$nginx_bin" ] || kv_skip_all "nginx is not installed (scripts/install-deps installs nginx-light)"
}

kv_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# kv_start_nginx ROOT PROBE WORKERS CONNECTIONS [HTTP DIRECTIVES]
# Serves ROOT on 127.0.0.1:$nginx_port (a configuration of our own under
# $work/nginx, with sendfile and tcp_nopush on as a user would set them)
# until the script ends and waits, bounded, until PROBE (a path below ROOT)
# answers. Sets nginx_port and nginx_pid; leaves (exit 1) when it
# does not come up. kv_try_nginx: the same, returning 1 instead.
kv_start_nginx() { kv_try_nginx "$@" || exit 1; }
kv_try_nginx() {
  local root="$1" probe="$2" workers="$3" conns="$4" directives="${5:-}"
  [ -n "${nginx_bin:-}" ] || kv_need_nginx
  nginx_port="$(kv_free_port)"
  mkdir -p "$work/nginx/tmp"
  local user_line=""
  # Workers run as nobody otherwise and could not read a root-owned work folder.
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  cat >"$work/nginx/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes $workers;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections $conns; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  $directives
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server { listen 127.0.0.1:$nginx_port; root $root; location / { } }
}
CONF
  "$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" \
    >"$work/nginx.out" 2>"$work/nginx.err" &
  nginx_pid=$!
  kv_pids+=("$nginx_pid")
  for _ in $(seq 1 100); do
    curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$nginx_port/$probe" && return 0
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$KV_NAME: nginx did not start" >&2
  cat "$work/nginx.err" "$work/nginx/error.log" >&2 2>/dev/null || true
  return 1
}

# kv_start_host COMMAND...  (korvel-host --console ..., environment through env)
# Runs the host with its console on a FIFO held open on descriptor 3 (lines
# for it: kv_say); sets host_pid. Output: $work/host.out and host.err.
kv_start_host() {
  mkfifo "$work/console"
  "$@" <"$work/console" >"$work/host.out" 2>"$work/host.err" &
  host_pid=$!
  kv_pids+=("$host_pid")
  exec 3>"$work/console"   # keeps the console open while the runs last
}
kv_say() { echo "$*" >&3; }
kv_quit_host() { echo quit >&3; }

# Waits, bounded, for the add-on's "address ... token ..." line in the host's
# output; sets address and token, or leaves (exit 1).
kv_wait_token() {
  local line
  address="" token=""
  for _ in $(seq 1 300); do
    line="$(grep -m1 -o 'address http[^ ]* token [0-9a-zA-Z]*' "$work/host.out" || true)"
    if [ -n "$line" ]; then
      address="$(echo "$line" | sed -E 's/^address (http:[^ ]+) token .*/\1/')"
      token="$(echo "$line" | sed -E 's/.* token ([0-9a-zA-Z]+)$/\1/')"
      return 0
    fi
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$KV_NAME: the add-on did not start" >&2
  cat "$work/host.out" "$work/host.err" >&2
  exit 1
}

# kv_start_vanteos BUILD PROJECT [HOST OPTION...]
# korvel-host with Vanteos (from a modules folder of its own, beside the
# browser program's double that its menu command starts; the double ends
# with the folder) and the test companion when it is built (and KV_COMPANION
# is not 0), on PROJECT (empty: the host's sample house); opens the browser
# (menu 32500) and waits for the add-on's address and token.
# kv_wall_project BUILD COUNT OUT: the sample house with its elements replaced
# by COUNT walls in rows of 100, written to OUT.
kv_wall_project() {
  python3 - "$1/bin/samples/sample-house.kvproject" "$3" "$2" <<'PY'
import json, sys, uuid
project = json.load(open(sys.argv[1]))
walls = []
for i in range(int(sys.argv[3])):
    x, y = (i % 100) * 2.0, (i // 100) * 2.0
    walls.append({"type": "wall", "guid": str(uuid.UUID(int=i + 1)).upper(), "layer": 2, "story": 0,
                  "flags": 0, "group": "", "renovation": 0,
                  "fields": {"name": "Wall %d" % i, "begin": [x, y], "end": [x + 1.5, y], "height": 3.0,
                             "composite": 1, "structure": 1, "thickness": 0.3, "bottom": 0.0, "offset": 0.0}})
project["elements"] = walls
json.dump(project, open(sys.argv[2], "w"))
PY
}

kv_start_vanteos() {
  local build="$1" project="$2"; shift 2
  local companion="$build/vanteos-test-addons/KvCompanionTest.so" extra=()
  [ -n "$project" ] && set -- --project "$project" "$@"
  kv_need_built "$build/bin/korvel-host" "$build/bin/Vanteos.so"
  mkdir -p "$work/modules"
  cp "$build/bin/Vanteos.so" "$build/bin/Vanteos.kvres" "$build/bin/vanteos_loc.db" "$work/modules/"
  cp "$KV_ROOT_DIR/korvel_common/tests/Addon/peers/korvel_tools_double.py" "$work/modules/Korvel Tools.exe"
  chmod 755 "$work/modules/Korvel Tools.exe"
  if [ "${KV_COMPANION:-1}" = 0 ]; then
    kv_companion=0
  elif [ -e "$companion" ]; then
    extra=(--addon "$companion")
    kv_companion=1
  else
    kv_companion=0
    echo "$KV_NAME: $companion is not built: running without the companion"
  fi
  kv_start_host env KV_VANTEOS_FIRST_PORT="$(kv_free_port)" "$build/bin/korvel-host" --console --no-addons \
    --addon "$work/modules/Vanteos.so" "${extra[@]}" "$@"
  kv_say "menu 32500 1"
  kv_say browser
  kv_wait_token
}

# kv_start_server NAME COMMAND...
# Runs a server program that prints "PORT=<n>" and waits, bounded, for that
# line; sets port_NAME and pid_NAME, or leaves (exit 1).
kv_start_server() {
  local name="$1"; shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  kv_pids+=("$pid")
  printf -v "pid_$name" '%s' "$pid"
  for _ in $(seq 1 100); do
    if grep -q '^PORT=' "$work/$name.out"; then
      printf -v "port_$name" '%s' "$(sed -n 's/^PORT=//p' "$work/$name.out" | head -n1)"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$KV_NAME: $name did not start" >&2
  cat "$work/$name.err" >&2
  exit 1
}

# Seconds curl took for one GET (curl's time_total, the body thrown away);
# leaves (exit 1) on an answer other than 200, so no error page is timed.
kv_curl_seconds() {
  local out
  out="$(curl -sS -o /dev/null -w '%{http_code} %{time_total}' "$@")"
  if [ "${out%% *}" != 200 ]; then echo "$KV_NAME: ${*: -1} answered ${out%% *}" >&2; exit 1; fi
  echo "${out#* }"
}

# kv_curl_config_seconds CONFIG [CURL OPTION...]: wall seconds of one curl
# over every URL of a curl config file (one connection); leaves (exit 1) when
# any answer is not 200. curl -f over several URLs reports only the last one.
kv_curl_config_seconds() {
  local config="$1" start end bad
  shift
  start="$(date +%s.%N)"
  curl -sS -w '%{http_code} %{url_effective}\n' "$@" -K "$config" >"$work/codes.txt"
  end="$(date +%s.%N)"
  bad="$(grep -v -m1 '^200 ' "$work/codes.txt" || true)"
  if [ -n "$bad" ]; then echo "$KV_NAME: ${bad#* } answered ${bad%% *}" >&2; exit 1; fi
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

# kv_measure NAME COMMAND...: prints "seconds kilobytes" (wall time and peak
# RSS by GNU time) of one run; its output goes to $work/NAME.out and .err.
# A failed run prints "0 0" and says so on standard error.
kv_measure() {
  local name="$1"; shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
    echo "$KV_NAME: $name failed: $(head -c 300 "$work/$name.err")" >&2; echo "0 0"; return; }
  cat "$work/time.txt"
}

# kv_alternate ROUNDS FUNCTION A B: FUNCTION A then B in odd rounds, B then A
# in even ones, so neither side always runs on a warmer machine.
kv_alternate() {
  local rounds="$1" fn="$2" a="$3" b="$4" round
  for round in $(seq 1 "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then "$fn" "$a"; "$fn" "$b"; else "$fn" "$b"; "$fn" "$a"; fi
  done
}

# The median of the numbers on standard input (of an even count, the lower one).
kv_median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Resident and peak resident kilobytes of a running process.
kv_rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
kv_peak_rss_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }

# kv_ratio A B [FORMAT]: A / B, or "-" when B is not positive.
kv_ratio() {
  awk -v a="${1:-0}" -v b="${2:-0}" -v f="${3:-%.2f}" 'BEGIN { if (b > 0) printf f, a / b; else printf "-" }'
}

# wrk's requests per second and p99 latency (ms) from its --latency output.
kv_wrk_rps() { awk '/^Requests\/sec:/ { printf "%.1f", $2 }' "$1"; }
kv_wrk_p99_ms() {
  awk '$1 == "99%" {
         v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
         if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000;
         printf "%.3f", v }' "$1"
}

# kv_wrk_threads CONNS: wrk's threads for CONNS connections: one for each up
# to KV_WRK_THREADS (8), so that the load generator does not limit a fast
# server; kv_wrk says when it does.
kv_wrk_threads() {
  local most="${KV_WRK_THREADS:-8}"
  echo $(( $1 < most ? $1 : most ))
}

# kv_wrk OUT CONNS WRK-OPTION... URL: one wrk run over CONNS connections, its
# output in OUT, followed by a line "wrk CPU <share>": wrk's processor time
# over its threads' wall time. A share near 1 means wrk itself was the limit;
# kv_wrk says so on standard error.
kv_wrk() {
  local out="$1" conns="$2" threads share
  shift 2
  threads="$(kv_wrk_threads "$conns")"
  /usr/bin/time -f 'KVWRK %e %U %S' -o "$out.time" timeout "${KV_WRK_LIMIT:-600}" wrk -t"$threads" -c"$conns" "$@" \
    >"$out" 2>&1 || true
  share="$(awk -v t="$threads" '$1 == "KVWRK" && $2 > 0 { printf "%.2f", ($3 + $4) / ($2 * t) }' "$out.time")"
  echo "wrk CPU ${share:--}" >>"$out"
  if awk -v s="${share:-0}" 'BEGIN { exit !(s >= 0.9) }'; then
    echo "${KV_NAME:-wrk}: wrk's $threads threads were busy ${share} of the time at c=$conns: the load generator may be the limit" >&2
  fi
}
# The share kv_wrk wrote.
kv_wrk_cpu() { awk '$1 == "wrk" && $2 == "CPU" { print $3 }' "$1"; }

# kv_wrk_versus PEER OURS_URL PEER_URL DURATION CONNS [HEADER]
# wrk over keep-alive connections (each count in CONNS) against our URL (with
# HEADER, e.g. the access token) and the peer's; prints requests per second,
# p99 latency and the ratios (ours / peer). With wrk_measure set, each count
# is a row of the summary (wrk_goal its goal).
kv_wrk_versus() {
  local peer="$1" ours_url="$2" peer_url="$3" duration="$4" conns_list="$5" header="${6:-}"
  local conns o p op pp hdr=()
  [ -n "$header" ] && hdr=(-H "$header")
  printf '%5s | %10s %10s %7s | %10s %10s %7s\n' conns "ours rps" "$peer rps" ratio "ours p99" "$peer p99" ratio
  for conns in $conns_list; do
    kv_wrk "$work/wrk-ours.txt" "$conns" -d"${duration}s" --timeout 30s --latency "${hdr[@]}" "$ours_url"
    kv_wrk "$work/wrk-peer.txt" "$conns" -d"${duration}s" --timeout 30s --latency "$peer_url"
    o="$(kv_wrk_rps "$work/wrk-ours.txt")"; p="$(kv_wrk_rps "$work/wrk-peer.txt")"
    op="$(kv_wrk_p99_ms "$work/wrk-ours.txt")"; pp="$(kv_wrk_p99_ms "$work/wrk-peer.txt")"
    printf '%5s | %10s %10s %7s | %8sms %8sms %7s\n' "$conns" "${o:--}" "${p:--}" "$(kv_ratio "$o" "$p" %.3f)" \
      "${op:--}" "${pp:--}" "$(kv_ratio "$op" "$pp" %.1f)"
    if [ -n "${wrk_measure:-}" ]; then
      kv_summary "$wrk_measure, c=$conns (req/s)" "${o:--} req/s, p99 ${op:--} ms" \
        "$peer ${p:--} req/s (wrk CPU $(kv_wrk_cpu "$work/wrk-peer.txt"))" "$(kv_ratio "$o" "$p" %.3f)" "${wrk_goal:--}"
    fi
  done
}

# kv_summary MEASURE OURS PEER RATIO GOAL: one goal row of the table
# bench/run.sh prints at the end (nothing when the script runs alone); a row
# short of its goal fails the run. kv_info MEASURE OURS PEER RATIO [NOTE]: an
# informative row (one that mostly times a stand-in), listed apart, never
# failing. kv_skip MEASURE REASON: a row that could not run, named with why.
kv__row() {
  [ -n "${KV_SUMMARY:-}" ] || return 0
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "${5:--}" "$6" >>"$KV_SUMMARY"
}
kv_summary() { kv__row "$1" "$2" "$3" "$4" "${5:--}" goal; }
kv_info() { kv__row "$1" "$2" "$3" "$4" "${5:--}" info; }
kv_skip() { kv__row "$1" "$2" - - - skip; }

# kv_rounds_median ROUNDS FUNCTION A B: FUNCTION A and B in rotated order
# (kv_alternate); each call prints one number, and the medians are left in
# median_A and median_B (names with "-" or "." read as "_").
kv_rounds_median() {
  local rounds="$1" a="$3" b="$4"
  # Not a local: kv_alternate's own "fn" would hide it from kv__round.
  kv__round_fn="$2"
  : >"$work/rounds-$a.txt"; : >"$work/rounds-$b.txt"
  kv__round() { "$kv__round_fn" "$1" >>"$work/rounds-$1.txt"; }
  kv_alternate "$rounds" kv__round "$a" "$b"
  printf -v "median_${a//[-.]/_}" '%s' "$(kv_median <"$work/rounds-$a.txt")"
  printf -v "median_${b//[-.]/_}" '%s' "$(kv_median <"$work/rounds-$b.txt")"
}
