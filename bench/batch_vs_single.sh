#!/usr/bin/env bash
# Many workbooks in one call against one call per workbook: 32 copies of the 65,536-row
# benchmark workbook checked by one `datacheck-cli check --workbook FOLDER` (the workbooks side by
# side, one a core) and by 32 calls one after another (each one's rows in stretches side by side).
# Prints both times, the ratio (target: the one call at least 1.8 x faster on two cores), and the
# one call's peak memory and minor page faults beside a single call's. Run from the build
# directory after building datacheck-cli and make_bench_workbook:
#   ../../bench/batch_vs_single.sh [COPIES] [FORMAT]     (defaults: 32 text)
set -euo pipefail
copies=${1:-32}
format=${2:-text}
workbook=bench-data/bench65536.xls
[ -f "$workbook" ] || ./bench/make_bench_workbook "$workbook" 65536
cli=$PWD/src/cli/datacheck-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for i in $(seq -w 1 "$copies"); do cp "$workbook" "$work/in/annotator$i.xls"; done

one_call="$cli check --format $format --workbook $work/in --out $work/one"
one_by_one="for f in $work/in/*.xls; do $cli check --format $format --workbook \$f --out $work/single/\$(basename \$f .xls); done"
# Alternating runs, so that a burst of load on a shared machine falls on both alike.
hyperfine --warmup 1 --runs 5 -i --style none "$one_call" "$one_by_one" --export-json "$work/times.json" \
    >/dev/null 2>&1
# shellcheck disable=SC2086
/usr/bin/time -f "%M %R" -o "$work/mem-one" $one_call >/dev/null 2>&1 || true
# shellcheck disable=SC2086
/usr/bin/time -f "%M %R" -o "$work/mem-single" $cli check --format $format \
    --workbook "$work/in/annotator01.xls" --out "$work/single-one" >/dev/null 2>&1 || true
cmp -s "$work/one/annotator01/可疑标注.${format/text/txt}" "$work/single/annotator01/可疑标注.${format/text/txt}" ||
    { echo "the reports of the two ways differ" >&2; exit 1; }
python3 - "$work" "$copies" <<'PY'
import json, os, sys
work, copies = sys.argv[1], int(sys.argv[2])
r = json.load(open(os.path.join(work, "times.json")))["results"]
one, each = r[0]["median"] * 1000, r[1]["median"] * 1000
mem = {k: open(os.path.join(work, f"mem-{k}")).read().split("\n")[-2].split() for k in ("one", "single")}
print(f"{copies} workbooks, one call       {one:9.0f} ms")
print(f"{copies} workbooks, one call each  {each:9.0f} ms  = {each / one:5.2f} x the one call "
      f"(target >= 1.80 x){'' if each / one >= 1.8 else '  MISSED'}")
print(f"peak memory: one call {int(mem['one'][0]) / 1024:6.1f} MB, a single call "
      f"{int(mem['single'][0]) / 1024:6.1f} MB; minor faults: one call {mem['one'][1]}, "
      f"a single call {mem['single'][1]} (x {copies}: {int(mem['single'][1]) * copies})")
PY
