#!/bin/sh
# Runs one harness of build/fuzz on its seeds and the shared corpora
# ($KORVEL_CORPORA, else ../shared/corpora beside the clone):
#   fuzz/run.sh NAME SECONDS [more libFuzzer flags]
# New inputs go to $KORVEL_FUZZ_WORK/NAME (default /tmp/kvfuzz), findings to its crash/ folder.
set -e
name=$1; seconds=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
work=${KORVEL_FUZZ_WORK:-/tmp/kvfuzz}
shared=${KORVEL_CORPORA:-$root/../shared/corpora}
[ -d "$shared" ] || shared=$root/../shared/corpora
mkdir -p "$work/$name" "$work/crash"
case $name in
  ifc) extra="$shared/ifc"; len=65536 ;;
  vfk) extra="$shared/vfk"; len=65536 ;;
  dxf) extra="$shared/dxf/ezdxf"; len=65536 ;;
  zip) extra="$shared/zip/libzip"; len=65536 ;;
  drawing) extra="$root/korvel_common/tests/Documents/data"; len=16384 ;;
  *) extra=""; len=16384 ;;
esac
if [ -n "$extra" ] && [ ! -d "$extra" ]; then
  echo "fuzz/run.sh: no corpus at $extra (set KORVEL_CORPORA); the seeds alone" >&2
  extra=""
fi
dict=
[ -f "$here/dicts/$name.dict" ] && dict="-dict=$here/dicts/$name.dict"
exec "$root/build/fuzz/bin/fuzz_$name" "$work/$name" "$here/seeds/$name" $extra \
  -max_total_time="$seconds" -max_len=$len -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -artifact_prefix="$work/crash/$name-" -print_final_stats=1 $dict "$@"
