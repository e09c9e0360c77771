#!/usr/bin/env bash
# Readies a fresh wine prefix ($WINEPREFIX) for the tests:
#  - a CJK font, with the usual Chinese Windows font names mapped to it (wine has none);
#  - a stand-in viewer for .txt files, which copies the file it is given to
#    ARTIFACTS/opened-by-the-shell.txt, so that a test sees what the Windows shell was asked to
#    open; registered in the machine's classes, as wine's shell reads no user's.
#
#   prepare_prefix.sh SDK ARTIFACTS
set -euo pipefail
sdk=$1
artifacts=$2
winpath() { echo "Z:$1" | tr '/' '\\'; }

cp /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc "$WINEPREFIX/drive_c/windows/Fonts/"
wine regedit /S "$(winpath "$sdk/wine-cjk-fonts.reg")"

viewer=$(winpath "$artifacts/opened-by-the-shell.txt")
viewer=${viewer//\\/\\\\}
reg=$artifacts/txt-viewer.reg
cat >"$reg" <<REG
REGEDIT4

[HKEY_CLASSES_ROOT\\.txt]
@="datacheck.testviewer"

[HKEY_CLASSES_ROOT\\datacheck.testviewer\\shell\\open\\command]
@="C:\\\\windows\\\\system32\\\\cmd.exe /c copy /y \\"%1\\" \\"$viewer\\""
REG
wine regedit /S "$(winpath "$reg")"
