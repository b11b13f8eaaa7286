#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Runs as root (or through sudo when it is there), non-interactive.
# The test command builds its flavours with g++ (the fuzz targets too, each with a main that replays
# its seeds); clang with libFuzzer is for the fuzz flavour (scripts/fuzz.sh, or BV_FLAVOURS=fuzz);
# python3 runs bench/goals.py (and the tests of it).
# It takes no argument: one is refused with status 2 and the usage; -h or --help (alone) prints this.
set -euo pipefail
source "$(dirname "$0")/common.sh"
c_usage="bash scripts/deps.sh"
if bv_help_asked "$@"; then bv_help "$c_usage"; fi
[ $# -eq 0 ] || refuse "no argument is taken; got ${1@Q}"

PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  qtbase5-dev libboost-all-dev libfmt-dev libpugixml-dev libmsgpack-cxx-dev
  nlohmann-json3-dev zlib1g-dev libminizip-dev
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev libisal-dev
  clang libclang-rt-14-dev python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
