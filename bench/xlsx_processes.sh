#!/usr/bin/env bash
# Whole processes on the 65,536-row .xlsx benchmark workbook, each timed with /usr/bin/time -v
# (wall and processor time, peak memory, minor page faults), in one run:
#   the stock unzip inflating every part to nowhere, the baseline inflating every part with
#   zlib as the reader does, the reader opening the workbook and reading every cell,
#   `datacheck-cli check` on it, and openpyxl's read-only walk over every cell (once: it takes
#   the better part of a minute; NO_OPENPYXL=1 leaves it out).
# Without an argument, on the generated workbook and then on the same workbook as LibreOffice
# saves it (converted once with soffice and kept in bench-data/).
# Run from the build directory after building xlsx_bench (which generates the workbook):
#   ../../bench/xlsx_processes.sh [WORKBOOK]
# Needs unzip and python3-openpyxl (not in scripts/install-deps: only this comparison uses it).
set -euo pipefail
if [ $# -eq 0 ]; then
    ./bench/xlsx_bench --generate >/dev/null
    saved=bench-data/bench65536-libreoffice.xlsx
    if [ ! -f "$saved" ]; then
        convert=$(mktemp -d)
        # A profile of its own, so that a running LibreOffice does not take the conversion over.
        soffice --headless "-env:UserInstallation=file://$convert/profile" --convert-to xlsx \
            --outdir "$convert" bench-data/bench65536.xlsx >/dev/null 2>&1
        mv "$convert/bench65536.xlsx" "$saved"
        rm -rf "$convert"
    fi
    for workbook in bench-data/bench65536.xlsx "$saved"; do
        echo "== $workbook"
        "$0" "$workbook"
    done
    exit 0
fi
workbook=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

measure() {  # name, command...
    local name=$1
    shift
    /usr/bin/time -v "$@" >/dev/null 2>"$out/$name.time"
    awk -v name="$name" -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, p, ":"); wall = p[n] + (n > 1 ? p[n-1] * 60 : 0) }
        /Maximum resident set size/ { rss = $2 / 1024 }
        /Minor \(reclaiming a frame\) page faults/ { faults = $2 }
        /User time/ { cpu += $2 }
        /System time/ { cpu += $2 }
        END { printf "%-10s %8.2f s wall %8.2f s cpu %9.1f MB peak %9d minor faults\n", name, wall, cpu, rss, faults }
    ' "$out/$name.time" | tee -a "$out/summary"
}

measure unzip unzip -p "$workbook"
measure inflate ./bench/xlsx_bench --inflate "$workbook"
measure read ./bench/xlsx_bench --read "$workbook"
measure check ./src/cli/datacheck-cli check --workbook "$workbook" --out "$out/reports" || true
[ -n "${NO_OPENPYXL:-}" ] || measure openpyxl /usr/bin/python3 -c '
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = 0
for row in wb.worksheets[0].iter_rows(values_only=True):
    for v in row:
        n += 0 if v is None else 1
print(n)' "$workbook"

awk '
    { t[$1] = $2; c[$1] = $5 }
    END {
        printf "reader against zlib inflating every part: %5.2f x wall, %5.2f x cpu\n", t["read"] / t["inflate"], c["read"] / c["inflate"]
        printf "check against zlib inflating every part:  %5.2f x wall, %5.2f x cpu (target <= 1.00 x)\n", t["check"] / t["inflate"], c["check"] / c["inflate"]
        if ("openpyxl" in t)
            printf "openpyxl against the check:               %5.1f x wall, %5.1f x cpu slower (target >= 30 x)\n", t["openpyxl"] / t["check"], c["openpyxl"] / c["check"]
    }' "$out/summary"
