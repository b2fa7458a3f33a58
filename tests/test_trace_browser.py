"""The trace page in a real browser: headless Chromium driven by Selenium. The browser starts
once per session; without it the tests skip, except under CI, where they fail."""

import json
import os
import shutil
from pathlib import Path

import pytest
from support.shared_data import CORPUS, require
from test_trace_view import EXAMPLES, EXPECTED_WINDOWS

import morvex
from morvex_tools import TraceView, diagnostics_into, trace_html
from morvex_tools.trace.engine_trace import read_engine_trace

ROOT = Path(__file__).resolve().parents[1]
# The largest text of the corpus.
NOVELLA = CORPUS / "nd0125.txt"
CORPUS_GRAMMAR = ROOT / "benchmarks" / "french_chunk_grammar.json"
EXAMPLE_TEXT = ROOT / "examples" / "texte.txt"
EXAMPLE_GRAMMAR = ROOT / "examples" / "grammar.json"

FIRST_RENDER = "morvex-first-render"


def unavailable(reason):
    if os.environ.get("CI"):
        pytest.fail(f"the browser tests cannot run under CI: {reason}", pytrace=False)
    pytest.skip(reason)


@pytest.fixture(scope="session")
def browser():
    try:
        from selenium import webdriver
        from selenium.common.exceptions import WebDriverException
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        unavailable("selenium is not installed")
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = shutil.which("chromedriver")
    if chromium is None or driver_path is None:
        unavailable("Chromium and its driver are not installed (Debian: chromium chromium-driver)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in (
        "--headless=new",
        "--no-sandbox",
        "--disable-dev-shm-usage",
        "--disable-gpu",
        "--window-size=1100,640",
    ):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # A preloaded sanitizer runtime is meant for this interpreter, not for the browser.
    environment = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    try:
        driver = webdriver.Chrome(
            options=options, service=Service(executable_path=driver_path, env=environment)
        )
    except WebDriverException as error:
        unavailable(f"Chromium does not start: {error.msg}")
    yield driver
    driver.quit()


@pytest.fixture
def show(browser, tmp_path):
    """Opens a page from disk and returns the browser, after checking that the
    page's script ran to its end; at teardown, the console must be empty."""
    browser.get_log("browser")

    def open_page(page, name="trace.html"):
        path = tmp_path / name
        path.write_text(page, encoding="utf-8")
        browser.get(path.as_uri())
        marks = browser.execute_script(
            f"return performance.getEntriesByName('{FIRST_RENDER}').length"
        )
        assert marks == 1, browser.get_log("browser")
        return browser

    yield open_page
    assert browser.get_log("browser") == []


READ_VIEW = """
const rect = (element) => {
  const box = element.getBoundingClientRect();
  return [box.left, box.right, box.top, box.bottom];
};
const view = document.getElementById("view");
return {
  items: [...view.querySelectorAll(".item")].map((item) => [
    Number(item.dataset.i),
    item.querySelector(".tok").textContent,
    item.querySelector(".lab").textContent,
    item.querySelector(".covers") ? item.querySelector(".covers").textContent : null,
  ]),
  windows: [...view.querySelectorAll(".win")].map((win) => {
    const items = win.querySelectorAll(".item");
    return {
      lower: Number(win.dataset.lower),
      upper: Number(win.dataset.upper),
      key: win.querySelector(".key").textContent,
      name: win.querySelector(".name").textContent,
      covered: [...items].map((item) => Number(item.dataset.i)),
      bracket: rect(win.querySelector(".bracket")),
      first: rect(items[0]),
      last: rect(items[items.length - 1]),
    };
  }),
  matchList: document.getElementById("match-list").textContent,
  steps: [...document.querySelectorAll(".step-tab")].map((tab) => tab.textContent),
  hit: [...view.querySelectorAll(".hit")].map(
    (hit) => hit.dataset.i || "window " + hit.dataset.window
  ),
};
"""


def read_view(driver):
    return driver.execute_script(READ_VIEW)


def in_view(driver, selector):
    """Whether the element lies within the scrolling pane's visible part."""
    return driver.execute_script(
        """const box = document.querySelector(arguments[0]).getBoundingClientRect();
        const pane = document.getElementById("pane").getBoundingClientRect();
        return box.top >= pane.top && box.bottom <= pane.bottom;""",
        selector,
    )


