#!/usr/bin/env bash
# The plug-in at work: installs what is missing, builds the optimised plug-in, the host emulator,
# the stand-in media module and the entry-mode launcher (build/release), then lets the host
# emulator load the plug-in and relay seeded bytes both ways between the remote peer (the far
# side of the virtual channel) and the media module the plug-in starts. Progress while it runs, a summary at the end; the exit
# status is 0 only when every byte arrived, in order, on both sides.
#   scripts/run.sh [megabytes each way, default 8]
# The run's files (the plug-in's log, the media module's start record, its data folders) stay in
# build/release/run.
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes="${1:-8}"
case "$megabytes" in ''|*[!0-9]*) echo "usage: scripts/run.sh [megabytes each way]" >&2; exit 2 ;; esac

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
