#!/usr/bin/env bash
# Requests per second, CPU time per request and errors of the framework's
# HTTP server against cpp-httplib (64 worker threads, as ours) and nginx
# (nginx-light, a static file), all serving the same JSON bytes on 127.0.0.1,
# measured with wrk over keep-alive connections (1, 8, 64, 256 and 1024) for
# a small and a 150 KB route. The servers take turns in a rotated order over
# several rounds after a warm-up; medians and the spread (max - min, in % of
# the median) are printed, then the requests per second that are left while
# 64 clients hold half-sent request heads.
# Our answers (and cpp-httplib's) are made per request; ours go out chunked
# (Transfer-Encoding: chunked), nginx sends the file with a Content-Length
# (sendfile on, as a user sets it). wrk gets a thread per connection up to
# eight (kv_wrk_threads), and its own CPU use is printed beside the rates.
# Then /large-unchanged, informative: ours sends the 150 KB bytes made once
# at the start (the server's transport without the writer) against nginx's
# same file.
# Usage: bench/compare/http_server.sh [build dir]
#   DURATION=seconds per run (2), ROUNDS=rounds (3), NGINX_WORKERS (4),
#   CONNS="1 8 64 256 1024"
set -euo pipefail
. "$(dirname "$0")/lib/timing.sh"

build="${1:-build/bench}"
ours="$build/bin/http_bench_korvel"
peer="$build/bin/http_bench_peer"
duration="${DURATION:-2}"
rounds="${ROUNDS:-3}"
nginx_workers="${NGINX_WORKERS:-4}"
conns_list="${CONNS:-1 8 64 256 1024}"

kv_init http_server
kv_need_built "$ours"
kv_need_tools wrk curl python3
nginx_bin="$(kv_nginx_bin)"
export KORVEL_ROOT="$work/root"
mkdir -p "$KORVEL_ROOT"

servers=(ours)
kv_start_server ours "$ours" "$(kv_free_port)"
# Our server again, on routes that write the same answers the old way (the
# JSON library's stream writer): what the server did before its own writer.
servers+=(oldjson)
pid_oldjson="$pid_ours"
port_oldjson="$port_ours"
if [ -x "$peer" ]; then
  kv_start_server httplib "$peer"
  servers+=(httplib)
else
  echo "http_server: $peer is not built (libcpp-httplib-dev missing?): running without it"
  kv_skip "HTTP server against cpp-httplib" "$peer is not built (libcpp-httplib-dev missing?)"
fi

# The bytes our routes send, dechunked, are what nginx serves as files.
mkdir -p "$work/www"
curl -sf -o "$work/unchanged-large" "http://127.0.0.1:$port_ours/unchanged/large"
for route in small large; do
  curl -sf -o "$work/www/$route" "http://127.0.0.1:$port_ours/$route"
  curl -sf -o "$work/old-$route" "http://127.0.0.1:$port_ours/library/$route"
  cmp -s "$work/www/$route" "$work/old-$route" || { echo "http_server: the library writer's /$route differs from ours"; exit 1; }
  [ "$route" = large ] && { cmp -s "$work/www/large" "$work/unchanged-large" || { echo "http_server: /unchanged/large differs"; exit 1; }; }
  if [ -n "${port_httplib:-}" ]; then
    curl -sf -o "$work/httplib-$route" "http://127.0.0.1:$port_httplib/$route"
    cmp -s "$work/www/$route" "$work/httplib-$route" || { echo "http_server: cpp-httplib's /$route differs from ours"; exit 1; }
  fi
done

if [ -n "$nginx_bin" ]; then
  if kv_try_nginx "$work/www" small "$nginx_workers" 4096 \
       "default_type application/json; keepalive_requests 10000000; keepalive_timeout 60;"; then
    pid_nginx="$nginx_pid"
    port_nginx="$nginx_port"
    servers+=(nginx)
  else
    echo "http_server: running without nginx"
    kv_skip "150 KB JSON built per request, against nginx" "nginx did not start"
  fi
else
  echo "http_server: nginx is not installed (scripts/install-deps installs nginx-light): running without it"
  kv_skip "150 KB JSON built per request, against nginx" "nginx is not installed (scripts/install-deps)"
fi

