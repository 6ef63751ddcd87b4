#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test twice,
# once optimised and once under AddressSanitizer + UndefinedBehaviorSanitizer,
# and runs the fuzz targets for a bounded time (QORDA_FUZZ_SECONDS each, default 30).
# The optimised run also makes the Debian packages from build/release (scripts/package.sh, as the
# CTest fixture of the "debian-packages" label) and checks them: contents, lintian, unpacked and run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
results=$(mktemp)
trap 'rm -f "$results"' EXIT
status=0

run_tests() {  # run_tests BUILD_DIR
    ctest --test-dir "$1" --output-on-failure -j"$jobs" | tee -a "$results" || status=1
}

echo "== format"
scripts/format.sh --check || status=1

echo "== release build"
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_tests build/release

echo "== sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/build.sh build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQORDA_SANITIZE=ON -DQORDA_BUILD_BENCH=OFF
run_tests build/sanitize

scripts/fuzz.sh || status=1

# One closing line over both runs: "N passed, N failed".
awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$results"
exit "$status"
