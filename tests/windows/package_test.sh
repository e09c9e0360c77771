#!/usr/bin/env bash
# The packages cpack made in BUILD: the .zip runs where it is unpacked, and the installer, run
# silently, installs a program that runs, registers the Start-menu entry and "Open with" for
# workbooks, and its uninstaller takes all of it away again. Each program runs with plain wine,
# without the SDK's folders on the DLL path, as on a Windows machine without it. Both write the
# same report as the Linux build (LINUX_CLI).
#
#   package_test.sh BUILD LINUX_CLI ARTIFACTS
set -euo pipefail
build=$1
linux_cli=$(realpath "$2")
artifacts=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
unset WINEPATH
fail() { echo "package_test: $*"; exit 1; }

zip=$(ls "$build"/datacheck-*-win64.zip)
installer=$(ls "$build"/datacheck-*-win64.exe)
unzip -l "$zip" >"$artifacts/zip-contents.txt"
for f in datacheck.exe datacheck-cli.exe Qt6Core.dll Qt6Widgets.dll icuuc72.dll libstdc++-6.dll \
    plugins/platforms/qwindows.dll translations/qtbase_zh_CN.qm qt.conf README.md; do
    grep -q "/$f\$" "$artifacts/zip-contents.txt" || fail "the .zip holds no $f"
done

# Runs PROGRAM (a Windows path) on a copy of the sample in a folder with a Chinese name; its
# report must be the Linux build's.
check_runs() {
    local program=$1 name=$2
    local work="$artifacts/$name 样本"
    rm -rf "$work" && mkdir -p "$work"
    cp "$here/examples/data_check.xls" "$work/"
    local status=0
    (cd "$work" && wine "$program" check) || status=$?
    [ "$status" -eq 1 ] || fail "$name: datacheck-cli.exe check: status $status, not 1"
    (cd "$work" && "$linux_cli" check --stdout >linux.txt) || true
    cmp -s "$work/data/可疑标注.txt" "$work/linux.txt" || fail "$name: the report differs from Linux's"
    echo "package_test: $name: datacheck-cli.exe runs and writes the Linux build's report"
}

unpacked=$WINEPREFIX/drive_c/unpacked
rm -rf "$unpacked" && mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
check_runs "$(ls -d "$unpacked"/datacheck-*)/datacheck-cli.exe" zip

folder=$WINEPREFIX/drive_c/datacheck-test
wine "$installer" /S '/D=C:\datacheck-test'
[ -f "$folder/datacheck.exe" ] || fail "the installer put no datacheck.exe into C:\\datacheck-test"
check_runs 'C:\datacheck-test\datacheck-cli.exe' installed
registry() { wine reg query "$@" 2>/dev/null | tr -d '\r'; }
command=$(registry 'HKLM\Software\Classes\datacheck.workbook\shell\open\command' /ve)
[[ $command == *'"C:\datacheck-test\datacheck.exe" --ask "%1"'* ]] ||
    fail "no \"Open with\" command for workbooks: $command"
for extension in .xls .xlsx .xlsm; do
    registry "HKLM\\Software\\Classes\\$extension\\OpenWithProgids" | grep -q datacheck.workbook ||
        fail "datacheck is not offered to open $extension"
done
menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/datacheck
[ -f "$menu/datacheck.lnk" ] || fail "no Start-menu entry in $menu"

wine 'C:\datacheck-test\Uninstall.exe' /S
# The uninstaller copies itself away and goes on after it returns.
for _ in $(seq 1 120); do
    [ -e "$folder" ] || break
    sleep 0.5
done
[ ! -e "$folder" ] || fail "the uninstaller left $(find "$folder" | head -5)"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu entry"
registry 'HKLM\Software\Classes\datacheck.workbook' | grep -q . &&
    fail "the uninstaller left the \"Open with\" entry"
echo "package_test: installed, ran, uninstalled: no program file, menu entry or registration left"
