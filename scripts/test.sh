#!/usr/bin/env bash
# Builds everything and runs the whole test suite, installing missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --all
bash scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
# Sanitizer runs of the sample and state tests and bounded fuzzing; CALDRITH_QUICK=1 skips them.
if [[ "${CALDRITH_QUICK:-0}" != 1 ]]; then
  JOBS="$(nproc)" bash scripts/ci-extra.sh
fi
