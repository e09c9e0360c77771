#!/usr/bin/env bash
# Many workbooks in one call against one call per workbook: 32 copies of the 65,536-row
# benchmark workbook checked by one `datacheck-cli check --workbook FOLDER` (the workbooks side by
# side, one a core) and by 32 calls one after another (each one's rows in stretches side by side).
# Prints both times, the ratio (target: the one call at least 1.8 x faster on two cores), and the
# one call's peak memory and minor page faults beside a single call's. The same run times the
# two floors of one workbook (a huge-page buffer and a populated mapping, every byte touched):
# the one call's throughput target is 1.5 x the copies times the faster floor. FORMAT `both`
# runs text, then JSON. Run from the build directory after building datacheck-cli,
# make_bench_workbook and touch_file:
#   ../../bench/batch_vs_single.sh [COPIES] [FORMAT]     (defaults: 32 text)
set -euo pipefail
copies=${1:-32}
format=${2:-text}
if [ "$format" = both ]; then
    "$0" "$copies" text
    exec "$0" "$copies" json
fi
workbook=bench-data/bench65536.xls
[ -f "$workbook" ] || ./bench/make_bench_workbook "$workbook" 65536
cli=$PWD/src/cli/datacheck-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for i in $(seq -w 1 "$copies"); do cp "$workbook" "$work/in/annotator$i.xls"; done
first=annotator$(seq -w 1 "$copies" | head -1)

one_call="$cli check --format $format --workbook $work/in --out $work/one"
one_by_one="for f in $work/in/*.xls; do $cli check --format $format --workbook \$f --out $work/single/\$(basename \$f .xls); done"
huge_floor="./bench/touch_file --huge-pages $work/in/$first.xls"
mapped_floor="./bench/touch_file --mapped $work/in/$first.xls"
# Alternating runs, so that a burst of load on a shared machine falls on all alike.
hyperfine --warmup 1 --runs 5 -i --style none "$one_call" "$one_by_one" "$huge_floor" \
    "$mapped_floor" --export-json "$work/times.json" >/dev/null 2>&1
# shellcheck disable=SC2086
/usr/bin/time -f "%M %R" -o "$work/mem-one" $one_call >/dev/null 2>&1 || true
# shellcheck disable=SC2086
/usr/bin/time -f "%M %R" -o "$work/mem-single" $cli check --format $format \
    --workbook "$work/in/$first.xls" --out "$work/single-one" >/dev/null 2>&1 || true
cmp -s "$work/one/$first/可疑标注.${format/text/txt}" "$work/single/$first/可疑标注.${format/text/txt}" ||
    { echo "the reports of the two ways differ" >&2; exit 1; }
python3 - "$work" "$copies" "$format" <<'PY'
import json, os, sys
work, copies, format = sys.argv[1], int(sys.argv[2]), sys.argv[3]
r = json.load(open(os.path.join(work, "times.json")))["results"]
one, each = r[0]["median"] * 1000, r[1]["median"] * 1000
floor = min(r[2]["median"], r[3]["median"]) * 1000
print(f"format {format}; floors of one workbook: huge-page buffer {r[2]['median'] * 1000:.1f} ms, "
      f"populated mapping {r[3]['median'] * 1000:.1f} ms")
print(f"{copies} workbooks, one call       {one:9.0f} ms  = {one / (copies * floor):5.2f} x "
      f"{copies} x the faster floor (target <= 1.50 x){'' if one <= 1.5 * copies * floor else '  MISSED'}")
mem = {k: open(os.path.join(work, f"mem-{k}")).read().split("\n")[-2].split() for k in ("one", "single")}
print(f"{copies} workbooks, one call each  {each:9.0f} ms  = {each / one:5.2f} x the one call "
      f"(target >= 1.80 x){'' if each / one >= 1.8 else '  MISSED'}")
print(f"peak memory: one call {int(mem['one'][0]) / 1024:6.1f} MB, a single call "
      f"{int(mem['single'][0]) / 1024:6.1f} MB; minor faults: one call {mem['one'][1]}, "
      f"a single call {mem['single'][1]} (x {copies}: {int(mem['single'][1]) * copies})")
PY
