#!/usr/bin/env bash
# Builds everything and runs the whole test suite, installing missing Debian packages first.
# Deterministic: no time-bounded fuzzing (that is scripts/fuzz.sh) and nothing written outside
# the build folders. The last line says how many checks passed and failed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --all
if ! bash scripts/build.sh; then
  echo "0 passed, 1 failed"
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
summary() { grep -Eo '[0-9]+ passed, [0-9]+ failed' "$log" | tail -1; }

ctest --test-dir build --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}" 2>&1 | tee "$log" || true
passed=$(grep -Eo '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 | awk '{print $NF - $4}')
failed=$(grep -Eo '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 | awk '{print $4}')
if [[ -z "$passed" ]]; then passed=0; failed=1; fi
# Told again at the end, since CI may keep only the end of the output.
failures=$(sed -n '/The following tests FAILED:/,/^Errors while running CTest/p' "$log")

# The engine's tests once more in a build without vector code (CALDRITH_SIMD=plain), so the plain
# paths cannot rot.
plain_generator=()
if [[ ! -f build-plain/CMakeCache.txt ]]; then
  plain_generator=(-G Ninja)
fi
if cmake -S . -B build-plain "${plain_generator[@]}" -DCMAKE_BUILD_TYPE=Release -DCALDRITH_SIMD=plain \
  -DCALDRITH_BENCH=OFF > /dev/null &&
  cmake --build build-plain --target caldrith_dsp_tests --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" &&
  build-plain/bin/caldrith_dsp_tests; then
  passed=$((passed + 1))
else
  echo "test: the engine's tests failed in the plain build" >&2
  failures+=$'\n'"test: the engine's tests failed in the plain build"
  failed=$((failed + 1))
fi

# Sanitizer runs of the sample and state tests and replays of every fuzz input; CALDRITH_QUICK=1 skips them.
if [[ "${CALDRITH_QUICK:-0}" != 1 ]]; then
  JOBS="$(nproc)" bash scripts/ci-extra.sh 2>&1 | tee "$log" || true
  extra=$(summary)
  if [[ -n "$extra" ]]; then
    passed=$((passed + ${extra%% passed*}))
    extra_failed=${extra##*, }
    failed=$((failed + ${extra_failed%% failed}))
  else
    failed=$((failed + 1))
  fi
fi

if [[ -n "$failures" ]]; then
  echo "$failures"
fi
echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
