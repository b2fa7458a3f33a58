#!/usr/bin/env bash
# One wheel for every Python: builds the cp39-abi3 wheel once, checks that it
# uses only the stable ABI, installs that same file into a fresh virtual
# environment of each CPython 3.9 to 3.13 that pyenv has, and runs the Python
# tests there; then checks that pyright finds the stubs the wheel ships.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work="$root/build/packaging"

export MORVEX_WERROR="${MORVEX_WERROR:-ON}"
export PIP_DISABLE_PIP_VERSION_CHECK=1

section() { printf '\n== %s\n' "$*"; }

section "build the wheel once"
rm -rf "$work"
mkdir -p "$work/wheelhouse"
python3 -m venv "$work/tools"
"$work/tools/bin/pip" install -q abi3audit basedpyright
"$work/tools/bin/pip" wheel -q --no-deps -w "$work/wheelhouse" .
wheels=("$work"/wheelhouse/morvex-*.whl)
if ((${#wheels[@]} != 1)); then
  echo "expected one wheel, found: ${wheels[*]}" >&2
  exit 1
fi
wheel=${wheels[0]}
echo "built $(basename "$wheel")"
case $(basename "$wheel") in
  *-cp39-abi3-*.whl) ;;
  *) echo "the wheel is not tagged cp39-abi3" >&2; exit 1 ;;
esac

section "stable ABI check (abi3audit)"
"$work/tools/bin/abi3audit" --strict --summary "$wheel"

section "install and test on every Python"
tested=()
failed=()
skipped=()
for minor in 9 10 11 12 13; do
  version="3.$minor"
  interpreter=$(bash .ci/python-of-version.sh "$version" || true)
  if [[ -z $interpreter ]]; then
    echo "skipping Python $version: not installed (neither pyenv nor PATH has a $version.x)"
    skipped+=("$version")
    continue
  fi
  section "Python $version ($interpreter)"
  venv="$work/venv-$version"
  "$interpreter" -m venv "$venv"
  "$venv/bin/pip" install -q "$wheel[test]"
  full_version=$("$venv/bin/python" -c 'import platform; print(platform.python_version())')
  # Every version runs even when one fails, so that one run shows them all.
  if "$venv/bin/python" -m pytest -q -p no:cacheprovider; then
    tested+=("$full_version")
  else
    failed+=("$full_version")
  fi
done
if ((${#tested[@]} + ${#failed[@]} == 0)); then
  echo "no Python from 3.9 to 3.13 was found: nothing was tested" >&2
  exit 1
fi

section "pyright finds the stubs"
# Any of the test environments has the wheel installed; the last one will do.
probe="$work/pyright-probe"
mkdir -p "$probe"
cp examples/typed_usage.py "$probe/"
printf 'import morvex\n\nmorvex.Node("a", 1, 2).data = "b"\n' >"$probe/misuse.py"
(
  cd "$probe"
  "$work/tools/bin/basedpyright" --pythonpath "$venv/bin/python" typed_usage.py
  # Without the stubs the module's types are unknown and this misuse passes.
  if "$work/tools/bin/basedpyright" --pythonpath "$venv/bin/python" misuse.py >misuse.out; then
    echo "pyright accepted an assignment to a read-only attribute: are the stubs found?" >&2
    exit 1
  fi
  grep -q 'Cannot assign to attribute "data" for class "Node"' misuse.out || {
    cat misuse.out >&2
    exit 1
  }
  echo "pyright: the stubs are found and enforced"
)

section "summary"
echo "wheel: $(basename "$wheel")"
echo "tests passed on: ${tested[*]:-none}"
if ((${#skipped[@]})); then
  echo "skipped (not installed): ${skipped[*]}"
fi
if ((${#failed[@]})); then
  echo "tests FAILED on: ${failed[*]}" >&2
  exit 1
fi
