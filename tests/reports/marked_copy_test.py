#!/usr/bin/env python3
"""The marked copy as the spreadsheet programs see it.

Usage: marked_copy_test.py DATACHECK_CLI WORKBOOK...

For each workbook, datacheck-cli writes 可疑标注.xlsx and the check document; then
- LibreOffice (headless) converts the copy, and the original when it is an .xls, to .xlsx;
- openpyxl opens the copy without a warning, finds the checked sheet's values one column to the
  right (the first column holds the results), the same values in LibreOffice's conversion of the
  copy, a note and a fill on exactly the rows the check lists, their kinds in the first column,
  the statistics sheet, and no formula, link or macro.
Exits 77 (skipped) when LibreOffice or openpyxl is missing.
"""

import datetime
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import warnings
import zipfile

try:
    import openpyxl
    from openpyxl.utils.datetime import to_excel
except ImportError:
    print("openpyxl is missing: skipped")
    sys.exit(77)

SOFFICE = shutil.which("soffice") or shutil.which("libreoffice")
if not SOFFICE:
    print("LibreOffice is missing: skipped")
    sys.exit(77)

LABELS = {
    "format": "标注格式",
    "company": "公司名称",
    "entity": "标注实体",
    "mark": "异常标记",
    "stock": "股票代码",
    "unknown": "未知错误",
}

failures = []


def fail(workbook, what):
    failures.append(f"{os.path.basename(workbook)}: {what}")


