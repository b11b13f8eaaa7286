#!/usr/bin/env bash
# Builds every test program and fuzz target with ThreadSanitizer, as the sanitized test flavour
# builds them, and runs all their tests (death tests are left out: they fork). Fails when it finds
# no test. Extra arguments go to ctest. Its test processes get a temporary folder of their own,
# made afresh: TMPDIR=build/tsan/tmp.
# A setting that is refused (scripts/common.sh) ends it with status 2 before anything is installed
# or built; -h or --help (alone) prints this.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
c_usage="bash scripts/tsan.sh [ctest arguments...]"
if bv_help_asked "$@"; then bv_help "$c_usage"; fi
bv_check_settings
bash scripts/deps.sh
bash scripts/build.sh tsan
# Known races, each explained in the file: read by every process the tests start, too.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
export GTEST_FILTER="-*DeathTest*"
bv_test_tmp tmp build/tsan
TMPDIR="$tmp" ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$(bv_test_jobs)" -E "DeathTest" "$@"
