#!/usr/bin/env bash
# datacheck-cli.exe --open hands the finished report to the Windows shell (ShellExecuteW), which
# starts the program associated with .txt: in the test prefix a stand-in that copies the file
# (prepare_prefix.sh). The copy must be the report, from a folder with a Chinese name.
#
#   open_report_test.sh SDK DATACHECK_CLI_EXE ARTIFACTS
set -euo pipefail
sdk=$1
cli=$2
artifacts=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
work="$artifacts/打开 报告"
rm -rf "$work" "$artifacts/opened-by-the-shell.txt"
mkdir -p "$work"
cp "$here/examples/data_check.xls" "$work/本周 数据.xls"
status=0
(cd "$work" && "$sdk/wine-run.sh" "$cli" stats --workbook "本周 数据.xls" --open) || status=$?
[ "$status" -eq 0 ] || { echo "open_report_test: datacheck-cli.exe stats --open: status $status"; exit 1; }
# The shell starts the viewer and returns; wait for its copy.
for _ in $(seq 1 60); do
    [ -s "$artifacts/opened-by-the-shell.txt" ] && break
    sleep 0.5
done
if cmp -s "$work/data/数据现况.txt" "$artifacts/opened-by-the-shell.txt"; then
    echo "open_report_test: the shell opened the report"
else
    echo "open_report_test: the shell was not handed the report (see $artifacts)"
    exit 1
fi
