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
# line at most every BV_PROGRESS_SECONDS (default 5) and the last one, with every other line
# (warnings, errors, each with the step it belongs to) as it comes.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour="${1:-test}"; shift || true

debug=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1")
case "$flavour" in
  test)    flags=("${debug[@]}" -DBV_SANITIZE=ON -DBV_FUZZ_SEEDS=ON -DBV_BENCH=OFF -DBV_PROGRAM_OPT=-O0) ;;
  tsan)    flags=("${debug[@]}" -DBV_TSAN=ON -DBV_FUZZ_SEEDS=ON -DBV_PROGRAM_OPT=-O0) ;;
  bench)   flags=(-DCMAKE_BUILD_TYPE=Release -DBV_TESTS=OFF -DBV_BENCH=ON -DBV_PROGRAM_OPT=) ;;
  fuzz)    flags=("${debug[@]}" -DBV_TESTS=OFF -DBV_FUZZ=ON -DBV_PROGRAM_OPT=
                  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DBV_TESTS=OFF -DBV_PROGRAM_OPT=) ;;
  opt)     flags=(-DCMAKE_BUILD_TYPE=Release -DBV_BENCH=ON -DBV_PROGRAM_OPT=-O0) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

dir="build/$flavour"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Precompiled headers are cacheable only with these.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
cmake -S . -B "$dir" -G Ninja -Wno-dev -DBV_WERROR="${BV_WERROR:-OFF}" "${flags[@]}" >/dev/null
# One compiler per core, but no more than the free memory holds (a unity batch of sanitized code
# takes up to about 1 GB); BV_JOBS overrides.
jobs="${BV_JOBS:-}"
if [ -z "$jobs" ]; then
  jobs=$(nproc)
  avail_mb=$(awk '/MemAvailable/ {print int($2 / 1024)}' /proc/meminfo 2>/dev/null || echo 0)
  by_memory=$((avail_mb / 1024))
  if [ "$by_memory" -lt 1 ]; then by_memory=1; fi
  if [ "$by_memory" -lt "$jobs" ]; then jobs=$by_memory; fi
fi

# Reads ninja's output: passes every line but the step lines, of which it passes one every
# BV_PROGRESS_SECONDS, the last one, and the one before any other line.
thin_progress() {
  local every="${BV_PROGRESS_SECONDS:-5}" shown=-1000000 pending="" line
  [[ "$every" =~ ^[0-9]+$ ]] || every=5
  while IFS= read -r line; do
    if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
      if [ $((SECONDS - shown)) -ge "$every" ] || [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ]; then
        printf '%s\n' "$line"; shown=$SECONDS; pending=""
      else
        pending="$line"
      fi
      continue
    fi
    [ -z "$pending" ] || printf '%s\n' "$pending"
    pending=""
    printf '%s\n' "$line"
  done
  [ -z "$pending" ] || printf '%s\n' "$pending"
}

echo "Building build/$flavour with $jobs compilers${*:+ (targets: $*)}..."
if [ -t 1 ]; then
  cmake --build "$dir" -- -j "$jobs" "$@"
else
  cmake --build "$dir" -- -j "$jobs" "$@" | thin_progress
fi
