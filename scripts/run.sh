#!/usr/bin/env bash
# The plug-in at work: installs what is missing, builds the optimised plug-in, the host emulator,
# the stand-in media module and the entry-mode launcher (build/release), then lets the host
# emulator load the plug-in and relay seeded bytes both ways between the remote peer (the far
# side of the virtual channel) and the media module the plug-in starts. Progress while it runs, a summary at the end; the exit
# status is 0 only when every byte arrived, in order, on both sides.
#   scripts/run.sh [MiB each way: a whole number from 1 to 4096, default 8]
# The size is a number as scripts/common.sh says (decimal digits, leading zeros ignored: "08" is
# 8); any other size (0, a sign, letters, more than 4096), more than one argument, or a setting
# that is refused (scripts/common.sh: BV_JOBS, BV_PROGRESS_SECONDS, BV_BENCH_SECONDS or
# BV_FUZZ_SMOKE_SECONDS no number in its range, BV_WERROR other than ON or OFF, a BV_FUZZ_OPTIONS
# word libFuzzer does not take, CCACHE_DEPEND or CCACHE_NODEPEND a value ccache refuses, neither
# HOME nor CCACHE_DIR set) is refused with status 2 and the reason, before anything is done;
# BV_FLAVOURS is not read. -h or --help prints this.
# The run's folder, build/release/run, is emptied first; the run's files (the plug-in's log, the
# media module's start record, its data folders, the host emulator's output in relay.txt) stay
# there. Any step that fails (installing, building, the relay) ends it with "FAILED (status N); see
# build/release/run" and that status. The relay has failed unless the host emulator ended with 0
# and printed the transfer's summary saying every byte arrived (status 1 when it ended with 0
# without it); when the relay failed, the plug-in's Error records from its early log (in
# build/release/run/tmp, where config.ini's refused values are told) are printed before that line.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
c_maxMegabytes=4096
c_usage="bash scripts/run.sh [MiB each way, 1 to $c_maxMegabytes, default 8]"
if bv_help_asked "$@"; then bv_help "$c_usage"; fi
[ $# -le 1 ] || refuse "one argument at most, the MiB each way; got $#"
bv_check_settings
bv_number megabytes "the MiB each way" "${1-8}" 1 "$c_maxMegabytes"

run="$PWD/build/release/run"
failed() {
  echo "FAILED (status $1); see $run" >&2
  exit "$1"
}
rm -rf "$run" || failed $?
mkdir -p "$run/tmp" "$run/data" || failed $?

bash scripts/deps.sh || failed $?
echo "Building the plug-in, the host emulator, the stand-in media module and the entry-mode launcher (build/release)..."
bash scripts/build.sh release BvHbVCh host_emulator RuvirIzediz entry_launcher || failed $?

echo "Relaying $megabytes MiB each way; the plug-in's log and records go to $run"
relay=0
TMPDIR="$run/tmp" XDG_DATA_HOME="$run/data" RUVIRIZEDIZ_RECORD="$run/media-module-starts.txt" \
  build/release/tools/HostEmulator/host_emulator --module build/release/plugin/BvHbVCh.so \
  --real-client --no-record --no-report --peer --progress --peer-chunk 1600 \
  entry:VirtualChannelEntryEx connect peer-wait-session:up peer-wait-module \
  "peer-both:$((megabytes * 1048576)):nowait" peer-summary disconnect | tee "$run/relay.txt" || relay=$?
# Only a summary that says so is a relay that ran.
if [ "$relay" -eq 0 ] && ! grep -qx "summary: every byte arrived in order" "$run/relay.txt"; then
  echo "The host emulator ended with 0 but no summary saying every byte arrived." >&2
  relay=1
fi
if [ "$relay" -ne 0 ]; then
  reason="$(bv_plugin_errors "$run/tmp")"
  if [ -n "$reason" ]; then
    printf '%s\n%s\n' "The plug-in's errors (its early log in $run/tmp):" "$reason" >&2
  fi
  failed "$relay"
fi
echo "OK: every byte arrived in order."
