#!/usr/bin/env bash
# The project's test command (CI runs it). Installs what is missing, then builds and runs:
#   test   the whole GoogleTest suite with AddressSanitizer and UndefinedBehaviorSanitizer
#   bench  every benchmark of that build, once, for a moment (so none rots)
#   tsan   the test programs that exercise threads, with ThreadSanitizer (death tests left out)
#   opt    the whole GoogleTest suite once more, optimised and without sanitizers
#   fuzz   every libFuzzer target over its seed corpus, briefly
# BV_FLAVOURS picks some of them (default "test bench tsan opt fuzz"); extra arguments go to the
# first ctest run. BV_FUZZ_SMOKE_SECONDS sets the fuzz time per target (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
flavours="${BV_FLAVOURS:-test bench tsan opt fuzz}"
bash scripts/deps.sh
start=$SECONDS
stage() { echo "== $1 ($((SECONDS - start))s)"; }

if [[ " $flavours " == *" test "* || " $flavours " == *" bench "* ]]; then
  stage "build: sanitized tests and benchmarks"
  bash scripts/build.sh test
fi
if [[ " $flavours " == *" test "* ]]; then
  stage "tests: AddressSanitizer and UndefinedBehaviorSanitizer"
  ctest --test-dir build/test --output-on-failure -j "$(nproc)" "$@"
fi
if [[ " $flavours " == *" bench "* ]]; then
  stage "benchmarks: one short run each"
  for b in build/test/bench/bench_*; do
    [ -x "$b" ] || continue
    log="build/test/bench/$(basename "$b").log"
    if ! "$b" --benchmark_min_time=0.001 >"$log" 2>&1; then
      echo "benchmark $(basename "$b") FAILED:"; tail -n 40 "$log"; exit 1
    fi
    echo "benchmark $(basename "$b"): ok"
  done
fi
if [[ " $flavours " == *" tsan "* ]]; then
  stage "tests: ThreadSanitizer"
  bash scripts/tsan.sh
fi
if [[ " $flavours " == *" opt "* ]]; then
  stage "build: optimised tests without sanitizers"
  bash scripts/build.sh opt
  stage "tests: optimised, without sanitizers"
  ctest --test-dir build/opt --output-on-failure -j "$(nproc)"
fi
if [[ " $flavours " == *" fuzz "* ]]; then
  stage "fuzzing: short runs over the seed corpora"
  bash scripts/fuzz.sh "${BV_FUZZ_SMOKE_SECONDS:-5}"
fi
stage "done"
