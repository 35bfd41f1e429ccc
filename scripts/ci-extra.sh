#!/usr/bin/env bash
# Extra checks, deterministic: the sample stress test (and the other sample and state tests) and the
# host stress test on the built VST3 under ThreadSanitizer and AddressSanitizer, then every committed
# fuzz corpus and regression input replayed one by one through its libFuzzer target with a time and
# memory limit. Time-bounded fuzzing that looks for new inputs is scripts/fuzz.sh. Nothing is written
# outside BUILD_ROOT; the last line says how many checks passed and failed.
#
#   JOBS=2 INPUT_SECONDS=10 BUILD_ROOT=build-extra scripts/ci-extra.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/fuzz-common.sh"
jobs=${JOBS:-2}
input_seconds=${INPUT_SECONDS:-10}
build_root=${BUILD_ROOT:-$root/build-extra}
tests='SampleStress.*:SampleSlots.*:SampleDecode.*:PluginState.*:FuzzRegressions.*:HostilePath*'
# Eight stress runs showed the race that teardown crashes came from in every one of four tries.
host_tests=('HostStress.*' 'Vst3State.*')
stress_runs=${STRESS_RUNS:-8}
passed=0
failed=0
failures=()
logs=$build_root/logs
mkdir -p "$logs"

step() { printf '\n== %s (%ds so far)\n' "$1" "$SECONDS"; }
# count RC NAME [LOG]: a failure is told at once and again at the end, with what its log says went
# wrong, since CI may keep only the end of the output.
count()
{
    if [[ $1 == 0 ]]; then
        passed=$((passed + 1))
        return
    fi
    failed=$((failed + 1))
    failures+=("$2|${3:-}")
    echo "ci-extra: FAILED $2" >&2
}
# Runs a test binary with its output both shown and kept in $logs/$1.log.
run_logged()
{
    local name=$1
    shift
    run_unrandomised "$@" 2>&1 | tee "$logs/$name.log"
}

for sanitizer in thread address; do
    step "caldrith_sanitizer_tests with -fsanitize=$sanitizer"
    dir=$build_root/$sanitizer
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCALDRITH_SANITIZE="$sanitizer" -DCALDRITH_BENCH=OFF > "$dir.configure.log"
    ninja -j"$jobs" -C "$dir" caldrith_sanitizer_tests caldrith_host_tests
    rc=0
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" \
        run_logged "$sanitizer-tests" "$dir/bin/caldrith_sanitizer_tests" --gtest_filter="$tests" || rc=$?
    count $rc "caldrith_sanitizer_tests under the $sanitizer sanitizer" "$logs/$sanitizer-tests.log"
    # Each group in a process of its own, as ctest would run it; the unload test ends its process.
    for test in "${host_tests[@]}"; do
        rc=0
        name=$sanitizer-host-${test%%.*}
        CALDRITH_STRESS_RUNS=$stress_runs TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
            ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" \
            run_logged "$name" "$dir/bin/caldrith_host_tests" --gtest_filter="$test" || rc=$?
        count $rc "caldrith_host_tests ($test) under the $sanitizer sanitizer" "$logs/$name.log"
    done
done

step "fuzz targets (clang, libFuzzer)"
dir=$build_root/fuzz
build_fuzzers "$root" "$dir" "$jobs"
# A failing replay leaves its crash file here, never in the work tree.
artifacts=$build_root/replay-artifacts
mkdir -p "$artifacts"
export ASAN_OPTIONS="detect_leaks=0"

for target in "${fuzz_targets[@]}"; do
    mapfile -t inputs < <(find "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target" -type f ! -name '.*' | sort)
    step "$target: replaying ${#inputs[@]} inputs, at most ${input_seconds}s each"
    for input in "${inputs[@]}"; do
        rc=0
        # libFuzzer's own -timeout reports a slow input; the outer limit catches one stuck before it starts.
        timeout --kill-after=5 $((input_seconds + 30)) \
            setarch "$(uname -m)" -R "$dir/bin/$target" -timeout="$input_seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
            -artifact_prefix="$artifacts/" "$input" > "$artifacts/last.log" 2>&1 || rc=$?
        if [[ $rc != 0 ]]; then
            tail -20 "$artifacts/last.log" >&2
            cp "$artifacts/last.log" "$logs/$target-$(basename "$input").log"
        fi
        count $rc "$target ${input#"$root"/}" "$logs/$target-$(basename "$input").log"
    done
done

step "done"
for failure in "${failures[@]}"; do
    log=${failure#*|}
    echo "ci-extra: FAILED ${failure%%|*}"
    if [[ -f $log ]]; then
        grep -E -m 40 '^\[  FAILED  \]|Failure$|Expected|Which is|Value of|error:|ThreadSanitizer|AddressSanitizer|LeakSanitizer|SUMMARY|^    #[0-9] ' "$log" || true
        echo "-- the end of $log:"
        tail -15 "$log"
    fi
done
echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
