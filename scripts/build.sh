#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh test    tests with AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets
#                            as seed-corpus tests among them (build/test)
#   scripts/build.sh tsan    the same test programs and fuzz targets with ThreadSanitizer (build/tsan)
#   scripts/build.sh bench   optimised benchmarks (build/bench)
#   scripts/build.sh fuzz    libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer (build/fuzz)
#   scripts/build.sh release optimised product without tests (build/release)
#   scripts/build.sh opt     the whole test suite and every benchmark optimised, without sanitizers or
#                            debug information (build/opt; test and benchmark programs at -O0, the
#                            libraries and tools they drive at -O3)
# Extra arguments are passed to ninja (for example a target name). BV_JOBS sets the number of
# compilers (default: one per core, fewer when free memory is short).
# BV_WERROR=ON turns warnings into errors (CI sets it). cmake runs every time, so changed
# options reach an existing build folder.
# Progress: on a terminal ninja's own status line; otherwise (a log, CI) ninja's "[n/N] step"
# line at most every BV_PROGRESS_SECONDS (default 5, at most 30) and the last one, with every
# other line (warnings, errors, each with the step it belongs to) as it comes, and a line at least
# every 30 s: while no step ends, what the running steps make (scripts/progress.sh).
# An empty or unknown flavour, or a setting that is no number (scripts/common.sh), is refused
# with status 2 before anything is configured; -h or --help prints this.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
c_flavours="test tsan opt bench fuzz release"
c_usage="bash scripts/build.sh [flavour: ${c_flavours// / | }, default test] [ninja targets...]"
if bv_help_asked "$@"; then bv_help "$c_usage"; fi
bv_check_settings
flavour="${1-test}"; shift || true
bv_known flavour "$flavour" "$c_flavours"

debug=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1")
case "$flavour" in
  test)    flags=("${debug[@]}" -DBV_SANITIZE=ON -DBV_FUZZ_SEEDS=ON -DBV_BENCH=OFF -DBV_PROGRAM_OPT=-O0) ;;
  tsan)    flags=("${debug[@]}" -DBV_TSAN=ON -DBV_FUZZ_SEEDS=ON -DBV_PROGRAM_OPT=-O0) ;;
  bench)   flags=(-DCMAKE_BUILD_TYPE=Release -DBV_TESTS=OFF -DBV_BENCH=ON -DBV_PROGRAM_OPT=) ;;
  fuzz)    flags=("${debug[@]}" -DBV_TESTS=OFF -DBV_FUZZ=ON -DBV_PROGRAM_OPT=
                  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DBV_TESTS=OFF -DBV_PROGRAM_OPT=) ;;
  opt)     flags=(-DCMAKE_BUILD_TYPE=Release -DBV_BENCH=ON -DBV_PROGRAM_OPT=-O0) ;;
esac

dir="build/$flavour"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths below the checkout are hashed relative to it. The unity batches name their sources by full
# path, so a checkout finds its objects only where it was built before (CI's fresh clone is cold).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# Precompiled headers are cacheable only with these.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# A miss hashes the headers the compiler lists in its dependency file instead of running the
# preprocessor first: a cold build is about a tenth faster. CCACHE_NODEPEND=true turns it off.
if [ -z "${CCACHE_NODEPEND+set}" ]; then
  export CCACHE_DEPEND="${CCACHE_DEPEND:-true}"
fi
cmake -S . -B "$dir" -G Ninja -Wno-dev -DBV_WERROR="${BV_WERROR:-OFF}" "${flags[@]}" >/dev/null
# One compiler per core, but no more than the free memory holds (a unity batch of sanitized code
# takes up to about 1 GB); BV_JOBS overrides.
if [ -n "${BV_JOBS+set}" ]; then
  bv_number jobs BV_JOBS "$BV_JOBS" 1 4096
else
  jobs=$(nproc)
  avail_mb=$(awk '/MemAvailable/ {print int($2 / 1024)}' /proc/meminfo 2>/dev/null || echo 0)
  by_memory=$((avail_mb / 1024))
  if [ "$by_memory" -lt 1 ]; then by_memory=1; fi
  if [ "$by_memory" -lt "$jobs" ]; then jobs=$by_memory; fi
fi
bv_setting every BV_PROGRESS_SECONDS 5 0 30

echo "Building build/$flavour with $jobs compilers${*:+ (targets: $*)}..."
if [ -t 1 ]; then
  cmake --build "$dir" -- -j "$jobs" "$@"
else
  cmake --build "$dir" -- -j "$jobs" "$@" | bash scripts/progress.sh "$every" 30
fi
