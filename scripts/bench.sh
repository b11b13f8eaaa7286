#!/usr/bin/env bash
# Builds the optimised benchmarks and runs each of them; extra arguments go to every benchmark binary.
# Fails as the test command's benchmark stage does (scripts/benchrun.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh bench
bash scripts/benchrun.sh build/bench/bench "$@"
