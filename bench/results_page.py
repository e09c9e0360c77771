"""The results page of the 65,536-row benchmark workbook in headless Chromium: its size, the time
datacheck-cli takes to write it, and in the browser the first paint, the first contentful paint,
the end of loading and the time a filter by kind and a search take to show. Each browser figure is
the median of RUNS fresh loads. Run from the bench build directory after building
make_bench_workbook and datacheck-cli:

    /usr/bin/python3 ../../bench/results_page.py [WORKBOOK] [RUNS]
"""
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

BROWSER_FIGURES = ("first-paint", "first-contentful-paint", "dom-content-loaded", "load",
                   "filter-by-kind", "search")

MEASURE = """
const done = arguments[arguments.length - 1];
const nav = performance.getEntriesByType('navigation')[0];
const paint = {};
for (const p of performance.getEntriesByType('paint')) paint[p.name] = p.startTime;
const form = document.getElementById('filter');
const frame = () => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
async function timed(step) {
  const t0 = performance.now();
  step();
  await frame();
  return performance.now() - t0;
}
(async () => {
  const box = form.querySelector('input[value=company]');
  const kind = await timed(() => box.click());
  await timed(() => box.click());
  const search = document.getElementById('search');
  const found = await timed(() => { search.value = '公司'; form.requestSubmit(); });
  done({'first-paint': paint['first-paint'], 'first-contentful-paint': paint['first-contentful-paint'],
        'dom-content-loaded': nav.domContentLoadedEventEnd, 'load': nav.loadEventEnd,
        'filter-by-kind': kind, 'search': found,
        'findings': document.getElementById('total').textContent});
})();
"""


def main():
    workbook = sys.argv[1] if len(sys.argv) > 1 else "bench-data/bench65536.xls"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if not os.path.exists(workbook):
        os.makedirs(os.path.dirname(workbook) or ".", exist_ok=True)
        subprocess.run(["./bench/make_bench_workbook", workbook, "65536"], check=True)
    out = tempfile.mkdtemp(prefix="datacheck-page-bench-")
    try:
        writes = []
        for _ in range(3):
            start = time.monotonic()
            subprocess.run(["./src/cli/datacheck-cli", "check", "--workbook", workbook, "--format",
                            "html", "--out", out], check=False)
            writes.append(time.monotonic() - start)
        page = pathlib.Path(out) / "检查结果.html"
        print(f"page size: {page.stat().st_size / 1e6:.1f} MB ({page.stat().st_size} bytes)")
        print(f"datacheck-cli check --format html: {statistics.median(writes) * 1000:.0f} ms")

        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--window-size=1200,900"):
            options.add_argument(argument)
        driver = webdriver.Chrome(options=options,
                                  service=Service(executable_path=shutil.which("chromedriver")))
        driver.set_script_timeout(120)
        driver.set_page_load_timeout(300)
        figures = {name: [] for name in BROWSER_FIGURES}
        try:
            for _ in range(runs):
                driver.get("about:blank")
                driver.get(page.as_uri())
                measured = driver.execute_async_script(MEASURE)
                for name in BROWSER_FIGURES:
                    figures[name].append(measured[name])
            print(f"findings on the page: {measured['findings']}")
        finally:
            driver.quit()
        for name in BROWSER_FIGURES:
            values = figures[name]
            print(f"{name}: median {statistics.median(values):.0f} ms "
                  f"(min {min(values):.0f}, max {max(values):.0f}, {runs} runs)")
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
