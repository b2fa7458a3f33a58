#!/usr/bin/env bash
# Fuzzing the core: builds the libFuzzer targets with clang and runs each for a fixed time.
#
# Usage: .ci/fuzz.sh [seconds per target, default 60]
# Each target starts from its seed corpus in fuzz/corpus/<target>/ (left unchanged: new
# inputs go to a scratch corpus under build/fuzz/), and prints its execution count. Any
# crash, sanitizer report or broken property fails the script; the reproducer is kept in
# build/fuzz/ as crash-<target>-*.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build/fuzz
targets=(tokenizer xml_writer engine pipeline)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVEX_BUILD_MODULE=OFF -DMORVEX_BUILD_TESTS=OFF -DMORVEX_BUILD_FUZZERS=ON \
  -DMORVEX_WERROR=ON >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzzer}" >/dev/null

failed=0
total=0
for target in "${targets[@]}"; do
  scratch="$build/corpus/$target"
  log="$build/$target.log"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  status=0
  # -timeout: one input running 10 s is a hang; -rss_limit_mb: one leaking or bloated run.
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/crash-$target-" \
    "$scratch" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  executions=$(awk '/^stat::number_of_executed_units:/ {print $2}' "$log")
  if ((status != 0)); then
    tail -n 60 "$log"
    echo "fuzz $target: FAILED (exit $status) after ${executions:-?} executions; log in $log"
    failed=1
    continue
  fi
  echo "fuzz $target: ${executions} executions in ${seconds} s, no failure"
  total=$((total + executions))
done

if ((failed)); then
  echo "fuzz: FAILED"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, ${total} executions, no failure"