def check_brackets(view, expected):
    """Each bracket spans exactly the items of its window and lies below them."""
    assert [(w["lower"], w["upper"], w["key"]) for w in view["windows"]] == expected
    for window in view["windows"]:
        assert window["covered"] == list(range(window["lower"], window["upper"]))
        left, right, top, _ = window["bracket"]
        assert left == pytest.approx(window["first"][0], abs=1)
        assert right == pytest.approx(window["last"][1], abs=1)
        assert top >= max(window["first"][3], window["last"][3]) - 1


def click(driver, selector, index=0):
    driver.execute_script(f"document.querySelectorAll('{selector}')[{index}].click()")


def choose(driver, select_id, option_text):
    """Chooses an option as a user does: the select changes, then says so."""
    driver.execute_script(
        """const select = document.getElementById(arguments[0]);
        select.value = [...select.options].find((o) => o.text === arguments[1]).value;
        select.dispatchEvent(new Event("change"));""",
        select_id,
        option_text,
    )


def engine_lines(tokens, rules, tmp_path):
    capture = tmp_path / "lines.txt"
    with diagnostics_into(capture):
        morvex.engine(tokens, rules)
    return capture.read_text(encoding="utf-8")


@pytest.mark.parametrize("name", list(EXAMPLES))
def test_worked_examples_show_tokens_labels_and_brackets(show, tmp_path, name):
    example = EXAMPLES[name]
    tokens, rules, lines, levels = (example[key] for key in ("tokens", "rules", "lines", "levels"))
    driver = show(trace_html(tokens, rules, engine_lines(tokens, rules, tmp_path)))
    label_rules = {key: value for key, value in rules.items() if "+" not in key}
    match_lists = [line for line in lines if line.startswith("[")]
    view = read_view(driver)
    assert view["steps"] == [f"Step {k + 1}" for k in range(len(levels) - 1)]
    assert view["items"] == [
        [i, token, label_rules.get(token, ""), None] for i, token in enumerate(tokens)
    ]
    check_brackets(view, EXPECTED_WINDOWS[name][0])
    assert [window["name"] for window in view["windows"]] == [
        rules[key] for _, _, key in EXPECTED_WINDOWS[name][0]
    ]
    assert view["matchList"] == match_lists[0]
    for step in range(1, len(levels) - 1):
        click(driver, ".step-tab", step)
        view = read_view(driver)
        assert [item[1:3] for item in view["items"]] == [[data, ""] for data, *_ in levels[step]]
        check_brackets(view, EXPECTED_WINDOWS[name][step])
        assert view["matchList"] == match_lists[step]


def test_example_text_steps_show_nodes_of_the_level_below(show, artifact_path):
    rules = json.loads(EXAMPLE_GRAMMAR.read_text(encoding="utf-8"))
    tokens = morvex.tokenize(EXAMPLE_TEXT.read_text(encoding="utf-8"))
    driver = show(trace_html(tokens, rules, source="examples/texte.txt"))
    view = read_view(driver)
    assert view["steps"] == ["Step 1", "Step 2", "Step 3"]
    assert view["windows"][0]["key"] == "DET+ADJ+N"
    check_brackets(view, [(w["lower"], w["upper"], w["key"]) for w in view["windows"]])
    assert [tokens[w["lower"] : w["upper"]] for w in view["windows"][:2]] == [
        ["Le", "vieux", "pêcheur"],
        ["son", "filet"],
    ]
    driver.save_screenshot(str(artifact_path("trace-view.png")))

    click(driver, ".step-tab", 1)
    view = read_view(driver)
    assert [item[1:] for item in view["items"][:3]] == [
        ["DET+ADJ+N", "", "Le vieux pêcheur"],
        ["DET+N", "", "son filet"],
        ["DET+N", "", "le port"],
    ]
    check_brackets(view, [(0, 2, "+"), (3, 5, "+"), (6, 8, "+")])
    assert view["matchList"] == '["+", "+", "+"]'
    # On a level of nodes, a token found is shown by the node that covers it.
    driver.find_element("id", "search").send_keys("filet")
    click(driver, "#search-next")
    assert read_view(driver)["hit"] == ["1"]

    click(driver, ".step-tab", 2)
    view = read_view(driver)
    assert [item[1] for item in view["items"]] == ["+", "+", "+"]
    check_brackets(view, [(0, 2, "+")])
    summary = driver.find_element("id", "step-summary").text
    assert summary.endswith("the engine stops here (fewer than two matches).")


