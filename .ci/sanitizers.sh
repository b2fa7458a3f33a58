#!/usr/bin/env bash
# Sanitizer run: the extension modules built with ASan and UBSan, loaded into the ordinary interpreter,
# running the whole pytest suite.
#
# Usage: [PYTHON=interpreter] .ci/sanitizers.sh [extra pytest arguments]
# PYTHON defaults to python3. The module is built with gcc (-fsanitize=address,undefined
# -fno-sanitize-recover=undefined) in build/asan-X.Y into its own virtual environment
# build/asan-venv-X.Y, X.Y being the interpreter's version. The interpreter is not
# instrumented, so gcc's ASan runtime is preloaded, and PYTHONMALLOC=malloc routes every Python
# allocation through it. Any sanitizer report fails the run, including a leak report printed
# at exit after the test summary: the interpreter's exit code says so. Tests marked
# exhausts_memory are skipped (MORVEX_SANITIZED=1).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

python=${PYTHON:-python3}
version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
build=build/asan-$version
venv=build/asan-venv-$version
log=build/asan-pytest-$version.log

"$python" -m venv "$venv"
"$venv/bin/pip" install -q --disable-pip-version-check \
  -Cbuild-dir="$build" -Ccmake.define.MORVEX_SANITIZE=address,undefined \
  -Ccmake.define.MORVEX_WERROR=ON '.[test]' </dev/null
# Make sure that what gets loaded is the sanitized build, of both modules.
for module in "$venv"/lib/python3*/site-packages/morvex*.so \
  "$venv"/lib/python3*/site-packages/morvex_tools/_pipeline*.so; do
  if ! nm -D "$module" | grep __asan_ >/dev/null; then
    echo "sanitizers: FAILED, the installed module $module is not instrumented"
    exit 1
  fi
done

# The common suppressions, and from 3.12 on those of the strings the interpreter never frees.
suppressions=build/lsan-$version.supp
cp .ci/lsan.supp "$suppressions"
if "$python" -c 'import sys; sys.exit(sys.version_info < (3, 12))'; then
  cat .ci/lsan-interned-strings.supp >>"$suppressions"
fi

asan_runtime=$(g++ -print-file-name=libasan.so)
ubsan_runtime=$(g++ -print-file-name=libubsan.so)

status=0
env -C tests \
  LD_PRELOAD="$asan_runtime:$ubsan_runtime" \
  PYTHONMALLOC=malloc \
  MORVEX_SANITIZED=1 \
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
  LSAN_OPTIONS="suppressions=$root/$suppressions:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$root/$venv/bin/python" -m pytest -q -p no:cacheprovider "$@" "$root/tests" \
  >"$log" 2>&1 || status=$?

summary=$(grep -E '^[0-9]+ (passed|failed)|^=+ .*(passed|failed).* =+$' "$log" | tail -n 1 || true)
reports=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$log" || true)
if ((status != 0 || reports != 0)); then
  grep -nE -A 40 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$log" | head -n 200 || true
  tail -n 40 "$log"
  echo "sanitizers (Python $version): FAILED (exit $status, $reports sanitizer reports; ${summary:-no test summary}); log in $log"
  exit 1
fi
echo "sanitizers (Python $version): ${summary}, no sanitizer report (ASan, UBSan, LSan); log in $log"
