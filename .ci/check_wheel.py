"""Checks a built wheel as PyPI and pip will take it: auditwheel finds the
platform tag the wheel claims, the extension needs no library but the system's
C library (no C++ runtime, no GLIBCXX or CXXABI symbol versions), and the
license file is inside.

Usage: check_wheel.py AUDITWHEEL WHEEL EXPECTED_TAG
"""

import json
import subprocess
import sys
import zipfile
from pathlib import Path

CXX_RUNTIME_VERSIONS = ("GLIBCXX_", "CXXABI_")


def problems_of(auditwheel, wheel, expected_tag):
    if f"-{expected_tag}." not in wheel.name and f".{expected_tag}." not in wheel.name:
        yield f"the file name does not carry the tag {expected_tag}"
    shown = subprocess.run(
        [auditwheel, "show", "--json", str(wheel)], check=True, capture_output=True, text=True
    )
    report = json.loads(shown.stdout)
    if report["overall_tag"] != expected_tag:
        yield f"auditwheel finds the tag {report['overall_tag']}, not {expected_tag}"
    if report["external_libs"]:
        yield f"it needs libraries that the platform does not promise: {report['external_libs']}"
    for library, versions in report["versioned_symbols"].items():
        cxx = sorted(v for v in versions if v.startswith(CXX_RUNTIME_VERSIONS))
        if cxx:
            yield f"it uses the C++ runtime of the system through {library}: {', '.join(cxx)}"
    with zipfile.ZipFile(wheel) as archive:
        if not any(name.endswith(".dist-info/licenses/LICENSE") for name in archive.namelist()):
            yield "it has no LICENSE in its .dist-info/licenses/"


def main():
    auditwheel, wheel, expected_tag = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
    problems = list(problems_of(auditwheel, wheel, expected_tag))
    for problem in problems:
        print(f"{wheel.name}: {problem}", file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"{wheel.name}: {expected_tag}, no C++ runtime needed, LICENSE inside")


if __name__ == "__main__":
    main()
