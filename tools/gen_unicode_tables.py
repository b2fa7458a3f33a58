"""Writes src/core/text/unicode_tables.cpp: Unicode 15.0 property range tables.

Reads DerivedCoreProperties.txt, PropList.txt and extracted/DerivedGeneralCategory.txt
from a UCD folder (the files of Debian's unicode-data 15.0.0, which installs them
under /usr/share/unicode/) and writes one sorted table of {first, last} ranges per
property, plus one merged table for each combined predicate so that each is a
single lookup.

    python3 tools/gen_unicode_tables.py [UCD_DIR]          # rewrite the file
    python3 tools/gen_unicode_tables.py --check [UCD_DIR]  # exit 1 if it is stale
"""

from __future__ import annotations

import argparse
import os
import sys
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[1]
# The shared data sets' folder, as the tests find it: MORVEX_SHARED_DATA, or `shared` beside the
# repository.
DEFAULT_UCD_DIR = (
    Path(os.environ.get("MORVEX_SHARED_DATA") or REPO_ROOT.parent / "shared") / "ucd-15.0.0"
)
OUTPUT = REPO_ROOT / "src" / "core" / "text" / "unicode_tables.cpp"
VERSION = "15.0.0"
MAX_CODE_POINT = 0x10FFFF
LINE_WIDTH = 100
# The code points of two UTF-8 bytes, whose word test is a bitmap.
TWO_BYTE = (0x80, 0x7FF)

# (enumerator, table name, file, property value), in the enum's order.
PROPERTIES = [
    ("kAlphabetic", "kAlphabetic", "DerivedCoreProperties.txt", "Alphabetic"),
    ("kWhiteSpace", "kWhiteSpace", "PropList.txt", "White_Space"),
    ("kGraphemeExtend", "kGraphemeExtend", "DerivedCoreProperties.txt", "Grapheme_Extend"),
    ("kNd", "kCategoryNd", "extracted/DerivedGeneralCategory.txt", "Nd"),
    ("kNl", "kCategoryNl", "extracted/DerivedGeneralCategory.txt", "Nl"),
    ("kNo", "kCategoryNo", "extracted/DerivedGeneralCategory.txt", "No"),
    ("kCc", "kCategoryCc", "extracted/DerivedGeneralCategory.txt", "Cc"),
    ("kCf", "kCategoryCf", "extracted/DerivedGeneralCategory.txt", "Cf"),
    ("kCs", "kCategoryCs", "extracted/DerivedGeneralCategory.txt", "Cs"),
    ("kCo", "kCategoryCo", "extracted/DerivedGeneralCategory.txt", "Co"),
    ("kCn", "kCategoryCn", "extracted/DerivedGeneralCategory.txt", "Cn"),
    ("kZl", "kCategoryZl", "extracted/DerivedGeneralCategory.txt", "Zl"),
    ("kZp", "kCategoryZp", "extracted/DerivedGeneralCategory.txt", "Zp"),
    ("kZs", "kCategoryZs", "extracted/DerivedGeneralCategory.txt", "Zs"),
]

# (table name, the enumerators it merges).
MERGED = [
    ("kWordCharacter", ["kAlphabetic", "kNd", "kNl", "kNo"]),
    (
        "kShownAsCodePoint",
        ["kGraphemeExtend", "kCc", "kCf", "kCs", "kCo", "kCn", "kZl", "kZp", "kZs"],
    ),
]


class UcdError(Exception):
    pass


def read_ucd_file(path: Path) -> dict[str, list[tuple[int, int]]]:
    """Maps each property value named in `path` to its ranges, in file order."""
    try:
        lines = path.read_text(encoding="utf-8").splitlines()
    except FileNotFoundError:
        raise UcdError(f"{path}: no such file") from None
    expected = f"# {path.stem}-{VERSION}.txt"
    if not lines or lines[0].strip() != expected:
        first = lines[0].strip() if lines else ""
        raise UcdError(f"{path}: first line is {first!r}, expected {expected!r}")
    values: dict[str, list[tuple[int, int]]] = {}
    for number, line in enumerate(lines, start=1):
        data = line.split("#", 1)[0].strip()
        if not data:
            continue
        fields = [field.strip() for field in data.split(";")]
        if len(fields) != 2:
            raise UcdError(f"{path}:{number}: expected 'range ; value', got {line!r}")
        first, _, last = fields[0].partition("..")
        try:
            low = int(first, 16)
            high = int(last or first, 16)
        except ValueError:
            raise UcdError(f"{path}:{number}: bad code point range {fields[0]!r}") from None
        if not 0 <= low <= high <= MAX_CODE_POINT:
            raise UcdError(f"{path}:{number}: range {fields[0]!r} out of order or bounds")
        values.setdefault(fields[1], []).append((low, high))
    return values


def merge(ranges: list[tuple[int, int]]) -> list[tuple[int, int]]:
    """Sorts `ranges` and joins those that overlap or touch."""
    merged: list[tuple[int, int]] = []
    for low, high in sorted(ranges):
        if merged and low <= merged[-1][1] + 1:
            merged[-1] = (merged[-1][0], max(merged[-1][1], high))
        else:
            merged.append((low, high))
    return merged


