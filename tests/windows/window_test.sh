#!/usr/bin/env bash
# The window under Xvfb with Qt's windows platform plugin: datacheck.exe started as "Open with"
# starts it, on a workbook in a folder with a Chinese name, shows its main window, whose Chinese
# texts must render in the CJK font; the screenshot is ARTIFACTS/window.png.
#
#   window_test.sh SDK DATACHECK_EXE ARTIFACTS
set -euo pipefail
sdk=$1
app=$2
artifacts=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
work="$artifacts/窗口 测试"
rm -rf "$work" && mkdir -p "$work"
cp "$here/examples/data_check.xls" "$work/本周 数据.xls"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
program=""
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    return 0
}
trap cleanup EXIT
for _ in $(seq 1 50); do
    xdpyinfo -display "$display" >/dev/null 2>&1 && break
    sleep 0.2
done

# wine's GDI draws small CJK glyphs with broken strokes; Qt's FreeType engine draws them whole.
(cd "$work" && DISPLAY=$display QT_QPA_PLATFORM=windows:fontengine=freetype \
    "$sdk/wine-run.sh" "$app" --ask "Z:${work//\//\\}\\本周 数据.xls" >"$artifacts/window.log" 2>&1) &
program=$!
# The window is up once the screen holds more than the background. A loaded machine has taken
# over a minute to start wine and Qt; a window that comes ends the wait at once.
shown=0
for _ in $(seq 1 180); do
    sleep 1
    import -display "$display" -window root "$artifacts/window.png" 2>/dev/null || continue
    colours=$(convert "$artifacts/window.png" -format %k info:)
    if [ "$colours" -gt 100 ]; then
        shown=1
        break
    fi
done
[ "$shown" -eq 1 ] || { echo "window_test: no window appeared (see $artifacts)"; exit 1; }
# Once more, after the window has settled.
sleep 2
import -display "$display" -window root "$artifacts/window.png"
echo "window_test: the window appeared: $artifacts/window.png"
