#!/usr/bin/env bash
# Builds the fuzz flavour and runs every libFuzzer target over its seed corpus for a bounded time.
#   scripts/fuzz.sh [seconds per target, default 60] [target names...]
# Targets run side by side, one per core. New inputs go to build/fuzz/work/<Name>/ (the seed
# corpus in fuzz/corpus/<Name>/ is only read); a crash leaves its input in build/fuzz/artifacts/.
# Extra libFuzzer options can be given in BV_FUZZ_OPTIONS, each -<name>=<value>, separated by
# any whitespace; each is checked as libFuzzer reads it (scripts/common.sh: a name it knows, a value,
# a count that is a number).
# All targets take (targets / cores, rounded up) rounds of that many seconds, plus the build.
# A first argument that is no number of seconds from 1 to 2147483647 (a number as
# scripts/common.sh says: "08" is 8), an empty one, a name that is no target
# (fuzz/<Name>Fuzzer.cpp with fuzz/corpus/<Name>/), a target named twice, or a setting that is
# refused (scripts/common.sh) ends it with the usage and status 2; -h or --help prints this.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
c_usage="bash scripts/fuzz.sh [seconds per target, default 60] [target names...]"

bv_refuse_more() {
  echo "targets: $(cd fuzz && for f in *Fuzzer.cpp; do [ -d "corpus/${f%Fuzzer.cpp}" ] && printf '%s ' "${f%Fuzzer.cpp}"; done)"
}

if bv_help_asked "$@"; then bv_help "$c_usage"; fi
bv_check_settings
bv_number seconds "the seconds per target" "${1-60}" 1 2147483647
shift || true
named=" "
for name in "$@"; do
  if ! [[ "$name" =~ ^[A-Za-z0-9_]+$ ]] || [ ! -f "fuzz/${name}Fuzzer.cpp" ] || [ ! -d "fuzz/corpus/$name" ]; then
    refuse "no fuzz target named ${name@Q}"
  fi
  # Two runs of one target would share its work folder and its log.
  [[ "$named" != *" $name "* ]] || refuse "fuzz target '$name' named twice"
  named+="$name "
done
bv_words options "${BV_FUZZ_OPTIONS-}"

bash scripts/deps.sh
bash scripts/build.sh fuzz

targets=("$@")
for name in "${targets[@]}"; do
  [ -x "build/fuzz/fuzz/fuzz_$name" ] || refuse "fuzz target '$name' is not built (not registered in fuzz/CMakeLists.txt?)"
done
if [ ${#targets[@]} -eq 0 ]; then
  for b in build/fuzz/fuzz/fuzz_*; do
    # A binary left from a target that is no longer registered has no corpus: skip it.
    [ -x "$b" ] && [ -d "fuzz/corpus/${b##*/fuzz_}" ] && targets+=("${b##*/fuzz_}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 1
fi

mkdir -p build/fuzz/artifacts build/fuzz/logs
# run_one <name> <seconds> [libFuzzer options...]
run_one() {
  local name="$1" seconds="$2"
  shift 2
  local work="build/fuzz/work/$name" log="build/fuzz/logs/$name.log"
  mkdir -p "$work"
  if build/fuzz/fuzz/fuzz_"$name" "$work" "fuzz/corpus/$name" -max_total_time="$seconds" \
       -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="build/fuzz/artifacts/$name-" "$@" >"$log" 2>&1; then
    echo "fuzz $name: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?') runs in ${seconds}s)"
  else
    echo "fuzz $name: FAILED, see $log and build/fuzz/artifacts/"
    tail -n 40 "$log"
    return 1
  fi
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$seconds" ${options[@]+"${options[@]}"}
