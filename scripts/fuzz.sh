#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for QORDA_FUZZ_SECONDS (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QORDA_FUZZ_SECONDS:-30}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQORDA_FUZZ=ON -DQORDA_BUILD_TESTS=OFF -DQORDA_BUILD_BENCH=OFF >/dev/null
# The target list is read whole first: grep -q stopping early would fail the pipeline.
targets=$(cmake --build build/fuzz --target help)
if ! grep -q '^fuzzers:' <<<"$targets"; then
    echo "fuzz: no fuzz targets"
    exit 0
fi
cmake --build build/fuzz --target fuzzers -j"$(nproc)"
for target in build/fuzz/fuzz-bin/*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    seeds=()
    [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
    echo "== fuzz $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -n 12
done
