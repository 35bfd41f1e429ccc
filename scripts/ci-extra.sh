#!/usr/bin/env bash
# Extra CI checks: the sample stress test (and the other sample and state tests) and the host
# stress test on the built VST3 under ThreadSanitizer and AddressSanitizer, then each libFuzzer
# target for a bounded time.
# Crash inputs land in fuzz/regressions/<target>/; commit them, they are replayed here and
# by the FuzzRegressions tests of every normal build.
#
#   JOBS=2 FUZZ_SECONDS=60 BUILD_ROOT=build-extra scripts/ci-extra.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}
fuzz_seconds=${FUZZ_SECONDS:-60}
build_root=${BUILD_ROOT:-$root/build-extra}
tests='SampleStress.*:SampleSlots.*:SampleDecode.*:PluginState.*:FuzzRegressions.*'
# Eight stress runs showed the race that teardown crashes came from in every one of four tries.
host_tests=('HostStress.*' 'Vst3State.*')
stress_runs=${STRESS_RUNS:-8}
status=0
mkdir -p "$build_root"

step() { printf '\n== %s (%ds so far)\n' "$1" "$SECONDS"; }

for sanitizer in thread address; do
    step "caldrith_tests with -fsanitize=$sanitizer"
    dir=$build_root/$sanitizer
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCALDRITH_SANITIZE="$sanitizer" -DCALDRITH_BENCH=OFF > "$dir.configure.log"
    ninja -j"$jobs" -C "$dir" caldrith_tests caldrith_host_tests
    # setarch -R: the sanitizers' fixed shadow layout clashes with wide address randomisation.
    if ! TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" \
        setarch "$(uname -m)" -R "$dir/bin/caldrith_tests" --gtest_filter="$tests"; then
        echo "ci-extra: the $sanitizer build reported a fault" >&2
        status=1
    fi
    # Each group in a process of its own, as ctest would run it; the unload test ends its process.
    for test in "${host_tests[@]}"; do
        if ! CALDRITH_STRESS_RUNS=$stress_runs TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
            ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" \
            setarch "$(uname -m)" -R "$dir/bin/caldrith_host_tests" --gtest_filter="$test"; then
            echo "ci-extra: the $sanitizer build of the host tests ($test) reported a fault" >&2
            status=1
        fi
    done
done

step "fuzzers (clang, libFuzzer)"
dir=$build_root/fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCALDRITH_FUZZ=ON -DCALDRITH_TESTS=OFF -DCALDRITH_BENCH=OFF > "$dir.configure.log"
ninja -j"$jobs" -C "$dir" StateFuzz SampleDecodeFuzz PresetDocumentFuzz

for target in StateFuzz SampleDecodeFuzz PresetDocumentFuzz; do
    regressions=$root/fuzz/regressions/$target
    corpus=$build_root/corpus/$target
    mkdir -p "$regressions" "$corpus"
    fuzzer=$dir/bin/$target
    export ASAN_OPTIONS="detect_leaks=0"

    mapfile -t kept < <(find "$regressions" -type f ! -name '.*' | sort)
    if (( ${#kept[@]} > 0 )); then
        step "$target: replaying ${#kept[@]} kept inputs"
        setarch "$(uname -m)" -R "$fuzzer" -rss_limit_mb=4096 "${kept[@]}" || status=1
    fi

    step "$target: fuzzing for ${fuzz_seconds}s"
    if ! setarch "$(uname -m)" -R "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=30 -rss_limit_mb=4096 \
        -artifact_prefix="$regressions/" -print_final_stats=1 "$corpus" "$root/fuzz/corpus/$target"; then
        echo "ci-extra: $target found a failing input; it is kept under fuzz/regressions/$target/" >&2
        status=1
    fi
done

step "done"
exit $status
