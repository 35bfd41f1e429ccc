#!/usr/bin/env bash
# caldrith-cli render and state restore a raw state block (--state) before the other settings.
set -euo pipefail
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

"$cli" state --set masterVol=-7 --set a_engine=Grain --out saved.bin > /dev/null 2>&1
shown=$("$cli" state --state saved.bin --set a_pan=20 2> /dev/null)
for expected in '<PARAM id="masterVol" value="-7.0"' '<PARAM id="a_engine" value="2.0"' '<PARAM id="a_pan" value="20.0"'; do
    grep -qF "$expected" <<< "$shown" || { echo "state --state: missing $expected" >&2; exit 1; }
done
"$cli" render --state saved.bin --out out.wav --seconds 0.5 --notes 60 > /dev/null
[[ -s out.wav ]] || { echo "render --state wrote no audio" >&2; exit 1; }

echo "not a state" > junk.bin
for command in state render; do
    set +e
    message=$("$cli" "$command" --state junk.bin --out out2.wav 2>&1 > /dev/null)
    status=$?
    set -e
    [[ $status == 2 && $message == *"is not a complete Caldrith state"* ]] \
        || { echo "$command --state junk.bin: status $status, '$message'" >&2; exit 1; }
done
