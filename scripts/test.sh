#!/usr/bin/env bash
# Installs what is missing, builds the sanitized test flavour and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh test
jobs=$(nproc)
ctest --test-dir build/test --output-on-failure -j "$jobs" "$@"
