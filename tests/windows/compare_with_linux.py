"""datacheck-cli.exe under wine writes what the Linux datacheck-cli writes.

Runs both programs with the same calls on the sample workbook (under its usual name, under a
Chinese name with spaces, by an absolute path), on the sample saved as .xlsx, on a missing
workbook, and on every fixture and regression file at once (the many-workbook mode), each side
in its own folder whose name holds Chinese characters and spaces. Compares the exit statuses,
standard output and error, and every file written: reports byte for byte, JSON documents byte
for byte but for the spelling of the paths in them (Z:\\...\\ and \\ on Windows, / on Linux),
results pages byte for byte but for the workbooks' paths, the time of the check and the page's
random nonce.

    compare_with_linux.py LINUX_CLI WINDOWS_CLI [EMULATOR]

EMULATOR (wine-run.sh) runs WINDOWS_CLI. Exits 1 and names each difference when there is one.
"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLE = os.path.join(ROOT, "examples", "data_check.xls")
SAMPLE_XLSX = os.path.join(ROOT, "tests", "fixtures", "data_check_libreoffice.xlsx")
FIXTURES = os.path.join(ROOT, "tests", "fixtures")

CALLS = [
    ["check"],
    ["check", "--lists", "entity,stock"],
    ["check", "--sheet", "1"],
    ["stats"],
    ["query", "产品上市", "--positive", "--negative", "--neutral", "--errors"],
    ["query", "----", "--errors"],
    ["query", "利润公布", "--positive"],
]
WORK = "标注 工作"  # each side's working folder
PATH_KEYS = {"workbook", "reports"}  # the JSON fields that hold paths


def windows_spelling(path):
    return "Z:" + path.replace("/", "\\")


class Side:
    def __init__(self, name, command, scratch, windows):
        self.name = name
        self.command = command
        self.root = os.path.join(scratch, name)
        self.windows = windows

    def spell(self, path):
        """A path as this side's program is given it."""
        return windows_spelling(path) if self.windows else path

    def unspell(self, text):
        """Text with this side's own spellings of its folder and separators made neutral."""
        for spelled in (self.spell(self.root), self.root):
            text = text.replace(spelled, "<root>")
        return text.replace("\\", "/") if self.windows else text


def prepare(work, books):
    os.makedirs(work)
    for source, name in books:
        target = os.path.join(work, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)


def run(side, index, books, args):
    """Runs one call in a fresh working folder; returns its status, output and files written."""
    work = os.path.join(side.root, str(index), WORK)
    prepare(work, books)
    before = set(walk(work))
    args = [side.spell(a[1:]) if a.startswith("@") else a for a in args]
    env = dict(os.environ, LC_ALL="C.UTF-8")
    done = subprocess.run(side.command + args, cwd=work, capture_output=True, env=env,
                          timeout=300)
    files = {}
    for name in sorted(set(walk(work)) - before):
        with open(os.path.join(work, name), "rb") as f:
            files[name] = f.read()
    return done.returncode, done.stdout, done.stderr, files


def walk(folder):
    for parent, _, names in os.walk(folder):
        for name in names:
            yield os.path.relpath(os.path.join(parent, name), folder).replace(os.sep, "/")


def path_values(document):
    if isinstance(document, dict):
        for key, value in document.items():
            if key in PATH_KEYS and isinstance(value, str):
                yield value
            else:
                yield from path_values(value)
    elif isinstance(document, list):
        for value in document:
            yield from path_values(value)


def neutral_json(side, data):
    """The document's bytes with every path in it spelled the neutral way."""
    text = data.decode("utf-8")
    for value in set(path_values(json.loads(text))):
        text = text.replace(json.dumps(value, ensure_ascii=False),
                            json.dumps(side.unspell(value), ensure_ascii=False))
    return text


# What differs between two pages of the same result made at other times.
PAGE_NONCE = re.compile(rb"(nonce-|nonce=\")[0-9a-f]{32}")
PAGE_TIME = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC")


def neutral_page(side, data, books):
    """The page's bytes without its nonce and time, its workbooks named with / on every side."""
    data = PAGE_TIME.sub(b"<time>", PAGE_NONCE.sub(rb"\1<nonce>", data))
    if side.windows:
        for _, name in books:
            data = data.replace(name.replace("/", "\\").encode(), name.encode())
    return data


