#!/usr/bin/env bash
# Whole-process time of `datacheck-cli check` on the 65,536-row workbook against a process that
# only reads the file and touches every byte (target: within 3 x). Run from the build directory
# after building check_bench, touch_file and datacheck-cli:
#   ../../bench/cli_vs_touch.sh [WORKBOOK]
set -euo pipefail
workbook=${1:-bench-data/bench65536.xls}
[ -f "$workbook" ] || ./bench/check_bench >/dev/null   # generates it
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
hyperfine --warmup 2 --runs 15 -N -i \
    "./bench/touch_file $workbook" \
    "./src/cli/datacheck-cli check --workbook $workbook --out $out" \
    --export-json "$out/times.json" >/dev/null
python3 - "$out/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
base, cli = r[0]["median"] * 1000, r[1]["median"] * 1000
print(f"touch_file (baseline)        {base:9.2f} ms")
print(f"datacheck-cli check          {cli:9.2f} ms  = {cli / base:5.2f} x baseline (target <= 3.00 x)")
PY
