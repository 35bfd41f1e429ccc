#!/usr/bin/env bash
# Checks every tracked C++ file's #include lines against the include directions that
# docs/ARCHITECTURE.md declares in its "Include directions" table, and the JUCE headers the engine and
# the preset library may use. Prints each breach and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

doc=docs/ARCHITECTURE.md
# Rows of the table: "| `folder` | `allowed`, `allowed` |" becomes "folder allowed allowed".
rules=$(awk '
    /^## / { inside = ($0 == "## Include directions") }
    inside && /^\| `/ {
        split($0, cells, "|")
        folder = cells[2]; allowed = cells[3]
        gsub(/[` ]/, "", folder); gsub(/[`,]/, " ", allowed)
        print folder, allowed
    }' "$doc")
if [[ -z $rules ]]; then
    echo "check-includes: no include directions found in $doc" >&2
    exit 1
fi

# The JUCE modules the engine may include, and the GUI modules neither it nor the presets may.
dsp_juce='^juce_(core|audio_basics|audio_formats|dsp)/'
gui_juce='^juce_(graphics|gui_basics|gui_extra|audio_utils)/'

# The most specific rule for a path: "folder allowed..." or nothing.
rule_for() {
    local path=$1 best="" chosen="" line folder
    while read -r line; do
        folder=${line%% *}
        if [[ ($path == "$folder" || $path == "$folder"/*) && ${#folder} -gt ${#best} ]]; then
            best=$folder
            chosen=$line
        fi
    done <<< "$rules"
    [[ -n $best ]] && echo "$chosen"
    return 0
}

# Where a quoted include resolves: beside the file, from the root, or from tests/ (the tests' include path).
resolve() {
    local dir=$1 name=$2 candidate
    for candidate in "$dir/$name" "$name" "tests/$name"; do
        if [[ -f $candidate ]]; then
            realpath --relative-to=. -m "$candidate"
            return
        fi
    done
}

breaches=0
breach() {
    echo "$1: $2" >&2
    breaches=$((breaches + 1))
}

while read -r file; do
    rule=$(rule_for "$file")
    top=${file%%/*}
    [[ -z $rule && $top != dsp && $top != presets ]] && continue
    read -r folder allowed <<< "${rule:-none}"
    dir=$(dirname "$file")
    while IFS= read -r line; do
        if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            [[ -z $rule ]] && continue
            target=$(resolve "$dir" "${BASH_REMATCH[1]}")
            [[ -z $target ]] && continue # generated, such as embedded data
            ok=false
            for prefix in "$(dirname "$file")" "$folder" $allowed; do
                [[ $target == "$prefix" || $target == "$prefix"/* ]] && ok=true
            done
            $ok || breach "$file" "includes $target, which $folder may not"
        elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(juce_[^>]+)\> ]]; then
            header=${BASH_REMATCH[1]}
            if [[ ($top == dsp || $top == presets) && $header =~ $gui_juce ]]; then
                breach "$file" "includes the GUI header <$header>"
            elif [[ $top == dsp && ! $header =~ $dsp_juce ]]; then
                breach "$file" "includes <$header>, which the engine may not"
            fi
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files '*.cpp' '*.h' 2> /dev/null || find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -printf '%P\n')

if ((breaches > 0)); then
    echo "check-includes: $breaches include(s) against $doc" >&2
    exit 1
fi
echo "check-includes: every include follows $doc"
