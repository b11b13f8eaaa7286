#!/usr/bin/env bash
# Checks that the ThreadSanitizer build runs every GoogleTest case (and fuzz-seed replay) of the
# sanitized test build but the death tests (which it leaves out: they fork), so that no test
# program, and no race in one, is missed.
#   scripts/tsancovers.sh <test build folder> <ThreadSanitizer build folder>
# Both must be built. Fails with the tests that only one of them holds, or when either holds none;
# the cases scripts/tsan.cannot names (a pattern a line, with why) are not asked of ThreadSanitizer.
# Another number of arguments, or one that is no folder, is refused with status 2 and the usage;
# -h or --help (alone) prints this.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
c_usage="bash scripts/tsancovers.sh <test build folder> <ThreadSanitizer build folder>"
if bv_help_asked "$@"; then bv_help "$c_usage"; fi
[ $# -eq 2 ] || refuse "two folders are taken, the test build's and the ThreadSanitizer build's; $# given"
for folder in "$@"; do
  [ -d "$folder" ] || refuse "no folder ${folder@Q}"
done

# The GoogleTest cases a build's CTest entries run but the death tests, by full name, sorted: an
# entry of a test program names its cases in its --gtest_filter (several where a suite's cases share
# a process, cmake/BvTestEntries.cmake); any other entry (a fuzz target's seed replay) counts by its
# own name.
list_tests() {
  ctest --test-dir "$1" -N --show-only=json-v1 -E DeathTest | python3 -c '
import json, sys
for test in json.load(sys.stdin).get("tests", []):
    filters = [a[len("--gtest_filter="):] for a in test.get("command", []) if a.startswith("--gtest_filter=")]
    names = [n for f in filters for n in f.split(":")] if filters else [test["name"]]
    for name in names:
        if "DeathTest" not in name:
            print(name)
' | LC_ALL=C sort
}
# Cases the ThreadSanitizer build cannot run at all, each with its reason (scripts/tsan.cannot).
cannot_run() { sed -e 's/[[:space:]]*#.*//' -e '/^[[:space:]]*$/d' scripts/tsan.cannot; }
tested="$(list_tests "$1" | { grep -v -E -f <(cannot_run) || true; })"
tsan="$(list_tests "$2")"
if [ -z "$tested" ] || [ -z "$tsan" ]; then
  echo "tsancovers: no tests in $([ -z "$tested" ] && echo "$1" || echo "$2")"; exit 1
fi
missing="$(LC_ALL=C comm -23 <(printf '%s\n' "$tested") <(printf '%s\n' "$tsan"))"
extra="$(LC_ALL=C comm -13 <(printf '%s\n' "$tested") <(printf '%s\n' "$tsan"))"
if [ -n "$missing" ] || [ -n "$extra" ]; then
  [ -z "$missing" ] || { echo "FAILED: tests of $1 that $2 does not run under ThreadSanitizer:"; sed 's/^/  /' <<<"$missing"; }
  [ -z "$extra" ] || { echo "FAILED: tests of $2 that $1 does not hold:"; sed 's/^/  /' <<<"$extra"; }
  exit 1
fi
echo "ThreadSanitizer runs all $(printf '%s\n' "$tsan" | wc -l) test cases of $1 but the death tests"
