#!/usr/bin/env bash
# The peak memory and time of datacheck-cli's check alone and of the check that writes the
# marked copy, on the 65,536-row workbook, as /usr/bin/time -v measures the whole process.
#   cd build/bench && ../../bench/marked_copy_memory.sh [WORKBOOK]
set -euo pipefail
workbook=${1:-bench-data/bench65536.xls}
[ -f "$workbook" ] || ./bench/marked_copy_bench --benchmark_filter=none >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for format in text xlsx; do
    /usr/bin/time -v ./src/cli/datacheck-cli check --workbook "$workbook" --format "$format" \
        --out "$out" 2>"$out/time.txt" >/dev/null || true
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out/time.txt")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$out/time.txt")
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$out/time.txt")
    # Processor time as well: on a shared machine the wall clock says more about the others.
    printf '%-5s peak %7.1f MiB  wall %s  cpu %.2f s\n' "$format" \
        "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$wall" "$cpu"
done
