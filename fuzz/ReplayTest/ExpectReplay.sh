#!/usr/bin/env bash
# Runs the seed replay of a fuzz target and checks its exit status and that its output holds a text.
#   ExpectReplay.sh <status> <text> <replay program> <inputs...>
set -uo pipefail
want_status="$1" want_text="$2"; shift 2
out="$("$@" 2>&1)"; status=$?
printf '%s\n' "$out"
if [ "$status" -ne "$want_status" ]; then
  echo "expected exit status $want_status, got $status"; exit 1
fi
if ! grep -qF -- "$want_text" <<<"$out"; then
  echo "expected the text: $want_text"; exit 1
fi
