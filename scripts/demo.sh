#!/usr/bin/env bash
# The main job on its embedded default: builds the suite and runs it end to end on this machine,
# in a demo workstation of its own (build/demo: registry hives, certificate stores, temporary and
# user folders), against a local demo bank on loopback. Nothing outside build/demo is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh
echo "== building"
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
bin=$root/build/release/bin

demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo"/{machine,user,tmp,runtime,files,inbox,logs}
export QORDA_MACHINE_DIR=$demo/machine QORDA_USER_DIR=$demo/user TMPDIR=$demo/tmp/
export XDG_RUNTIME_DIR=$demo/runtime QORDA_UI_JOURNAL=$demo/ui-journal.txt
export PATH=$bin:$PATH
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }

for part in scripts/demo.d/*.sh; do
    # shellcheck source=/dev/null
    source "$part"
done

step "demo finished: the workstation is in build/demo (registry, stores, logs, ui-journal.txt)"
