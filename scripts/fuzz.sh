#!/usr/bin/env bash
# Time-bounded fuzzing of every libFuzzer target, in parallel: run it before resolving work that
# touches a parser (sample decoding, state blocks, preset documents). Not part of the test
# command, since what it finds depends on luck. Each target's growing corpus and any failing
# input stay under BUILD_ROOT; review a finding, then commit it to fuzz/regressions/<target>/,
# where the test command replays it.
#
#   FUZZ_SECONDS=1800 JOBS=4 BUILD_ROOT=build-extra scripts/fuzz.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/fuzz-common.sh"
jobs=${JOBS:-2}
fuzz_seconds=${FUZZ_SECONDS:-600}
build_root=${BUILD_ROOT:-$root/build-extra}
dir=$build_root/fuzz

build_fuzzers "$root" "$dir" "$jobs"
export ASAN_OPTIONS="detect_leaks=0"

pids=()
for target in "${fuzz_targets[@]}"; do
    corpus=$build_root/fuzz-corpus/$target
    findings=$build_root/fuzz-findings/$target
    mkdir -p "$corpus" "$findings"
    echo "fuzz: $target for ${fuzz_seconds}s, log $build_root/fuzz-$target.log"
    run_unrandomised "$dir/bin/$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
        -malloc_limit_mb=1024 -artifact_prefix="$findings/" -print_final_stats=1 \
        "$corpus" "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target" > "$build_root/fuzz-$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!pids[@]}"; do
    target=${fuzz_targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build_root/fuzz-$target.log" | grep -o '[0-9]*$' || echo "?")
        echo "fuzz: $target ran $runs inputs clean"
    else
        echo "fuzz: $target found a failing input, kept under $build_root/fuzz-findings/$target/" >&2
        status=1
    fi
done
exit $status
