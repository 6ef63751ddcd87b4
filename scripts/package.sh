#!/usr/bin/env bash
# scripts/package.sh [BUILD_DIR [cmake options...]]: builds the tree (default build/release, the
# tree scripts/test.sh builds) and makes the Debian packages in BUILD_DIR/packages.
# scripts/package.sh --packages-only BUILD_DIR: makes the packages of a tree already built.
# A production build passes -DQORDA_PRODUCTION=ON and every deployment value (README).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--packages-only" ]; then
    dir=$2
else
    dir=${1:-build/release}
    shift $(($# > 0 ? 1 : 0))
    scripts/setup.sh
    scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi

rm -rf "$dir/packages"
(cd "$dir" && cpack -G DEB --config CPackConfig.cmake >cpack.log 2>&1) || {
    cat "$dir/cpack.log" >&2
    exit 1
}
# What this tree packages; deliverables whose folders are not built yet are listed as missing.
sed -n 's/^missing: \(.\+\)/package: not in this build (skipped): \1/p' "$dir/packages-manifest.txt" | tr ';' ' '
ls -1 "$dir"/packages/*.deb
