"""Checks a built wheel as PyPI and pip will take it: both extension modules are
inside (morvex at the top, _pipeline in morvex_tools/), auditwheel finds the
platform tag the wheel claims, the extensions need no library but the system's
C library (no C++ runtime, no GLIBCXX or CXXABI symbol versions), and the
license file is inside.

Usage: check_wheel.py AUDITWHEEL WHEEL EXPECTED_TAG
"""

import json
import re
import subprocess
import sys
import zipfile
from pathlib import Path

CXX_RUNTIME_VERSIONS = ("GLIBCXX_", "CXXABI_")
# The extension modules, as paths inside the wheel.
MODULE_FILES = {
    "morvex": re.compile(r"morvex\.[^/]*(\.so|\.pyd)"),
    "morvex_tools._pipeline": re.compile(r"morvex_tools/_pipeline\.[^/]*(\.so|\.pyd)"),
}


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
        names = archive.namelist()
        if not any(name.endswith(".dist-info/licenses/LICENSE") for name in names):
            yield "it has no LICENSE in its .dist-info/licenses/"
        for module, pattern in MODULE_FILES.items():
            if not any(pattern.fullmatch(name) for name in names):
                yield f"it has no extension module {module}"


def main():
    auditwheel, wheel, expected_tag = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
    problems = list(problems_of(auditwheel, wheel, expected_tag))
    for problem in problems:
        print(f"{wheel.name}: {problem}", file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"{wheel.name}: {expected_tag}, both modules, no C++ runtime needed, LICENSE inside")


if __name__ == "__main__":
    main()
