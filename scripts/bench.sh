#!/usr/bin/env bash
# Builds the optimised benchmarks and runs each of them; extra arguments go to every benchmark binary.
# Fails as the test command's benchmark stage does (scripts/benchrun.sh). A setting that is no
# number (scripts/common.sh) is refused with status 2 before anything is built; -h or --help
# (alone) prints this.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
c_usage="bash scripts/bench.sh [benchmark arguments, e.g. --benchmark_filter=<regex>]"
if bv_help_asked "$@"; then bv_help "$c_usage"; fi
bv_check_settings
bash scripts/deps.sh
bash scripts/build.sh bench
bash scripts/benchrun.sh build/bench/bench "$@"
