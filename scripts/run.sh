#!/usr/bin/env bash
# The plug-in at work: installs what is missing, builds the optimised plug-in, the host emulator,
# the stand-in media module and the entry-mode launcher (build/release), then lets the host
# emulator load the plug-in and relay seeded bytes both ways between the remote peer (the far
# side of the virtual channel) and the media module the plug-in starts. Progress while it runs, a summary at the end; the exit
# status is 0 only when every byte arrived, in order, on both sides.
#   scripts/run.sh [MiB each way: a decimal whole number from 1 to 4096, default 8]
# Any other size (0, a sign, letters, more than 4096) is refused with status 2 and the reason;
# leading zeros are decimal ("08" is 8).
# The run's files (the plug-in's log, the media module's start record, its data folders) stay in
# build/release/run.
set -euo pipefail
cd "$(dirname "$0")/.."
c_maxMegabytes=4096
refuse() {
  echo "run.sh: $1" >&2
  echo "usage: bash scripts/run.sh [MiB each way, 1 to $c_maxMegabytes, default 8]" >&2
  exit 2
}
[ $# -le 1 ] || refuse "one argument at most, the MiB each way; got $#"
given="${1-8}"
[[ "$given" =~ ^[0-9]+$ ]] || refuse "the size is a decimal whole number of MiB, not '$given'"
# Decimal whatever its leading zeros; a long number is out of range before any arithmetic.
digits="${given#"${given%%[!0]*}"}"
if [ -z "$digits" ] || [ "${#digits}" -gt 4 ] || [ "$((10#$digits))" -gt "$c_maxMegabytes" ]; then
  refuse "the size is 1 to $c_maxMegabytes MiB, not '$given'"
fi
megabytes=$((10#$digits))

bash scripts/deps.sh
echo "Building the plug-in, the host emulator, the stand-in media module and the entry-mode launcher (build/release)..."
bash scripts/build.sh release BvHbVCh host_emulator RuvirIzediz entry_launcher

run="$PWD/build/release/run"
rm -rf "$run"
mkdir -p "$run/tmp" "$run/data"
echo "Relaying $megabytes MiB each way; the plug-in's log and records go to $run"
status=0
TMPDIR="$run/tmp" XDG_DATA_HOME="$run/data" RUVIRIZEDIZ_RECORD="$run/media-module-starts.txt" \
  build/release/tools/HostEmulator/host_emulator --module build/release/plugin/BvHbVCh.so \
  --real-client --no-record --no-report --peer --progress --peer-chunk 1600 \
  entry:VirtualChannelEntryEx connect peer-wait-session:up peer-wait-module \
  "peer-both:$((megabytes * 1048576)):nowait" peer-summary disconnect || status=$?
if [ "$status" -eq 0 ]; then
  echo "OK: every byte arrived in order."
else
  echo "FAILED (status $status); see $run" >&2
fi
exit "$status"
