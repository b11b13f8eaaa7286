#!/usr/bin/env bash
# The project's test command (CI runs it). Installs what is missing, then builds and runs:
#   test   the whole GoogleTest suite with AddressSanitizer and UndefinedBehaviorSanitizer, and every
#          fuzz target over its seed corpus (build/test)
#   tsan   every test program and fuzz target of the test stage, with ThreadSanitizer (death tests
#          left out); when both stages run, it fails unless its list of tests is the test stage's
#          without the death tests
#   opt    the whole GoogleTest suite once more, optimised and without sanitizers (build/opt)
#   bench  every benchmark of the optimised build, once, for a moment (so none rots); fails when
#          there is none or one reports an error (SkipWithError)
#   fuzz   every libFuzzer target from its seed corpus, briefly (clang; not in the default set)
# The builds of tsan and opt run beside the tests from the first test stage on, one after the
# other, at the lowest priority (the compilers take the processor time the waiting tests leave);
# a build's output is shown when its stage begins, and a failed build ends the run there.
# BV_FLAVOURS picks some of them (default "test tsan opt bench"; names separated by any whitespace,
# spaces, tabs or line feeds); extra arguments go to every ctest run of the stages picked (test,
# tsan and opt run ctest; the coverage check's listings take none), and are refused where none of
# those is picked. The test processes of a stage get a temporary folder of their own, made afresh in
# its build folder (TMPDIR=build/<flavour>/tmp; the benchmarks' build/opt/bench/tmp). The
# benchmarks' short run blasts 4 MiB, not 64, in each relay-lag row (BV_RELAY_LAG_MIB=4).
# BV_FUZZ_SMOKE_SECONDS sets the fuzz time per target (default 5). Every ctest run
# fails when it finds no test.
# A stage name it does not know, a BV_FLAVOURS without any stage (empty included), arguments
# without a stage that runs ctest, or a setting that is refused (scripts/common.sh: a number out of
# its range, BV_WERROR other than ON or OFF, BV_FUZZ_OPTIONS, ccache's switches, neither HOME nor
# CCACHE_DIR set) ends it at once with status 2, naming the value; -h or --help prints this.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
c_stages="test tsan opt bench fuzz"
c_usage="BV_FLAVOURS=\"<stages: $c_stages>\" bash scripts/test.sh [arguments of every ctest run]"
if bv_help_asked "$@"; then bv_help "$c_usage"; fi
bv_check_settings
bv_names stages BV_FLAVOURS stage "$c_stages" "test tsan opt bench"
has() { [[ " ${stages[*]} " == *" $1 "* ]]; }
if [ $# -gt 0 ] && ! has test && ! has tsan && ! has opt; then
  refuse "the arguments are for ctest, which no stage of BV_FLAVOURS runs (${stages[*]}; test, tsan and opt do): ${*@Q}"
fi
bash scripts/deps.sh
start=$SECONDS
stage() { echo "== $1 ($((SECONDS - start))s)"; }

# The builds of the later stages run beside the tests, one after the other, at the lowest priority:
# the tests spend much of their time waiting (the relay's scenarios follow the link's clock,
# programs start), and the compilers take only the processor time they leave (the tests hold with
# a busy loop on every core). A build's output goes to build/<flavour>.log and is shown when the
# stage that needs it waits for it; what still runs ends with the script.
# A build runs in a session of its own (so that it ends whole). A kernel that shares the processor
# between sessions first (Linux's automatic grouping) weighs each session as one, whatever its
# processes' nice values: the session's own weight is lowered too, or the build takes half the
# processor from the tests beside it.
# Without job control, whatever shell runs this (bash -i, set -m): a background job of a shell
# with it leads a process group of its own, and setsid then forks and returns at once, so the
# build's status would be lost and its session out of reach. Without it, setsid makes the job
# itself the session's leader: its pid is what is waited for, and its session what ends.
set +m
declare -A bg_pid=()
trap 'for p in "${bg_pid[@]}"; do kill -- -"$p" 2>/dev/null || true; done' EXIT
# build_beside <flavour> [<process>]: starts building the flavour, once the process has ended.
build_beside() {
  mkdir -p build
  setsid nice -n 19 bash -c '{ echo 19 >/proc/self/autogroup; } 2>/dev/null || true
    [ -z "$1" ] || while kill -0 "$1" 2>/dev/null; do sleep 1; done
    exec bash scripts/build.sh "$2"' build_beside "${2-}" "$1" >"build/$1.log" 2>&1 &
  bg_pid[$1]=$!
}
# build_wait <flavour>: the build started beside the tests (or, when none was, one now).
build_wait() {
  if [ -z "${bg_pid[$1]-}" ]; then
    bash scripts/build.sh "$1"
    return
  fi
  local status=0
  wait "${bg_pid[$1]}" || status=$?
  unset "bg_pid[$1]"
  cat "build/$1.log"
  [ "$status" -eq 0 ] || { echo "FAILED: building build/$1 (status $status)"; exit "$status"; }
}
# The optimised build, after the ThreadSanitizer one where that still runs.
build_opt_beside() {
  if { has opt || has bench; } && [ -z "${bg_pid[opt]-}" ]; then build_beside opt "${bg_pid[tsan]-}"; fi
}

if has test; then
  stage "build: sanitized tests and fuzz targets"
  bash scripts/build.sh test
  if has tsan; then build_beside tsan; fi
  build_opt_beside
  stage "tests: AddressSanitizer and UndefinedBehaviorSanitizer, fuzz targets over their seeds"
  bv_test_tmp tmp build/test
  TMPDIR="$tmp" ctest --test-dir build/test --output-on-failure --no-tests=error -j "$(bv_test_jobs)" "$@"
fi
if has tsan; then
  stage "build: ThreadSanitizer"
  build_wait tsan
  build_opt_beside
  stage "tests: ThreadSanitizer"
  bash scripts/tsan.sh "$@"
fi
if has test && has tsan; then
  stage "check: ThreadSanitizer ran every test of the sanitized suite but the death tests"
  bash scripts/tsancovers.sh build/test build/tsan
fi
if has opt || has bench; then
  stage "build: optimised tests and benchmarks without sanitizers"
  build_wait opt
fi
if has opt; then
  stage "tests: optimised, without sanitizers"
  bv_test_tmp tmp build/opt
  TMPDIR="$tmp" ctest --test-dir build/opt --output-on-failure --no-tests=error -j "$(bv_test_jobs)" "$@"
fi
if has bench; then
  stage "benchmarks: one short run each"
  bv_test_tmp tmp build/opt/bench
  TMPDIR="$tmp" BV_RELAY_LAG_MIB=4 bash scripts/benchrun.sh --quiet build/opt/bench --benchmark_min_time=0.001
fi
if has fuzz; then
  stage "fuzzing: short runs from the seed corpora"
  bash scripts/fuzz.sh "${BV_FUZZ_SMOKE_SECONDS-5}"
fi
stage "done"
