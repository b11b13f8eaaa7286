#!/usr/bin/env bash
# Runs every benchmark program (bench_*) of a folder; extra arguments go to each of them.
#   scripts/benchrun.sh [--quiet] <folder> [benchmark arguments...]
# Fails when the folder holds no benchmark program, or one of them exits with another status than
# 0, runs no benchmark, or reports an error (SkipWithError, after which the library still exits
# 0). With a --benchmark_filter a program that runs no benchmark is passed over (the filter left it
# none), and it fails only when no program ran one. Each program's output stays in
# <folder>/<program>.log, its results in <program>.json; with
# --quiet it is shown only when the program failed. A program that runs longer than
# BV_BENCH_SECONDS (default 900) is stopped and fails.
# No folder, one that is no folder, or a setting that is refused (scripts/common.sh) ends it with
# status 2 and the usage before any program runs; -h or --help (alone) prints this.
set -euo pipefail
source "$(dirname "$0")/common.sh"
c_usage="bash scripts/benchrun.sh [--quiet] <folder> [benchmark arguments...]"
if bv_help_asked "$@"; then bv_help "$c_usage"; fi
bv_check_settings
bv_setting limit BV_BENCH_SECONDS 900 1 86400
quiet=0
if [ "${1-}" = "--quiet" ]; then quiet=1; shift; fi
[ $# -gt 0 ] || refuse "no folder given"
folder="$1"; shift
[ -d "$folder" ] || refuse "no folder ${folder@Q}"
filtered=0
for arg in "$@"; do
  case "$arg" in --benchmark_filter=*) filtered=1 ;; esac
done
ran=0 empty=0
for b in "$folder"/bench_*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  name="$(basename "$b")"
  log="$folder/$name.log" json="$folder/$name.json"
  rm -f "$json"
  [ "$quiet" -eq 1 ] || echo "== $name"
  status=0
  timeout -k 10 "$limit" "$b" "$@" --benchmark_out="$json" --benchmark_out_format=json >"$log" 2>&1 || status=$?
  if [ "$quiet" -eq 0 ]; then cat "$log"; elif [ "$status" -ne 0 ]; then tail -n 40 "$log"; fi
  if [ "$status" -ne 0 ]; then
    [ "$status" -ne 124 ] || echo "benchmark $name FAILED: still running after $limit s"
    echo "benchmark $name FAILED: exit status $status"; exit 1
  fi
  if [ ! -s "$json" ] || ! grep -q '"run_name":' "$json"; then
    [ "$filtered" -eq 1 ] || { echo "benchmark $name FAILED: it ran no benchmark"; exit 1; }
    echo "benchmark $name: no benchmark matches the filter"
    empty=$((empty + 1))
    continue
  fi
  if grep -q '"error_occurred": *true' "$json"; then
    echo "benchmark $name FAILED: it reported an error:"
    grep -B12 -A1 '"error_occurred": *true' "$json" | grep -E '"(name|error_message)":' || true
    exit 1
  fi
  [ "$quiet" -eq 0 ] || echo "benchmark $name: ok ($(grep -c '"run_name":' "$json") runs)"
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ] && [ "$empty" -gt 0 ]; then
  echo "benchmarks FAILED: the filter matches no benchmark of the $empty programs"; exit 1
fi
if [ "$ran" -eq 0 ]; then
  echo "no benchmark program in $folder"; exit 1
fi
if [ "$empty" -gt 0 ]; then
  echo "benchmarks: $ran programs ran, $empty had none that matches the filter"
else
  echo "benchmarks: $ran programs ran"
fi
