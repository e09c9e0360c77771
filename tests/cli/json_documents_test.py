"""The JSON documents of datacheck-cli parse and validate against docs/datacheck.schema.json.

Runs the real datacheck-cli on the sample workbook (every kind of finding), on a workbook that is
missing, and on many workbooks at once (summary.json), then validates every document it wrote.

    json_documents_test.py CLI SCHEMA SAMPLE_WORKBOOK
"""
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

try:
    import jsonschema
except ImportError:
    print("skipped: this python3 has no jsonschema (scripts/install-deps installs python3-jsonschema)")
    sys.exit(77)

failures = []


def run(cli, args, cwd, statuses=(0, 1, 2)):
    done = subprocess.run([cli] + args, cwd=cwd, capture_output=True)
    if done.returncode not in statuses:
        failures.append(f"{args}: status {done.returncode}, {done.stderr.decode()}")
    return done


def load(path_or_bytes, name):
    try:
        if isinstance(path_or_bytes, bytes):
            return json.loads(path_or_bytes.decode("utf-8"))
        with open(path_or_bytes, encoding="utf-8") as f:
            return json.load(f)
    except (ValueError, OSError) as e:
        failures.append(f"{name}: does not parse: {e}")
        return None


def main():
    cli, schema_path, sample = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    documents = {}  # name -> parsed document

    with tempfile.TemporaryDirectory() as work:
        shutil.copy(sample, os.path.join(work, "data_check.xls"))
        single = [
            ["check"], ["check", "--lists", "entity,stock"], ["check", "--lists", "format"],
            ["stats"],
            ["query", "产品上市", "--positive", "--negative", "--neutral", "--errors"],
            ["query", "----", "--errors"], ["query", "没有的类别", "--positive"],
        ]
        for args in single:
            done = run(cli, args + ["--format", "json", "--stdout"], work)
            documents[" ".join(args)] = load(done.stdout, " ".join(args))
        for command in (["check"], ["stats"], ["query", "产品上市", "--errors"]):
            done = run(cli, command + ["--workbook", "missing.xls", "--format=json", "--stdout"],
                       work, statuses=(2,))
            documents["unreadable " + command[0]] = load(done.stdout, "unreadable " + command[0])

        # Many workbooks: two that share a name, and one that is no workbook.
        for folder in ("a", "b"):
            os.makedirs(os.path.join(work, "many", folder))
            shutil.copy(sample, os.path.join(work, "many", folder, "data_check.xls"))
        with open(os.path.join(work, "many", "broken.xls"), "wb") as f:
            f.write(b"not a workbook")
        # A name with a TAB, a byte that is not UTF-8 and a %: its escaped form gives it back.
        odd = os.path.join(work.encode(), b"many", b"odd\t\xff%.xls")
        shutil.copy(sample, odd)
        for command in (["check"], ["stats"], ["query", "产品上市", "--positive"]):
            out = os.path.join(work, "out-" + command[0])
            run(cli, command + ["--workbook", "many", "--recursive", "--format", "json",
                                "--out", out], work, statuses=(2,))
            for folder, _, files in os.walk(out):
                for name in files:
                    path = os.path.join(folder, name)
                    documents[os.path.relpath(path, work)] = load(path, path)
            summary = documents.get(os.path.relpath(os.path.join(out, "summary.json"), work))
            named = sorted(urllib.parse.unquote_to_bytes(entry["workbook_escaped"])
                           for entry in (summary or {}).get("workbooks", []))
            if odd[len(work.encode()) + 1:] not in named:
                failures.append(f"{command[0]}: summary.json names {named}, not the odd name")

    expected = {"check": 8, "stats": 6, "query": 8, "summary": 3}
    seen = {}
    for name, document in documents.items():
        if document is None:
            continue
        kind = document.get("document")
        seen[kind] = seen.get(kind, 0) + 1
        for error in validator.iter_errors(document):
            failures.append(f"{name}: {error.json_path}: {error.message}")
    if seen != expected:
        failures.append(f"documents written: {seen}, expected {expected}")

    # The sample's header row is listed, marked as the header's, and so is nothing else.
    check = documents.get("check")
    if check:
        marked = [(name, f["row"]) for name, found in check["lists"].items() for f in found
                  if "header" in f]
        if marked != [("unknown", 1)]:
            failures.append(f"check: the findings marked as the header's are {marked}")

    # The schema has teeth: a document with a key missing or a value of the wrong type fails.
    if check:
        for change in ("drop rows", "row as text", "unknown kind", "header false"):
            broken = copy.deepcopy(check)
            if change == "drop rows":
                del broken["rows"]
            elif change == "row as text":
                broken["lists"]["format"][0]["row"] = "5"
            elif change == "header false":
                broken["lists"]["format"][0]["header"] = False
            else:
                broken["lists"]["company"][0]["kind"] = "typo"
            if validator.is_valid(broken):
                failures.append(f"the schema accepts a check document with {change}")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(documents)} documents validated; {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
