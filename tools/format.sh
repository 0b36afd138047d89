#!/bin/sh
# Formats every C++ header and source of the project with the style of .clang-format.
# Usage: tools/format.sh [--check]   (--check: change nothing, list the files that differ and
# fail when there are any)
set -eu
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is missing (tools/install-deps.sh build)" >&2; exit 2; }
files=$(git ls-files '*.h' '*.hpp' '*.cpp' '*.cc')
if [ "${1:-}" = "--check" ]; then
    bad=0
    for f in $files; do
        clang-format --style=file "$f" | cmp -s "$f" - || { echo "$f"; bad=1; }
    done
    exit $bad
fi
echo "$files" | xargs clang-format --style=file -i
