"""The results page of datacheck-cli in headless Chromium.

Writes a workbook with make_page_workbook, makes its page with `datacheck-cli check --format html`
and its JSON documents (the same findings and counts, by another road), then opens the page in
Chromium and checks what a reader sees: no console error and no request, the count and the list
of findings, filtering by kind and by search, the marks in the news texts, the chart's bars, and
markup from a cell staying text. Leaves a screenshot in ARTIFACTS. Then pages written as the
window writes them (WRITE_WINDOW_PAGE), to start with some lists: opened at their plain address
they show those lists, and a #kinds= in the address still wins.

    results_page_test.py CLI MAKE_WORKBOOK WRITE_WINDOW_PAGE ARTIFACTS
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    print("skipped: this python3 has no selenium (scripts/install-deps installs python3-selenium)")
    sys.exit(77)

failures = []
PIECE = 200  # items the page puts in its list at a time


def expect(condition, what):
    if not condition:
        failures.append(what)


def find_browser():
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    return None


def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = find_browser()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1200,900",
                     "--lang=zh-CN"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    service = Service(executable_path=shutil.which("chromedriver"))
    return webdriver.Chrome(options=options, service=service)


def visible_rows(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#list > li'))"
        ".filter(li => li.offsetParent !== null).map(li => Number(li.dataset.row));")


def set_kinds(driver, kinds):
    for box in driver.find_elements(By.CSS_SELECTOR, "#filter input[type=checkbox]"):
        if box.is_selected() != (box.get_attribute("value") in kinds):
            box.click()


def search(driver, text):
    field = driver.find_element(By.ID, "search")
    field.clear()
    if text:
        field.send_keys(text)
    # The search waits for typing to pause (150 ms); apply at once, and let the wait pass.
    driver.execute_script("document.getElementById('filter').requestSubmit();")
    time.sleep(0.3)


def check_page(driver, url, check_doc, stats_doc, artifacts):
    driver.get(url)
    driver.execute_script("return document.readyState")

    # No console message of any weight (a refused request or a script error would be one).
    for entry in driver.get_log("browser"):
        expect(entry["level"] not in ("SEVERE", "WARNING"), f"console: {entry}")
    requests = [json.loads(e["message"])["message"] for e in driver.get_log("performance")]
    urls = [m["params"]["request"]["url"] for m in requests
            if m["method"] == "Network.requestWillBeSent"]
    expect(all(u == url for u in urls), f"requests beyond the page: {urls}")
    expect(driver.execute_script("return performance.getEntriesByType('resource').length") == 0,
           "the page fetched a resource")

    # The list shows its first items and puts more in as its end comes into view.
    rows = sorted(f["row"] for kinds in check_doc["lists"].values() for f in kinds)
    expect(len(rows) > 1000, "the workbook has findings past the page's markup")
    expect(visible_rows(driver) == rows[:PIECE], f"rows shown {visible_rows(driver)[:20]}...")
    expect(driver.find_element(By.ID, "shown").text == str(len(rows)), "the count shown")
    expect(driver.find_element(By.ID, "total").text == str(len(rows)), "the total")
    for _ in range(50):
        driver.execute_script("window.scrollTo(0, document.body.scrollHeight);")
        time.sleep(0.2)
        placed = visible_rows(driver)
        if len(placed) > PIECE:
            break
    expect(len(placed) > PIECE and placed == rows[:len(placed)],
           f"after scrolling {len(placed)} rows are placed")
    driver.execute_script("window.scrollTo(0, 0);")

    # Each kind alone, as the window's check boxes choose them.
    for kind, listed in check_doc["lists"].items():
        set_kinds(driver, {kind})
        want = sorted(f["row"] for f in listed)
        expect(visible_rows(driver) == want[:PIECE],
               f"{kind}: rows {visible_rows(driver)[:20]}, want {want[:20]}")
        expect(driver.find_element(By.ID, "shown").text == str(len(want)), f"{kind}: the count")
    set_kinds(driver, set(check_doc["lists"]))

    # The search looks at the ID, the company and the news text, of the findings in the markup
    # and of those in the data block alike.
    last = rows[-1]
    for text, want in (("金桥银行", [3, 4, 9]), ("<script>", [9]), ("东方电气123", [6]),
                       ("填充公司1199", [last]), ("不在任何地方", [])):
        search(driver, text)
        expect(visible_rows(driver) == want, f"search {text}: rows {visible_rows(driver)}")
        expect(driver.find_element(By.ID, "shown").text == str(len(want)), f"search {text}: count")
    search(driver, "填充公司1199")
    item = driver.find_element(By.CSS_SELECTOR, f"#list > li[data-row='{last}']")
    item.find_element(By.TAG_NAME, "summary").click()
    marks = [(m.get_attribute("class"), m.text)
             for m in item.find_elements(By.CSS_SELECTOR, ".news mark")]
    expect(marks == [("mc", "填充公司1199"), ("mw", "词")], f"marks of row {last}: {marks}")
    set_kinds(driver, {"company"})
    search(driver, "金桥银行")
    expect(visible_rows(driver) == [4, 9], "search and kind together")
    set_kinds(driver, set(check_doc["lists"]))
    search(driver, "")

    # Row 3: the company named twice is marked twice, the missing word 下跌 not at all.
    item = driver.find_element(By.CSS_SELECTOR, "#list > li[data-row='3']")
    item.find_element(By.TAG_NAME, "summary").click()
    marks = [(m.get_attribute("class"), m.text)
             for m in item.find_elements(By.CSS_SELECTOR, ".news mark")]
    expect(marks == [("mc", "金桥银行"), ("ms", "600001"), ("mw", "公告"), ("mc", "金桥银行")],
           f"marks of row 3: {marks}")
    missing = [m.text for m in item.find_elements(By.CSS_SELECTOR, ".missing")]
    expect(missing == ["下跌"], f"missing of row 3: {missing}")
    what = item.find_element(By.CSS_SELECTOR, ".what").text
    expect(what == "实体词「下跌」不在新闻内容中", f"what of row 3: {what}")
    what = driver.find_element(By.CSS_SELECTOR, "#list > li[data-row='4'] .what").get_attribute(
        "textContent")
    expect(what == "公司名称「金桥银行」不在新闻内容中", f"what of row 4: {what}")

    # The cells that hold markup show it as written and ran nothing.
    expect(driver.execute_script("return window.injected") is None, "a cell's script ran")
    item = driver.find_element(By.CSS_SELECTOR, "#list > li[data-row='9']")
    item.find_element(By.TAG_NAME, "summary").click()
    expect(item.find_element(By.CSS_SELECTOR, ".id").text == "<script>window.injected = 1</script>",
           "the injected ID as text")
    news = item.find_element(By.CSS_SELECTOR, ".news").text
    expect(news == '<img src=x onerror="window.injected = 2">金桥银行</textarea>',
           f"the injected news as text: {news}")
    expect(len(driver.find_elements(By.CSS_SELECTOR, "#list img, #list script")) == 0,
           "markup from a cell became elements")

    # A bar per title, its total and its parts as the statistics document counts them.
    counts = {c["title"]: c for c in stats_doc["counts"]}
    bars = driver.find_elements(By.CSS_SELECTOR, "#chart g.bar")
    expect(len(bars) == len(counts), f"{len(bars)} bars for {len(counts)} titles")
    for bar in bars:
        title = bar.get_attribute("data-title")
        parts = [int(r.get_attribute("data-count")) for r in bar.find_elements(By.TAG_NAME, "rect")]
        shown = bar.find_elements(By.TAG_NAME, "text")[-1].text
        want = counts.get(title, {}).get("total")
        expect(shown == str(want) and sum(parts) == want,
               f"bar {title}: shows {shown}, parts {parts}, counted {want}")
    expect("只计入没有任何问题的行" in driver.find_element(By.ID, "stats-note").text,
           "the note beside the chart")

    driver.find_element(By.CSS_SELECTOR, "#list > li[data-row='3'] summary").location_once_scrolled_into_view
    os.makedirs(artifacts, exist_ok=True)
    driver.save_screenshot(os.path.join(artifacts, "results-page.png"))

    # A starting filter can come with the address.
    driver.get(url + "#kinds=stock,format")
    want = sorted(f["row"] for kind in ("stock", "format") for f in check_doc["lists"][kind])
    expect(visible_rows(driver) == want[:PIECE], f"#kinds: rows {visible_rows(driver)[:20]}")
    expect(driver.find_element(By.ID, "shown").text == str(len(want)), "#kinds: the count")


def check_window_pages(driver, write_window_page, workbook, work, check_doc):
    cases = [
        # lists the page is written to start with, what follows its address, the lists shown
        (["company", "stock"], "", ["company", "stock"]),
        (["format", "entity", "unknown"], "", ["format", "entity", "unknown"]),
        ([], "", []),
        (["company", "stock"], "#kinds=format", ["format"]),
    ]
    for number, (written, after, kinds) in enumerate(cases):
        what = f"written for {written}, opened with {after!r}"
        out = os.path.join(work, f"window{number}")
        os.makedirs(out)
        subprocess.run([write_window_page, workbook, out] + written, check=True)
        driver.get(pathlib.Path(out, "检查结果.html").as_uri() + after)
        checked = driver.execute_script(
            "return Array.from(document.querySelectorAll('#filter input[type=checkbox]'))"
            ".filter(b => b.checked).map(b => b.value);")
        expect(sorted(checked) == sorted(kinds), f"{what}: boxes {checked}")
        want = sorted(f["row"] for kind in kinds for f in check_doc["lists"][kind])
        expect(visible_rows(driver) == want[:PIECE],
               f"{what}: rows {visible_rows(driver)[:20]}, want {want[:20]}")
        expect(driver.find_element(By.ID, "shown").text == str(len(want)), f"{what}: the count")
        notes = driver.find_elements(By.ID, "start-note")
        expect(not notes or not notes[0].is_displayed(), f"{what}: the note for no script shows")


def main():
    cli, make_workbook, write_window_page, artifacts = sys.argv[1:5]
    if not find_browser() or not shutil.which("chromedriver"):
        print("skipped: no chromium or chromedriver (scripts/install-deps installs them)")
        return 77
    work = tempfile.mkdtemp(prefix="datacheck-page-")
    try:
        workbook = os.path.join(work, "data_check.xls")
        subprocess.run([make_workbook, workbook], check=True)
        out = os.path.join(work, "data")
        done = subprocess.run([cli, "check", "--workbook", workbook, "--format", "html", "--out", out],
                              capture_output=True)
        expect(done.returncode == 1, f"check --format html: status {done.returncode} {done.stderr}")
        docs = {}
        for command in ("check", "stats"):
            done = subprocess.run([cli, command, "--workbook", workbook, "--format", "json",
                                   "--stdout"], capture_output=True)
            docs[command] = json.loads(done.stdout.decode("utf-8"))
        page = os.path.join(out, "检查结果.html")
        try:
            driver = start_browser()
        except WebDriverException as e:
            print(f"skipped: chromium does not start: {e.msg}")
            return 77
        try:
            check_page(driver, pathlib.Path(page).as_uri(), docs["check"], docs["stats"], artifacts)
            check_window_pages(driver, write_window_page, workbook, work, docs["check"])
        finally:
            driver.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
