"""What the benchmarks share: the corpus, timing side by side, the floor, and the tests' modules.

The corpus is found through the tests' setting (MORVEX_SHARED_DATA, or the folder `shared`
beside the repository); the engine's yardstick is the tests' pure-Python twin. Diagnostic lines
are pointed away with `diagnostics_into`, from the installed command-line package.

Every comparison runs its sides in rounds: each round times one call of every side, in an order
that alternates from round to round, so that a drift of the machine's load falls on all of them
alike. Garbage collection is treated alike too: a full collection before each timed call, none
during it, and the call's result freed after the clock stops.

The floor is the extension in `floor/`, built on first use into build/floor/ with CMake: each of
its functions does only the work that an operation cannot avoid, plainly, through the same
limited API as the module (see the README's Benchmarks). Every script times it beside the sides
it compares and prints each side's time as a multiple of it, "x floor".
"""

import array
import gc
import importlib
import statistics
import subprocess
import sys
import sysconfig
import time
from pathlib import Path

import morvex

REPOSITORY = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPOSITORY / "tests"))
from support.shared_data import CORPUS, corpus_files  # noqa: E402

FLOOR_SOURCE = REPOSITORY / "benchmarks" / "floor"
FLOOR_BUILD = REPOSITORY / "build" / "floor" / sysconfig.get_config_var("SOABI")


def floor_module():
    """The floor extension, built first when its build is missing or older than its source."""
    sources = [FLOOR_SOURCE / "floor.c", FLOOR_SOURCE / "CMakeLists.txt"]
    built = sorted(FLOOR_BUILD.glob("morvex_floor*.so"))
    if not built or max(path.stat().st_mtime for path in sources) > built[0].stat().st_mtime:
        configure = ["cmake", "-S", FLOOR_SOURCE, "-B", FLOOR_BUILD, "-DCMAKE_BUILD_TYPE=Release"]
        subprocess.run([*configure, f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", FLOOR_BUILD], check=True)
    sys.path.insert(0, str(FLOOR_BUILD))
    return importlib.import_module("morvex_floor")


def packed_texts(texts):
    """`texts` as the floor reads them: their UTF-8 back to back, and their sizes."""
    encoded = [text.encode("utf-8") for text in texts]
    return b"".join(encoded), array.array("I", map(len, encoded)).tobytes()


LATIN1_MARK = 1 << 31


def packed_tokens(tokens):
    """`tokens` as the floor's tokenize reads them: each in Latin-1 when it can be (its size
    marked so), else in UTF-8, back to back, and their sizes."""
    encoded = []
    sizes = array.array("I")
    for token in tokens:
        try:
            data = token.encode("latin-1")
            sizes.append(len(data) | LATIN1_MARK)
        except UnicodeEncodeError:
            data = token.encode("utf-8")
            sizes.append(len(data))
        encoded.append(data)
    return b"".join(encoded), sizes.tobytes()


def packed_level(nodes):
    """A level's nodes, (text, children) pairs, as the floor reads them."""
    nodes = list(nodes)
    data, sizes = packed_texts(text for text, _ in nodes)
    counts = array.array("I", (len(children) for _, children in nodes)).tobytes()
    children = array.array("Q", (c for _, node_children in nodes for c in node_children))
    return data, sizes, counts, children.tobytes()


def corpus_texts(file_count=None):
    """The corpus texts, in file name order; the first `file_count` only when given."""
    files = corpus_files(file_count)
    if not files:
        raise SystemExit(f"no corpus found in {CORPUS} (set MORVEX_SHARED_DATA)")
    return [path.read_text(encoding="utf-8") for path in files]


def corpus_tokens(file_count=None):
    """The tokens of the corpus texts, one text after the other."""
    tokens = []
    for text in corpus_texts(file_count):
        tokens.extend(morvex.tokenize(text))
    return tokens


GC_POLICY = "gc: a full collection before each timed call, none during it"


def timed_call(run, argument):
    """The wall time of `run(argument)`, under the garbage collection policy above."""
    gc.collect()
    gc.disable()
    try:
        start = time.perf_counter()
        result = run(argument)
        seconds = time.perf_counter() - start
    finally:
        gc.enable()
    del result
    return seconds


class SelfTimed:
    """A side that times itself elsewhere, such as in another process: `seconds(argument)` runs
    one call and returns its time."""

    def __init__(self, seconds):
        self.seconds = seconds


def alternate(sides, rounds, make_input=lambda: None):
    """Times every side of `sides` ({name: run}) once per round, the order reversed every other
    round; each call gets a new input from `make_input()`, made before its clock starts. Returns
    {name: [seconds of each round]}."""
    times = {name: [] for name in sides}
    for round_number in range(rounds):
        order = list(sides.items())
        if round_number % 2:
            order.reverse()
        for name, run in order:
            if isinstance(run, SelfTimed):
                times[name].append(run.seconds(make_input()))
            else:
                times[name].append(timed_call(run, make_input()))
    return times


def quartiles(values):
    """The first quartile, the median and the third quartile of `values`."""
    if len(values) < 2:
        return values[0], values[0], values[0]
    low, middle, high = statistics.quantiles(values, n=4, method="inclusive")
    return low, middle, high


def spread(values):
    """The median of `values` and the spread of its middle half, as "median (q1 to q3)"."""
    low, middle, high = quartiles(values)
    return middle, f"({low:.3g} to {high:.3g})"


def round_ratios(times, numerator, denominator):
    """The ratio of two sides in each round: paired so that a round's load cancels out."""
    return [a / b for a, b in zip(times[numerator], times[denominator], strict=True)]


def ratio_line(label, ratios, target=None):
    """One printed line: the median of the per-round ratios, the middle half of them, and
    whether the target (a predicate on the median, with its text) is met."""
    low, middle, high = quartiles(ratios)
    line = f"{label}: {middle:.2f}x (middle half of the rounds {low:.2f}x to {high:.2f}x)"
    if target is not None:
        meets, text = target
        line += f"; target {text}: {'met' if meets(middle) else 'NOT met'}"
    return line


def milliseconds_line(label, values, width=40, floor_ratios=None):
    """One printed line: the median time in milliseconds and the middle half of the rounds, and
    when `floor_ratios` are given (the side's per-round ratios to the floor), their median and
    middle half as "x floor"."""
    low, middle, high = quartiles(values)
    line = f"{label:<{width}}{middle * 1e3:10.2f} ms  ({low * 1e3:.2f} to {high * 1e3:.2f})"
    if floor_ratios is not None:
        low, middle, high = quartiles(floor_ratios)
        line += f"  {middle:6.2f}x floor ({low:.2f} to {high:.2f})"
    return line


def floor_table(times, titles, floor, width=44):
    """The lines of a table of timed sides, `titles` ({side: title}) in order, each with its
    per-round ratios to the side `floor` as "x floor"."""
    return [
        milliseconds_line(title, times[name], width, round_ratios(times, name, floor))
        for name, title in titles.items()
        if name in times
    ]
