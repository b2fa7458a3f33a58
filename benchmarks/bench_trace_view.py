"""Measures the trace page of the largest corpus text: its time to build, its size and its time
to first render.

The page is made for the corpus text with the most tokens, under the French chunk grammar.
Prints the median time to build it in Python from its tokens, the engine's run through the
pipeline module and its match records included (target: under 100 ms), side by side, in
alternate rounds, with the time to build the same page from the engine's diagnostic lines,
captured beforehand and read back. Then the page's size against the text's, and, in
headless Chromium (Debian's chromium
and chromium-driver, driven by Selenium), the median time from navigation start
until the page's first screen of trace is in the document (the page's own
"morvex-first-render" mark) and until the largest paint, each with the middle half
of the rounds. Loads alternate round by round, the order reversed every other
round, with the floor: a page holding only the same text in a <pre> element,
which any page showing the text pays for; each page's largest paint is printed
as the median of its per-round ratios to the floor's, "x floor".
"""

import argparse
import html
import json
import shutil
import statistics
import tempfile
import time
from pathlib import Path

from bench_support import CORPUS, GC_POLICY, alternate, milliseconds_line, quartiles

import morvex
from morvex_tools import _pipeline, trace_html

GRAMMAR = Path(__file__).resolve().parent / "french_chunk_grammar.json"
TARGET_SECONDS = 0.1

READ_TIMES = """
const done = arguments[arguments.length - 1];
const mark = performance.getEntriesByName("morvex-first-render");
new PerformanceObserver((list) => {
  const paints = list.getEntries();
  done([mark.length ? mark[0].startTime : null, paints[paints.length - 1].startTime]);
}).observe({ type: "largest-contentful-paint", buffered: true });
"""


def start_chromium():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage"):
        options.add_argument(argument)
    options.add_argument("--window-size=1280,800")
    return webdriver.Chrome(options=options, service=Service(shutil.which("chromedriver")))


def engine_lines(tokens, rules):
    """The lines `engine(tokens, rules)` prints, from the pipeline module."""
    with tempfile.TemporaryFile() as capture:
        _pipeline.run(tokens, rules, trace=capture.fileno(), xml=False)
        capture.seek(0)
        return capture.read().decode("utf-8")


def largest_text():
    paths = sorted(CORPUS.glob("*.txt"))
    texts = {path.name: path.read_text(encoding="utf-8") for path in paths}
    tokens = {name: morvex.tokenize(text) for name, text in texts.items()}
    name = max(tokens, key=lambda name: len(tokens[name]))
    return name, texts[name], tokens[name]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="few rounds")
    args = parser.parse_args()
    rounds = 3 if args.quick else 11

    name, text, tokens = largest_text()
    rules = json.loads(GRAMMAR.read_text(encoding="utf-8"))
    lines = engine_lines(tokens, rules)
    page = trace_html(tokens, rules, source=name)
    if page != trace_html(tokens, rules, lines, source=name):
        raise SystemExit("the page from the match records is not the page from the lines")
    sides = {
        "from the match records": lambda _: trace_html(tokens, rules, source=name),
        "from the lines": lambda _: trace_html(tokens, rules, lines, source=name),
    }
    build = alternate(sides, rounds)
    floor = f"<!DOCTYPE html><meta charset=utf-8><pre>{html.escape(text)}</pre>"

    text_size = len(text.encode("utf-8"))
    page_size = len(page.encode("utf-8"))
    print(f"{name}: {len(tokens):,} tokens, {text_size:,} bytes of text")
    print(f"diagnostic lines: {len(lines.encode('utf-8')):,} bytes")
    print(f"page: {page_size:,} bytes, {page_size / text_size:.2f} times the text")
    print(f"page built in Python, median of {rounds} rounds:")
    for label, times in build.items():
        print(milliseconds_line(f"  {label}", times, width=30))
    records = statistics.median(build["from the match records"])
    verdict = "met" if records < TARGET_SECONDS else "not met"
    ratio = statistics.median(build["from the lines"]) / records
    print(f"from the records: target under {TARGET_SECONDS * 1e3:.0f} ms {verdict}; ", end="")
    print(f"{ratio:.1f} times faster than from the lines")
    print(GC_POLICY)

    driver = start_chromium()
    times = {"trace page": [], "floor <pre>": []}
    try:
        with tempfile.TemporaryDirectory() as folder:
            paths = {}
            for label, content in (("trace page", page), ("floor <pre>", floor)):
                paths[label] = Path(folder, f"{len(paths)}.html")
                paths[label].write_text(content, encoding="utf-8")
            for round_number in range(rounds):
                order = list(paths.items())
                if round_number % 2:
                    order.reverse()
                for label, path in order:
                    driver.get("about:blank")
                    time.sleep(0.2)
                    driver.get(path.as_uri())
                    times[label].append(driver.execute_async_script(READ_TIMES))
    finally:
        driver.quit()

    print(f"in Chromium, median of {rounds} loads (ms from navigation start):")
    print(f"{'page':<12}{'first render':>24}{'largest paint':>24}{'x floor':>9}")
    floor_paints = [paint for _, paint in times["floor <pre>"]]
    for label, samples in times.items():
        marks = [mark for mark, _ in samples if mark is not None]
        first = "{1:.0f} ({0:.0f} to {2:.0f})".format(*quartiles(marks)) if marks else "-"
        paints = [paint for _, paint in samples]
        paint = "{1:.0f} ({0:.0f} to {2:.0f})".format(*quartiles(paints))
        ratio = statistics.median(a / b for a, b in zip(paints, floor_paints, strict=True))
        print(f"{label:<12}{first:>24}{paint:>24}{ratio:>8.2f}x")


if __name__ == "__main__":
    main()