def compare(case, books, linux, windows, outcome, failures):
    (l_status, l_out, l_err, l_files), (w_status, w_out, w_err, w_files) = outcome
    if l_status != w_status:
        failures.append(f"{case}: exit status {l_status} on Linux, {w_status} on Windows")
    # Standard output carries reports (--stdout) and the many-workbook table: bytes as they are,
    # paths aside. Standard error is console text, which Windows ends with CR LF.
    if linux.unspell(l_out.decode()) != windows.unspell(w_out.decode()):
        failures.append(f"{case}: standard output differs")
    if (linux.unspell(l_err.decode()) !=
            windows.unspell(w_err.decode().replace("\r\n", "\n"))):
        failures.append(f"{case}: standard error differs:\n  {l_err!r}\n  {w_err!r}")
    if sorted(l_files) != sorted(w_files):
        failures.append(f"{case}: files written differ: {sorted(l_files)} / {sorted(w_files)}")
        return 0, 0
    same = by_paths = 0
    for name, data in l_files.items():
        if data == w_files[name]:
            same += 1
        elif name.endswith(".json") and neutral_json(linux, data) == neutral_json(windows,
                                                                                  w_files[name]):
            by_paths += 1
        elif name.endswith(".html") and (neutral_page(linux, data, books) ==
                                         neutral_page(windows, w_files[name], books)):
            by_paths += 1
        else:
            failures.append(f"{case}: {name} differs")
    return same, by_paths


def main():
    # Each call runs in a folder of its own: the programs by absolute paths.
    linux_cli, windows_cli = (os.path.abspath(a) for a in sys.argv[1:3])
    emulator = [os.path.abspath(a) for a in sys.argv[3:4]]
    sample = [(SAMPLE, "data_check.xls")]
    chinese = [(SAMPLE, "本周 数据.xls")]
    xlsx = [(SAMPLE_XLSX, "本周 数据.xlsx")]
    every = [(os.path.join(FIXTURES, n), "样本 文件/" + n) for n in sorted(os.listdir(FIXTURES))
             if n.endswith((".xls", ".xlsx"))]
    regressions = os.path.join(FIXTURES, "regressions")
    every += [(os.path.join(regressions, n), "样本 文件/回归 文件/" + n)
              for n in sorted(os.listdir(regressions)) if n.endswith(".xls")]
    every += [(SAMPLE, "样本 文件/示例/data_check.xls")]

    # Each call once on the sample with a Chinese name in text and once on the .xlsx in JSON;
    # the other ways to name a workbook and the many-workbook mode on a few calls: a start of
    # datacheck-cli.exe under wine costs seconds, and the reports' contents come from code that
    # has no platform branch.
    named = ["--workbook", "本周 数据.xls"]
    cases = []
    for call in CALLS:
        cases += [
            ("sample, Chinese name with spaces", chinese, call + named + ["--format", "text"]),
            ("sample as .xlsx", xlsx, call + ["--workbook", "本周 数据.xlsx", "--format", "json"]),
        ]
    cases += [
        ("results page, Chinese name with spaces", chinese,
         ["check"] + named + ["--format", "html"]),
        ("results page of the .xlsx", xlsx,
         ["check", "--workbook", "本周 数据.xlsx", "--format", "html"]),
    ]
    for call, form in ((CALLS[0], "text"), (CALLS[0], "html"), (CALLS[3], "json"),
                       (CALLS[4], "json")):
        cases.append(("every fixture at once", every,
                      call + ["--workbook", "样本 文件", "--recursive", "--out", "汇总 报告",
                              "--format", form]))
    cases += [
        ("sample, found by its usual name", sample, ["check"]),
        ("sample, absolute path", chinese,
         ["check", "--workbook", "@<work>/本周 数据.xls", "--format", "json"]),
        ("report on standard output", chinese, ["check"] + named + ["--stdout"]),
        ("JSON on standard output", xlsx,
         ["check", "--workbook", "本周 数据.xlsx", "--stdout", "--format", "json"]),
        ("a missing workbook", sample, ["check", "--workbook", "不在 这里.xls"]),
        ("reports to a Chinese folder", chinese, ["stats"] + named + ["--out", "报告 输出"]),
    ]

    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        linux = Side("linux", [linux_cli], scratch, windows=False)
        windows = Side("windows", emulator + [windows_cli], scratch, windows=True)
        def both(index):
            name, books, args = cases[index]
            outcome = []
            for side in (linux, windows):
                work = os.path.join(side.root, str(index), WORK)
                outcome.append(run(side, index, books,
                                   [a.replace("@<work>", "@" + work) for a in args]))
            return outcome

        # Two calls at a time: a wine process spends much of its start waiting.
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            outcomes = list(pool.map(both, range(len(cases))))
        same = by_paths = 0
        for (name, books, args), outcome in zip(cases, outcomes):
            s, p = compare(f"{name}: {' '.join(args)}", books, linux, windows, outcome, failures)
            same += s
            by_paths += p
    for failure in failures:
        print("DIFFERS", failure)
    print(f"compare_with_linux: {len(cases)} calls on each side; {same} files byte-identical, "
          f"{by_paths} JSON documents and pages identical but for path spelling, time and nonce; "
          f"{len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
