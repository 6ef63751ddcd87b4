#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test twice,
# once optimised and once under AddressSanitizer + UndefinedBehaviorSanitizer,
# and runs the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export QORDA_FUZZ_SECONDS=${QORDA_FUZZ_SECONDS:-30}

echo "== release build"
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build/release --output-on-failure -j"$jobs"

echo "== sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/build.sh build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQORDA_SANITIZE=ON -DQORDA_BUILD_BENCH=OFF
ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

scripts/fuzz.sh