HOSTILE_TOKENS = [
    "<script>window.pwned = 1</script>",
    '"onload=window.pwned=2',
    '<img src=x onerror="window.pwned=3">',
    "</script><script>window.pwned=4</script>",
    "&lt;b&gt;",
]


def test_hostile_tokens_labels_and_keys_stay_text(show):
    label = '<b onmouseover="window.pwned=5">'
    key = f"{label}+{label}"
    rules = {HOSTILE_TOKENS[2]: label, HOSTILE_TOKENS[4]: label, key: "<i>", "a+b+c": "x"}
    tokens = [*HOSTILE_TOKENS, HOSTILE_TOKENS[2]]
    title = "<script>window.pwned=6</script>"
    driver = show(trace_html(tokens, rules, source="<i>a.txt</i>", title=title))
    view = read_view(driver)
    labels = ["", "", label, "", label, label]
    assert view["items"] == [[i, t, labels[i], None] for i, t in enumerate(tokens)]
    check_brackets(view, [(4, 6, key)])
    assert driver.title == title
    assert driver.execute_script("return window.pwned") is None
    markup = driver.execute_script(
        "return document.querySelectorAll('#view *:not(span), header b, header i, img').length"
    )
    assert markup == 0
    assert driver.find_element("id", "text-summary").text.startswith("<i>a.txt</i>: ")


def test_several_texts_are_chosen_one_at_a_time(show):
    view = TraceView({"le": "DET", "chat": "N", "DET+N": "GN", "X+Y+Z": "W"})
    view.add_text(["le", "chat"], source="a.txt").add_text(["chat", "le", "chat"], source="b.txt")
    driver = show(view.to_html())
    assert [item[1] for item in read_view(driver)["items"]] == ["le", "chat"]
    choose(driver, "text-select", "b.txt")
    view = read_view(driver)
    assert [item[1:3] for item in view["items"]] == [["chat", "N"], ["le", "DET"], ["chat", "N"]]
    check_brackets(view, [(1, 3, "DET+N")])
    assert driver.find_element("id", "text-summary").text == "b.txt: 3 tokens, 1 step"


@pytest.fixture(scope="module")
def novella(tmp_path_factory):
    require(NOVELLA)
    rules = json.loads(CORPUS_GRAMMAR.read_text(encoding="utf-8"))
    tokens = morvex.tokenize(NOVELLA.read_text(encoding="utf-8"))
    lines = engine_lines(tokens, rules, tmp_path_factory.mktemp("novella"))
    return tokens, rules, read_engine_trace(tokens, rules, lines), trace_html(tokens, rules, lines)


def page_windows(trace, step, items):
    shown = set(items)
    return [(w.lower, w.upper, w.key) for w in trace.steps[step].matches if w.lower in shown]


def test_a_novella_opens_one_page_at_a_time_and_finds_tokens_and_patterns(show, novella):
    tokens, rules, trace, page = novella
    assert len(tokens) > 50000
    driver = show(page)
    view = read_view(driver)
    first_page = [item[0] for item in view["items"]]
    # Only a page is drawn, from the first token on, in reading order.
    assert 500 <= len(first_page) <= 700
    assert first_page == list(range(len(first_page)))
    assert [item[1] for item in view["items"]] == tokens[: len(first_page)]
    check_brackets(view, page_windows(trace, 0, first_page))

    click(driver, "#page-next")
    view = read_view(driver)
    assert view["items"][0][0] == len(first_page)
    check_brackets(view, page_windows(trace, 0, [item[0] for item in view["items"]]))

    # A token first seen far into the text: the search turns to its page.
    far = next(t for t in range(30000, len(tokens)) if tokens[t] not in tokens[:t])
    driver.find_element("id", "search").send_keys(tokens[far])
    click(driver, "#search-exact")
    click(driver, "#search-next")
    view = read_view(driver)
    assert view["hit"] == [str(far)]
    assert [item[1] for item in view["items"] if item[0] == far] == [tokens[far]]
    assert driver.find_element("id", "search-status").text.startswith("1 of ")

    # The next match of a chosen pattern, from the place the search left.
    option = "return document.getElementById('pattern').selectedOptions[0].textContent"
    key = driver.execute_script(option).rsplit(" (", 1)[0]
    later = [m for m, w in enumerate(trace.steps[0].matches) if w.key == key and w.lower > far]
    click(driver, "#pattern-next")
    click(driver, "#pattern-next")
    assert read_view(driver)["hit"] == [f"window {later[1]}"]

    # The match list shows its first 3000 entries, and all of them on demand.
    line = trace.steps[0].match_list_line
    assert len(trace.steps[0].matches) > 3000
    shown = view["matchList"]
    assert shown.endswith(", …") and line.startswith(shown[: -len(", …")])
    assert shown.count('", "') == 2999
    click(driver, "#match-list-all")
    assert read_view(driver)["matchList"] == line

    # The next step opens on the node the marked group became, marked and in view.
    click(driver, ".step-tab", 1)
    view = read_view(driver)
    assert view["hit"] == [str(later[1])]
    assert in_view(driver, f'.item[data-i="{later[1]}"]')
    nodes = [item[0] for item in view["items"]]
    assert nodes == list(range(nodes[0], nodes[0] + len(nodes)))
    keys = [w.key for w in trace.steps[0].matches]
    assert [item[1] for item in view["items"]] == keys[nodes[0] : nodes[-1] + 1]
    check_brackets(view, page_windows(trace, 1, nodes))
    assert view["matchList"] == trace.steps[1].match_list_line