clk_tck="$(getconf CLK_TCK)"
# CPU ticks (user + system) of a server: its process, and for nginx its
# worker processes too.
cpu_ticks() {
  local name="$1" pid
  eval "pid=\$pid_$name"
  local all="$pid"
  if [ "$name" = nginx ]; then
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do all="$all $child"; done
  fi
  local total=0
  for p in $all; do
    if [ -r "/proc/$p/stat" ]; then
      # Fields after the command name: utime is the 12th, stime the 13th.
      total=$((total + $(sed 's/^.*) //' "/proc/$p/stat" | awk '{ print $12 + $13 }')))
    fi
  done
  echo "$total"
}

# One wrk run: appends "route conns server round rps cpu_us errors wrk_cpu" to the results.
results="$work/results.tsv"
: >"$results"
measure() { # server route conns round [file]
  local name="$1" route="$2" conns="$3" round="$4" out="${5:-$results}" port path="$2"
  eval "port=\$port_$name"
  [ "$name" = oldjson ] && path="library/$route"
  if [ "$route" = large-unchanged ]; then path=large; [ "$name" = ours ] && path=unchanged/large; fi
  local before after
  before="$(cpu_ticks "$name")"
  kv_wrk "$work/wrk.txt" "$conns" -d"${duration}s" --timeout 5s "http://127.0.0.1:$port/$path"
  after="$(cpu_ticks "$name")"
  awk -v name="$name" -v route="/$route" -v conns="$conns" -v round="$round" \
      -v ticks="$((after - before))" -v hz="$clk_tck" '
    / requests in / { requests = $1 }
    /^Requests\/sec:/ { rps = $2 }
    /Socket errors:/ { gsub(/,/, ""); errors += $4 + $6 + $8 + $10 }
    /Non-2xx or 3xx responses:/ { errors += $5 }
    $1 == "wrk" && $2 == "CPU" { wrk = $3 }
    END {
      cpu = (requests > 0) ? ticks / hz * 1e6 / requests : -1
      printf "%s\t%s\t%s\t%s\t%.0f\t%.1f\t%d\t%s\n", route, conns, name, round, rps + 0, cpu, errors + 0, wrk + 0
    }' "$work/wrk.txt" >>"$out"
}

echo "servers: ${servers[*]}; ${duration}s per run, $rounds rounds in rotated order after a warm-up"
echo "our answers are chunked (Transfer-Encoding: chunked) and made per request; cpp-httplib's are made"
echo "per request (JSON library writer) with Content-Length; nginx sends the same bytes as a static file"

for name in "${servers[@]}"; do
  for route in small large; do measure "$name" "$route" 8 0 "$work/warmup.tsv"; done
done