def convert(files, outdir, profile):
    """Converts the files to .xlsx with LibreOffice; gives the converted paths."""
    result = subprocess.run(
        [SOFFICE, f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
         "--convert-to", "xlsx", "--outdir", outdir, *files],
        capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError(f"LibreOffice failed: {result.stderr}")
    return [os.path.join(outdir, os.path.splitext(os.path.basename(f))[0] + ".xlsx")
            for f in files]


def value_of(cell):
    """A cell's value in a form both programs agree on: dates as serial numbers."""
    v = cell.value
    if isinstance(v, (datetime.datetime, datetime.date)):
        return float(to_excel(v))
    if isinstance(v, datetime.time):
        return (v.hour * 3600 + v.minute * 60 + v.second) / 86400
    if v == "":
        return None
    return v


ERRORS = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"}


def same(a, b, recalculated=False):
    # LibreOffice recalculates an .xls original's formulas as it converts it and gives some
    # errors as #N/A; the copy keeps the error the file stored.
    if recalculated and a in ERRORS and b in ERRORS:
        return True
    if isinstance(a, bool) or isinstance(b, bool):
        return a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return math.isclose(a, b, rel_tol=1e-15, abs_tol=0.0)
    return a == b


def cells(sheet):
    """Every cell holding a value, by (row, column), both 1-based."""
    found = {}
    for row in sheet.iter_rows():
        for cell in row:
            v = value_of(cell)
            if v is not None:
                found[(cell.row, cell.column)] = v
    return found


def load_quietly(path, workbook, **options):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        book = openpyxl.load_workbook(path, **options)
    for w in caught:
        fail(workbook, f"openpyxl warns on {os.path.basename(path)}: {w.message}")
    return book


def check_one(workbook, original_xlsx, copy, converted_copy, document):
    sheet_name = document["sheet_name"]
    original = openpyxl.load_workbook(original_xlsx, data_only=True)[sheet_name]
    book = load_quietly(copy, workbook)
    if book.sheetnames[1:] != ["统计"]:
        fail(workbook, f"sheets {book.sheetnames}")
    rows_sheet = book.worksheets[0]

    # Values: the original's, one column to the right.
    expected = {(r, c + 1): v for (r, c), v in cells(original).items()}
    got = {(r, c): v for (r, c), v in cells(rows_sheet).items() if c > 1}
    for key in sorted(set(expected) | set(got)):
        if not same(expected.get(key), got.get(key), original_xlsx != workbook):
            fail(workbook, f"cell {key}: original {expected.get(key)!r}, copy {got.get(key)!r}")
    # LibreOffice reads the copy as openpyxl does.
    converted = cells(openpyxl.load_workbook(converted_copy, data_only=True).worksheets[0])
    for key in sorted(set(converted) | set(cells(rows_sheet))):
        if not same(converted.get(key), cells(rows_sheet).get(key)):
            fail(workbook, f"LibreOffice reads {key} as {converted.get(key)!r}")
            break

    # Marks: a note and a fill on exactly the listed rows, and their kinds in column A.
    listed = {}
    for findings in document["lists"].values():
        for f in findings:
            listed.setdefault(f["row"], set()).add(f["kind"])
    noted = {}
    for row in rows_sheet.iter_rows(min_col=2):
        for cell in row:
            if cell.comment:
                noted[cell.row] = cell
                if cell.fill.fill_type != "solid":
                    fail(workbook, f"{cell.coordinate} has a note but no fill")
            elif cell.fill.fill_type == "solid":
                fail(workbook, f"{cell.coordinate} is filled without a note")
    if set(noted) != set(listed):
        fail(workbook, f"noted rows {sorted(noted)}, listed rows {sorted(listed)}")
    if rows_sheet.cell(1, 1).value != "检查结果":
        fail(workbook, f"A1 is {rows_sheet.cell(1, 1).value!r}")
    for r in range(2, rows_sheet.max_row + 1):
        want = "；".join(LABELS[k] for k in LABELS if k in listed.get(r, ()))
        have = rows_sheet.cell(r, 1).value or ""
        if have != want:
            fail(workbook, f"A{r} is {have!r}, not {want!r}")
    if rows_sheet.freeze_panes != "A2" or not rows_sheet.auto_filter.ref:
        fail(workbook, "the header row is not frozen and filtered")

    # Nothing of the copy's own runs: no formula, link or macro.
    for row in load_quietly(copy, workbook).worksheets[0].iter_rows():
        for cell in row:
            if cell.data_type == "f":
                fail(workbook, f"{cell.coordinate} holds a formula")
    with zipfile.ZipFile(copy) as z:
        for name in z.namelist():
            if "vba" in name.lower() or "externalLink" in name:
                fail(workbook, f"the copy holds {name}")
            if name.endswith(".rels") and b"hyperlink" in z.read(name):
                fail(workbook, f"{name} holds a link")


def main():
    cli, workbooks = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as tmp:
        profile = os.path.join(tmp, "profile")
        made = []
        for k, workbook in enumerate(workbooks):
            out = os.path.join(tmp, f"out{k}")
            for fmt in ("xlsx", "json"):
                status = subprocess.run([cli, "check", "--workbook", workbook, "--format", fmt,
                                         "--out", out]).returncode
                if status not in (0, 1):
                    fail(workbook, f"--format {fmt} ended with status {status}")
            copy = os.path.join(out, "可疑标注.xlsx")
            renamed = os.path.join(tmp, f"copy{k}.xlsx")
            shutil.copy(copy, renamed)
            made.append((workbook, copy, renamed, os.path.join(out, "可疑标注.json")))
        to_convert = [m[2] for m in made]
        originals = {}
        for k, (workbook, *_rest) in enumerate(made):
            if workbook.lower().endswith(".xls"):
                link = os.path.join(tmp, f"original{k}.xls")
                shutil.copy(workbook, link)
                to_convert.append(link)
                originals[workbook] = os.path.join(tmp, "converted", f"original{k}.xlsx")
            else:
                originals[workbook] = workbook
        convert(to_convert, os.path.join(tmp, "converted"), profile)
        for workbook, copy, renamed, document_path in made:
            converted_copy = os.path.join(tmp, "converted", os.path.basename(renamed))
            if not os.path.exists(converted_copy):
                fail(workbook, "LibreOffice could not convert the copy")
                continue
            with open(document_path, encoding="utf-8") as f:
                document = json.load(f)
            check_one(workbook, originals[workbook], copy, converted_copy, document)
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