FIRST_IN_VIEW = """
const pane = document.getElementById("pane").getBoundingClientRect();
return Number([...document.querySelectorAll("#view .item")]
  .find((item) => item.getBoundingClientRect().bottom > pane.top).dataset.i);
"""


def test_a_change_of_step_keeps_the_token_in_view(show, novella):
    tokens, rules, trace, page = novella
    driver = show(page)
    click(driver, "#page-next")
    click(driver, "#page-next")
    # Scrolled down the third page: the first item in view is well inside it.
    driver.execute_script("document.getElementById('pane').scrollTop = 900")
    token = driver.execute_script(FIRST_IN_VIEW)
    assert token > read_view(driver)["items"][0][0]
    click(driver, ".step-tab", 1)
    # The node holding that token, or the first after it where no group holds it.
    spans = [(w.lower, w.upper) for w in trace.steps[0].matches]
    node = next(m for m, (_, upper) in enumerate(spans) if upper > token)
    assert in_view(driver, f'.item[data-i="{node}"]')
    # And back: the first token of the first node in view.
    node = driver.execute_script(FIRST_IN_VIEW)
    click(driver, ".step-tab", 0)
    assert in_view(driver, f'.item[data-i="{spans[node][0]}"]')


# Both steps' groups: le chat (GN) and le CHATS (GN), then the two groups as one (Phrase).
SEARCHED_TOKENS = ["Le", "chat", "dort", "sur", "le", "CHATS", "gris", ""]
SEARCHED_RULES = {
    "Le": "DET",
    "le": "DET",
    "chat": "Nom",
    "CHATS": "Nom",
    "gris": "ADJ",
    "DET+Nom": "GN",
    "+": "Phrase",
    "X+Y+Z": "W",
}


@pytest.mark.parametrize(
    ("query", "exact", "step", "found"),
    [
        ("chat", False, 0, [("1", "token"), ("5", "token")]),
        ("chat", True, 0, [("1", "token")]),
        ("R", False, 0, [("2", "token"), ("3", "token"), ("6", "token")]),
        ("nom", False, 0, [("1", "label"), ("5", "label")]),
        ("Nom", True, 0, [("1", "label"), ("5", "label")]),
        ("nom", True, 0, []),
        ("gn", False, 0, [("window 0", "group name"), ("window 1", "group name")]),
        ("GN", True, 0, [("window 0", "group name"), ("window 1", "group name")]),
        ("G", True, 0, []),
        ("", True, 0, [("7", "token")]),
        # A group name is found among the groups of the step shown, a token through its node.
        ("phrase", False, 0, []),
        ("phrase", False, 1, [("window 0", "group name")]),
        ("chats", False, 1, [("1", "token")]),
    ],
)
def test_the_search_finds_tokens_labels_and_group_names(show, query, exact, step, found):
    driver = show(trace_html(SEARCHED_TOKENS, SEARCHED_RULES))
    click(driver, ".step-tab", step)
    driver.find_element("id", "search").send_keys(query)
    if exact:
        click(driver, "#search-exact")
    seen = []
    for _ in range(len(found) + 1):
        click(driver, "#search-next")
        status = driver.find_element("id", "search-status").text
        seen.append((read_view(driver)["hit"], status))
    if not found:
        assert seen[-1] == ([], "not found")
        return
    # Found in text order, then from the first again.
    expected = [([hit], f"{k} of {len(found)} ({why})") for k, (hit, why) in enumerate(found, 1)]
    assert seen == expected + expected[:1]