n=${#servers[@]}
for route in small large large-unchanged; do
  for conns in $conns_list; do
    for round in $(seq 1 "$rounds"); do
      for i in $(seq 0 $((n - 1))); do
        name="${servers[$(( (i + round) % n ))]}"
        # The bytes made once: ours against nginx only.
        [ "$route" = large-unchanged ] && [ "$name" != ours ] && [ "$name" != nginx ] && continue
        measure "$name" "$route" "$conns" "$round"
      done
    done
  done
done

# 64 clients that send half a request head and then nothing, held open while
# 8 connections measure /small; each such run follows one without them.
stalled="$work/stalled.tsv"
: >"$stalled"
cat >"$work/stall.py" <<'EOF'
import socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    held.append(s)
print("HELD", flush=True)
time.sleep(3600)
EOF
free="$work/free.tsv"
: >"$free"
stall_servers=()
for s in "${servers[@]}"; do [ "$s" != oldjson ] && stall_servers+=("$s"); done
m=${#stall_servers[@]}
for round in $(seq 1 "$rounds"); do
  for i in $(seq 0 $((m - 1))); do
    name="${stall_servers[$(( (i + round) % m ))]}"
    eval "port=\$port_$name"
    measure "$name" small 8 "$round" "$free"
    python3 "$work/stall.py" "$port" 64 >"$work/stall.out" 2>&1 &
    stall_pid=$!
    kv_pids+=("$stall_pid")
    for _ in $(seq 1 50); do grep -q HELD "$work/stall.out" && break; sleep 0.1; done
    measure "$name" small 8 "$round" "$stalled"
    kv_stop_pid "$stall_pid"
  done
done

KV_LIB="$KV_ROOT_DIR/bench/compare/lib" python3 - "$results" "$stalled" "$free" "${servers[@]}" <<'EOF'
import os, statistics, sys
results, stalled, free_runs, servers = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]

def load(path):
    rows = {}
    for line in open(path):
        route, conns, name, _round, rps, cpu, errors, wrk = line.rstrip("\n").split("\t")
        rows.setdefault((route, int(conns), name), []).append((float(rps), float(cpu), int(errors), float(wrk)))
    return rows

def median(values):
    return statistics.median(values) if values else 0.0

def spread(values):
    m = median(values)
    return (max(values) - min(values)) / m * 100 if values and m > 0 else 0.0

rows = load(results)
label = {"ours": "ours", "oldjson": "old-json", "httplib": "httplib", "nginx": "nginx"}
others = [s for s in servers if s != "ours"]
print()
print("medians of %d rounds; (spread: max - min in %% of the median); ratios: ours / theirs" %
      max([len(v) for v in rows.values()] + [0]))
print("old-json: our server writing the same answers with the JSON library's stream writer, as it did before")
head = "%-6s %5s |" % ("route", "conns")
for s in servers:
    head += " %17s" % (label[s] + " req/s")
head += " |" + "".join(" %9s" % ("/" + label[s]) for s in others)
head += " | CPU us/req" + "".join(" %8s" % label[s] for s in servers)
head += " | errors" + "".join(" %8s" % label[s] for s in servers)
head += " | wrk CPU" + "".join(" %8s" % label[s] for s in servers)
print(head)
print("wrk CPU: wrk's processor time over its threads' wall time (near 1: wrk itself was the limit)")
for route in ("/small", "/large", "/large-unchanged"):
    for conns in sorted({k[1] for k in rows if k[0] == route}):
        line = "%-6s %5d |" % (route, conns)
        rps = {}
        for s in servers:
            r = [d[0] for d in rows.get((route, conns, s), [])]
            rps[s] = median(r)
            line += " %9.0f (%4.0f%%)" % (rps[s], spread(r))
        line += " |" + "".join(" %9s" % ("%.2f" % (rps["ours"] / rps[s]) if rps[s] > 0 else "-") for s in others)
        line += " |           " + "".join(" %8.1f" % median([d[1] for d in rows.get((route, conns, s), [])]) for s in servers)
        line += " |       " + "".join(" %8d" % sum(d[2] for d in rows.get((route, conns, s), [])) for s in servers)
        wrk = {s: median([d[3] for d in rows.get((route, conns, s), [])]) for s in servers}
        line += " |        " + "".join(" %8.2f" % wrk[s] for s in servers)
        print(line)
        sys.path.insert(0, os.environ["KV_LIB"])
        from kvbench import info, summary
        if route == "/small" and rps.get("httplib", 0) > 0:
            # The small answer against a server that also makes it per request.
            row = summary if conns == 1 else info
            row("small JSON built per request, c=%d (req/s)" % conns, "%.0f req/s" % rps["ours"],
                "cpp-httplib %.0f req/s" % rps["httplib"], "%.3f" % (rps["ours"] / rps["httplib"]),
                ">= 1" if conns == 1 else "-")
        if route == "/large" and rps.get("nginx", 0) > 0:
            # Goal rows at 1, 8 and 64 connections; larger counts are shown.
            row = summary if conns in (1, 8, 64) else info
            row("150 KB JSON built per request, c=%d (req/s)" % conns, "%.0f req/s" % rps["ours"],
                "nginx %.0f req/s (wrk CPU %.2f)" % (rps["nginx"], wrk["nginx"]),
                "%.3f" % (rps["ours"] / rps["nginx"]), ">= 0.3" if conns in (1, 8, 64) else "-")
        if route == "/large-unchanged" and rps.get("nginx", 0) > 0:
            info("150 KB JSON made once, sent again for each request, c=%d (req/s)" % conns,
                 "%.0f req/s" % rps["ours"], "nginx %.0f req/s (wrk CPU %.2f)" % (rps["nginx"], wrk["nginx"]),
                 "%.3f" % (rps["ours"] / rps["nginx"]), "the server's transport alone")

held = load(stalled)
unheld = load(free_runs)
print()
print("64 clients holding half a request head: /small over 8 connections (req/s left, errors)")
for s in servers:
    if s == "oldjson":
        continue
    with_stall = [d[0] for d in held.get(("/small", 8, s), [])]
    errs = sum(d[2] for d in held.get(("/small", 8, s), []))
    free = median([d[0] for d in unheld.get(("/small", 8, s), [])])
    left = median(with_stall)
    share = "%.0f%%" % (left / free * 100) if free > 0 else "-"
    print("  %-8s %10.0f req/s with the stalled clients, %10.0f without (%s left), errors %d"
          % (label[s], left, free, share, errs))
EOF
