#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (run as root, or with sudo).
# Packages already present are left alone, so a second run costs nothing.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config clang libclang-rt-14-dev clang-format
    libgtest-dev libgmock-dev libbenchmark-dev
    # libraries
    libcurl4-openssl-dev libssl-dev zlib1g-dev libjpeg-dev qt6-base-dev
    libpacparser-dev duktape-dev libp11-kit-dev nlohmann-json3-dev
    # test peers and tools the tests drive
    openssl softhsm2 tinyproxy libxml2-utils curl tar gzip python3
    # Debian packages: made by cpack, checked by lintian, man pages rendered by man
    dpkg-dev lintian man-db binutils file
    # the browser the bridge's browser tests and demo drive (headless)
    chromium
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "setup: installing ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The driver of the bridge's browser tests: playwright-core from npm, run against the chromium above
# (it downloads no browser). Installed again only when the lock file changed.
driver=$(dirname "$0")/../tests/bridge-browser
if [ ! -f "$driver/node_modules/.package-lock.json" ] ||
    [ "$driver/package-lock.json" -nt "$driver/node_modules/.package-lock.json" ]; then
    # Node.js may come from elsewhere than Debian (with its own npm); Debian's is taken only when
    # there is none.
    if ! command -v npm >/dev/null; then
        sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        echo "setup: installing nodejs npm"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nodejs npm
    fi
    echo "setup: npm ci in tests/bridge-browser"
    (cd "$driver" && npm ci --no-audit --no-fund --loglevel=error)
fi
