#!/bin/sh
# Runs every benchmark program of a native build once on a tiny budget, all at
# once: a smoke run, not a timing, so that a benchmark that breaks is seen. A
# program fails by its exit status or by a benchmark that stops with an error
# (other than a kernel level this processor lacks). With a MinGW build, its
# plain timing program runs under Wine too.
#   bench-smoke.sh NATIVE_BUILD [MINGW_BUILD]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
native=$(cd "$1" && pwd)
mingw="${2:-}"
logs="$native/bench-smoke"
rm -rf "$logs"
mkdir -p "$logs"

# the arguments of one program's smoke run
args() {
  case "$1" in
    bench_soak) echo "--benchmark_min_time=0.001 --minutes=1" ;;
    # its report's quality measurements alone take minutes
    bench_resample) echo "--benchmark_min_time=0.001 --report_seconds=0 --benchmark_filter=/48000/" ;;
    bench_resample_sse2) echo "--report_seconds=0.001" ;;
    network_timing*) echo "--frames 10 --lines 10" ;;
    *) echo "--benchmark_min_time=0.001" ;;
  esac
}

pids=""
for p in "$native"/bench/bench_* "$native/bench/network_timing"; do
  [ -f "$p" ] && [ -x "$p" ] || continue  # not the directories some create there
  n=$(basename "$p")
  # shellcheck disable=SC2046
  ( if "$p" $(args "$n") >"$logs/$n.log" 2>&1; then echo 0; else echo $?; fi >"$logs/$n.rc" ) &
  pids="$pids $!"
done
if [ -n "$mingw" ]; then
  ( cd "$mingw/bench"
    if "$root/tools/wine-run.sh" ./network_timing.exe $(args network_timing) \
        >"$logs/network_timing.exe.log" 2>&1; then echo 0; else echo $?; fi >"$logs/network_timing.exe.rc" ) &
  pids="$pids $!"
fi
# shellcheck disable=SC2086
wait $pids || true

failed=0 ran=0
for rc in "$logs"/*.rc; do
  n=$(basename "$rc" .rc)
  ran=$((ran + 1))
  errors=$(grep 'ERROR OCCURRED' "$logs/$n.log" | grep -v 'this processor lacks the level' || true)
  if [ "$(cat "$rc")" != 0 ] || [ -n "$errors" ]; then
    echo "bench-smoke: $n failed (exit $(cat "$rc"))"; tail -n 20 "$logs/$n.log"
    failed=$((failed + 1))
  fi
done
[ "$ran" -gt 0 ] || { echo "bench-smoke: no benchmark programs in $native/bench" >&2; exit 1; }
echo "bench-smoke: $ran programs ran once, $failed failed (logs: $logs)"
[ "$failed" = 0 ]
