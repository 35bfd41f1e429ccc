#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it with the checked-in
# .clang-format. Major versions format differently, so it is always Debian 12's clang-format 14.
set -euo pipefail
cd "$(dirname "$0")/.."

format=clang-format-14
if ! command -v "$format" > /dev/null; then
    echo "check-format: $format is missing; bash scripts/deps.sh installs it" >&2
    exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2> /dev/null ||
    find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -printf '%P\n')
if ((${#files[@]} == 0)); then
    echo "check-format: no C++ files found" >&2
    exit 1
fi
if ! "$format" --dry-run --Werror "${files[@]}"; then
    echo "check-format: the files above differ from .clang-format; run $format -i on them" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
