#!/usr/bin/env bash
# Sanitizer run: the extension built with ASan and UBSan, loaded into the ordinary interpreter,
# running the whole pytest suite.
#
# Usage: .ci/sanitizers.sh [extra pytest arguments]
# The module is built with gcc (-fsanitize=address,undefined -fno-sanitize-recover=undefined)
# in build/asan into its own virtual environment build/asan-venv. The interpreter is not
# instrumented, so gcc's ASan runtime is preloaded, and PYTHONMALLOC=malloc routes every Python
# allocation through it. Any sanitizer report fails the run, including a leak report printed
# at exit after the test summary: the interpreter's exit code says so. Tests marked
# exhausts_memory are skipped (MORVEX_SANITIZED=1).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=build/asan
venv=build/asan-venv
log=build/asan-pytest.log

python3 -m venv "$venv"
"$venv/bin/pip" install -q --disable-pip-version-check \
  -Cbuild-dir="$build" -Ccmake.define.MORVEX_SANITIZE=address,undefined \
  -Ccmake.define.MORVEX_WERROR=ON '.[test]' </dev/null
# Make sure that what gets loaded is the sanitized build.
if ! nm -D "$venv"/lib/python3*/site-packages/morvex*.so | grep __asan_ >/dev/null; then
  echo "sanitizers: FAILED, the installed module is not instrumented"
  exit 1
fi

asan_runtime=$(g++ -print-file-name=libasan.so)
ubsan_runtime=$(g++ -print-file-name=libubsan.so)

status=0
env -C tests \
  LD_PRELOAD="$asan_runtime:$ubsan_runtime" \
  PYTHONMALLOC=malloc \
  MORVEX_SANITIZED=1 \
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
  LSAN_OPTIONS="suppressions=$root/.ci/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$root/$venv/bin/python" -m pytest -q -p no:cacheprovider "$@" "$root/tests" \
  >"$log" 2>&1 || status=$?

summary=$(grep -E '^[0-9]+ (passed|failed)|^=+ .*(passed|failed).* =+$' "$log" | tail -n 1 || true)
reports=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$log" || true)
if ((status != 0 || reports != 0)); then
  grep -nE -A 40 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$log" | head -n 200 || true
  tail -n 40 "$log"
  echo "sanitizers: FAILED (exit $status, $reports sanitizer reports; ${summary:-no test summary}); log in $log"
  exit 1
fi
echo "sanitizers: ${summary}, no sanitizer report (ASan, UBSan, LSan); log in $log"
