#!/usr/bin/env bash
# Checks that the ThreadSanitizer build holds every test of the sanitized test build but the death
# tests (which it leaves out: they fork), so that no test program, and no race in one, is missed.
#   scripts/tsancovers.sh <test build folder> <ThreadSanitizer build folder>
# Both must be built. Fails with the tests that only one of them holds, or when either holds none.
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

# The names of a build's tests but the death tests, sorted (ctest lists the GoogleTest cases it
# finds in the programs). A parameter GoogleTest prints as raw bytes ("16-byte object <...>", also
# after "# GetParam() =") holds padding and addresses that differ from build to build: it is left
# out of the name.
list_tests() {
  GTEST_FILTER="-*DeathTest*" ctest --test-dir "$1" -N -E DeathTest | sed -n 's/^ *Test *#[0-9]*: //p' |
    sed -E 's/ +# GetParam\(\) = .*$//; s/[0-9]+-byte object <[^>]*>/object/g' | LC_ALL=C sort
}
tested="$(list_tests "$1")"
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
echo "ThreadSanitizer runs all $(printf '%s\n' "$tsan" | wc -l) tests of $1 but the death tests"
