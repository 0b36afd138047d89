#!/usr/bin/env bash
# Runs every benchmark program of the build folder (the current directory).
set -euo pipefail
status=0
for b in ./*_bench; do
    [ -x "$b" ] || continue
    echo "== $b"
    "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
