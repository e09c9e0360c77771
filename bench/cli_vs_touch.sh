#!/usr/bin/env bash
# Whole-process time, peak memory and minor page faults of `datacheck-cli check` on the
# 65,536-row workbook, beside three processes that only get the file into memory and touch every
# byte: into a fresh malloc'd buffer, into a buffer advised for huge pages, and through a
# populated read-only mapping. Targets: the check within 1.5 x the faster of the last two, peak
# memory within 1.3 x the file's size. Run from the build directory after building check_bench,
# touch_file and datacheck-cli:
#   ../../bench/cli_vs_touch.sh [WORKBOOK]
set -euo pipefail
workbook=${1:-bench-data/bench65536.xls}
[ -f "$workbook" ] || ./bench/check_bench >/dev/null   # generates it
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
commands=(
    "./bench/touch_file $workbook"
    "./bench/touch_file --huge-pages $workbook"
    "./bench/touch_file --mapped $workbook"
    "./src/cli/datacheck-cli check --workbook $workbook --out $out"
)
# Alternating runs, so that a burst of load on a shared machine falls on all four alike.
hyperfine --warmup 2 --runs 15 -N -i "${commands[@]}" --export-json "$out/times.json" >/dev/null
for i in "${!commands[@]}"; do
    # shellcheck disable=SC2086
    /usr/bin/time -f "%M %R" -o "$out/mem$i" ${commands[$i]} >/dev/null 2>&1 || true
done
python3 - "$out" "$workbook" <<'PY'
import json, os, sys
out, workbook = sys.argv[1], sys.argv[2]
r = json.load(open(os.path.join(out, "times.json")))["results"]
ms = [x["median"] * 1000 for x in r]
mem = [open(os.path.join(out, f"mem{i}")).read().split("\n")[-2].split() for i in range(4)]
size = os.path.getsize(workbook)
names = ["fresh buffer, touch bytes", "huge-page buffer, touch bytes",
         "populated mapping, touch bytes", "datacheck-cli check"]
floor = min(ms[1], ms[2])
for i, name in enumerate(names):
    peak = int(mem[i][0]) * 1024
    print(f"{name:32s} {ms[i]:8.2f} ms  {ms[i] / floor:5.2f} x floor  "
          f"peak {peak / 1e6:6.1f} MB = {peak / size:4.2f} x file  minor faults {mem[i][1]:>6s}")
ok_time = ms[3] <= 1.5 * floor
ok_mem = int(mem[3][0]) * 1024 <= 1.3 * size
print(f"targets: check <= 1.50 x floor {'met' if ok_time else 'MISSED'}; "
      f"peak <= 1.30 x file {'met' if ok_mem else 'MISSED'}")
PY
