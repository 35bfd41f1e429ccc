# Sourced by ci-extra.sh and fuzz.sh: builds the libFuzzer targets with clang into $1.
fuzz_targets=(StateFuzz SampleDecodeFuzz PresetDocumentFuzz)

build_fuzzers() {
    local root=$1 dir=$2 jobs=$3
    mkdir -p "$dir"
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCALDRITH_FUZZ=ON -DCALDRITH_TESTS=OFF -DCALDRITH_BENCH=OFF > "$dir/configure.log"
    ninja -j"$jobs" -C "$dir" "${fuzz_targets[@]}"
}

# setarch -R: the sanitizers' fixed shadow layout clashes with wide address randomisation.
run_unrandomised() { setarch "$(uname -m)" -R "$@"; }
