#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh test    tests with AddressSanitizer and UndefinedBehaviorSanitizer (build/test)
#   scripts/build.sh tsan    tests with ThreadSanitizer (build/tsan)
#   scripts/build.sh bench   optimised benchmarks (build/bench)
#   scripts/build.sh release optimised product without tests (build/release)
#   scripts/build.sh fuzz    libFuzzer targets with clang, ASan and UBSan (build/fuzz)
# Extra arguments are passed to ninja (for example a target name).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour="${1:-test}"; shift || true

case "$flavour" in
  test)    flags=(-DCMAKE_BUILD_TYPE=Debug -DBV_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1") ;;
  tsan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DBV_TSAN=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1") ;;
  bench)   flags=(-DCMAKE_BUILD_TYPE=Release -DBV_TESTS=OFF -DBV_BENCH=ON) ;;
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DBV_TESTS=OFF) ;;
  fuzz)    flags=(-DCMAKE_BUILD_TYPE=Debug -DBV_TESTS=OFF -DBV_FUZZ=ON -DCMAKE_C_COMPILER=clang
                  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1") ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

dir="build/$flavour"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -Wno-dev "${flags[@]}" >/dev/null
fi
cmake --build "$dir" -- --quiet "$@"
