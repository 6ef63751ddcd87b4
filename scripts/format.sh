#!/usr/bin/env bash
# Formats the C++ sources of the repository with clang-format and the style in .clang-format.
#   scripts/format.sh            formats every tracked .cpp and .h file in place
#   scripts/format.sh --check    lists the files that differ from the style; exit status 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
    --check) check=true ;;
    "") ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

if ! command -v clang-format >/dev/null; then
    echo "scripts/format.sh: clang-format is not installed (apt-get install clang-format)" >&2
    exit 2
fi

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! $check; then
    clang-format -i --style=file "${sources[@]}"
    exit 0
fi

differing=0
for source in "${sources[@]}"; do
    if ! clang-format --style=file "$source" | cmp -s - "$source"; then
        echo "$source"
        differing=$((differing + 1))
    fi
done
if [ "$differing" -gt 0 ]; then
    echo "$differing file(s) differ from .clang-format; run scripts/format.sh" >&2
    exit 1
fi