def check_categories_partition(categories: dict[str, list[tuple[int, int]]]) -> None:
    """Every code point must carry exactly one general category."""
    covered = sorted(r for ranges in categories.values() for r in ranges)
    expected_low = 0
    for low, high in covered:
        if low != expected_low:
            raise UcdError(f"general categories leave a gap or overlap at U+{expected_low:04X}")
        expected_low = high + 1
    if expected_low != MAX_CODE_POINT + 1:
        raise UcdError(f"general categories end at U+{expected_low - 1:04X}")


def load_tables(ucd_dir: Path) -> dict[str, list[tuple[int, int]]]:
    """Maps each enumerator of PROPERTIES to its merged ranges."""
    files = {name: read_ucd_file(ucd_dir / name) for name in {p[2] for p in PROPERTIES}}
    check_categories_partition(files["extracted/DerivedGeneralCategory.txt"])
    tables = {}
    for enumerator, _, file_name, value in PROPERTIES:
        ranges = files[file_name].get(value)
        if not ranges:
            raise UcdError(f"{ucd_dir / file_name}: no code point has {value}")
        tables[enumerator] = merge(ranges)
    return tables


def format_table(name: str, ranges: list[tuple[int, int]]) -> list[str]:
    lines = [f"constexpr Range {name}[] = {{"]
    line = "   "
    for low, high in ranges:
        entry = f" {{0x{low:04X}, 0x{high:04X}}},"
        if len(line) + len(entry) > LINE_WIDTH:
            lines.append(line)
            line = "   "
        line += entry
    lines.append(line)
    lines.append("};")
    return lines


def format_bitmap(name: str, ranges: list[tuple[int, int]], low: int, high: int) -> list[str]:
    """One bit per code point of low..high: bit i % 64 of word i // 64 for low + i."""
    words = [0] * ((high - low + 1 + 63) // 64)
    for first, last in ranges:
        for code_point in range(max(first, low), min(last, high) + 1):
            offset = code_point - low
            words[offset // 64] |= 1 << (offset % 64)
    lines = [
        f"// Alphabetic or Nd or Nl or No, for U+{low:04X}..U+{high:04X} (two UTF-8 bytes),",
        "// one bit per code point.",
        f"constexpr std::uint64_t {name}[] = {{",
    ]
    for index in range(0, len(words), 4):
        lines.append("    " + " ".join(f"0x{word:016X}," for word in words[index : index + 4]))
    lines.append("};")
    return lines


def render(tables: dict[str, list[tuple[int, int]]]) -> str:
    out = [
        "// Unicode 15.0 property range tables: generated by tools/gen_unicode_tables.py, "
        "do not edit.",
        '#include "core/text/unicode_tables.hpp"',
        "",
        "#include <cstdint>",
        "",
        '#include "core/text/range_table.hpp"',
        "",
        "namespace morvex::unicode {",
        "namespace {",
        "",
        "// clang-format off",
    ]
    for enumerator, table_name, _, value in PROPERTIES:
        out.append(
            f"// {value}: {sum(high - low + 1 for low, high in tables[enumerator])} code points."
        )
        out.extend(format_table(table_name, tables[enumerator]))
        out.append("")
    values = {p[0]: p[3] for p in PROPERTIES}
    for table_name, parts in MERGED:
        merged = merge([r for part in parts for r in tables[part]])
        out.append(f"// {' or '.join(values[part] for part in parts)}.")
        out.extend(format_table(table_name, merged))
        out.append("")
    word = merge([r for part in MERGED[0][1] for r in tables[part]])
    out.extend(format_bitmap("kWordCharacterTwoByteBits", word, *TWO_BYTE))
    out.append("")
    out.append("// clang-format on")
    out.extend(
        ["", "}  // namespace", "", "bool has_property(Property property, char32_t code_point) {"]
    )
    out.append("  switch (property) {")
    for enumerator, table_name, _, _ in PROPERTIES:
        out.append(f"    case Property::{enumerator}:")
        out.append(f"      return range_table_contains({table_name}, code_point);")
    out.extend(
        [
            "  }",
            "  return false;",
            "}",
            "",
            "bool is_word_character(char32_t code_point) {",
            "  // Letters with accents are frequent enough in text to skip the search.",
            f"  const char32_t offset = code_point - 0x{TWO_BYTE[0]:X};",
            f"  if (offset < 0x{TWO_BYTE[1] - TWO_BYTE[0] + 1:X}) {{",
            "    return (kWordCharacterTwoByteBits[offset / 64] >> (offset % 64)) & 1;",
            "  }",
            "  return range_table_contains(kWordCharacter, code_point);",
            "}",
            "",
            "bool is_shown_as_code_point(char32_t code_point) {",
            "  return range_table_contains(kShownAsCodePoint, code_point);",
            "}",
            "",
            "}  // namespace morvex::unicode",
            "",
        ]
    )
    return "\n".join(out)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ucd_dir", nargs="?", type=Path, default=DEFAULT_UCD_DIR)
    parser.add_argument(
        "--check", action="store_true", help="exit 1 when the committed file is stale"
    )
    parser.add_argument("--output", type=Path, default=OUTPUT)
    args = parser.parse_args(argv)
    try:
        text = render(load_tables(args.ucd_dir))
    except UcdError as error:
        print(f"gen_unicode_tables: {error}", file=sys.stderr)
        return 2
    if args.check:
        current = args.output.read_text(encoding="utf-8") if args.output.exists() else None
        if current != text:
            print(f"gen_unicode_tables: {args.output} is out of date", file=sys.stderr)
            return 1
        return 0
    args.output.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
