#!/usr/bin/env bash
# Builds the libFuzzer targets (build/fuzz) and runs each one for the given number of seconds
# (default 60), starting from its seeds in fuzz/corpus/<Name>. New inputs collect in
# build/fuzz/corpus/<Name>, crashing inputs in build/fuzz/artifacts. Fails when a target fails.
#   scripts/fuzz.sh [seconds] [name...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"; shift || true

bash scripts/deps.sh fuzz
bash scripts/build.sh fuzz fuzzers

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for bin in build/fuzz/fuzz/fuzz_*; do names+=("${bin##*/fuzz_}"); done
fi

mkdir -p build/fuzz/artifacts
status=0
for name in "${names[@]}"; do
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "== $name: $seconds s"
  if ! "build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
       -artifact_prefix="build/fuzz/artifacts/$name-" -print_final_stats=1 "$work" "${seeds[@]}"; then
    status=1
  fi
done
exit $status
