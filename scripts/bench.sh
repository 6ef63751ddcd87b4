#!/usr/bin/env bash
# Builds optimised and runs every benchmark in bench/ (or the ones named on the command line).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build/bench -DCMAKE_BUILD_TYPE=Release -DQORDA_BUILD_TESTS=OFF
cd build/bench/bench-bin
targets=("$@")
((${#targets[@]})) || targets=(*)
for b in "${targets[@]}"; do
    echo "== $b"
    "./$b"
done
