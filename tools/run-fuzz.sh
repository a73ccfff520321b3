#!/bin/sh
# Runs a libFuzzer target of the clang fuzz build for a given time, starting
# from a copy of its seed corpus (the checked-in corpus is left as it is).
#   tools/run-fuzz.sh SECONDS [TARGET] [BUILD_DIR]
# TARGET defaults to weight_file, BUILD_DIR to build/asan (configured with
# -DTEVRIN_SANITIZE=ON -DTEVRIN_FUZZ=ON). Findings land in the work directory.
set -eu
secs=${1:?usage: run-fuzz.sh SECONDS [TARGET] [BUILD_DIR]}
target=${2:-weight_file}
build=${3:-build/asan}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bin/fuzz_$target"
[ -x "$bin" ] || { echo "no fuzz program $bin (build with TEVRIN_FUZZ=ON)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz_${target}.XXXXXX")
mkdir -p "$work/corpus" "$work/findings"
cp "$root/tests/fuzz/corpus/$target"/* "$work/corpus/"
echo "work directory: $work"
"$bin" -max_total_time="$secs" -max_len=65536 -print_final_stats=1 \
       -artifact_prefix="$work/findings/" "$work/corpus" 2>&1 | tee "$work/log.txt"
echo "findings: $(ls "$work/findings" | wc -l) in $work/findings"
