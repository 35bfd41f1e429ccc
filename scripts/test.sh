#!/usr/bin/env bash
# Builds everything and runs the whole test suite, installing missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --all
bash scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
# The engine's tests once more in a build without vector code (CALDRITH_SIMD=plain), so the plain
# paths cannot rot.
plain_generator=()
if [[ ! -f build-plain/CMakeCache.txt ]]; then
  plain_generator=(-G Ninja)
fi
cmake -S . -B build-plain "${plain_generator[@]}" -DCMAKE_BUILD_TYPE=Release -DCALDRITH_SIMD=plain -DCALDRITH_BENCH=OFF
cmake --build build-plain --target caldrith_dsp_tests --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
build-plain/bin/caldrith_dsp_tests
# Sanitizer runs of the sample and state tests and bounded fuzzing; CALDRITH_QUICK=1 skips them.
if [[ "${CALDRITH_QUICK:-0}" != 1 ]]; then
  JOBS="$(nproc)" bash scripts/ci-extra.sh
fi
