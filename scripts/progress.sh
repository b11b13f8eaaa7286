#!/usr/bin/env bash
# Thins ninja's output for a log or CI (scripts/build.sh pipes the build through it).
#   scripts/progress.sh <every> <quiet>
# Passes every line but ninja's step lines ("[n/N] <step>"), of which it passes one every <every>
# seconds (a line held back comes out when its time is due), the last one, and the one before any
# other line (a warning or an error then follows the step it belongs to). Ninja writes a step's
# line only when the step ends, so while nothing has been written for <quiet> seconds it writes
# the line it holds back, or else one of its own:
#   [n/N] still building, no step ended for <s> s: <what the running steps make>
# (the outputs of the commands ninja runs, found among the processes below its parent; none when
# it finds none).
set -uo pipefail
every="$1" quiet="$2"
root="$PPID"

# The processes below 'root' that a ninja runs: their output files (the word after "-o").
running_outputs() {
  local stat rest pid ppid comm
  local -A parent=() name=()
  for stat in /proc/[0-9]*/stat; do
    IFS= read -r rest 2>/dev/null <"$stat" || continue
    pid="${rest%% *}"
    comm="${rest#*(}"; comm="${comm%)*}"
    rest="${rest##*) }"
    read -r _ ppid _ <<<"$rest"
    parent[$pid]="$ppid"; name[$pid]="$comm"
  done
  local outputs="" cmd up
  for pid in "${!parent[@]}"; do
    ppid="${parent[$pid]}"
    [ "${name[$ppid]:-}" = ninja ] || continue
    # Below root: walk up from the ninja.
    up="$ppid"
    while [ -n "$up" ] && [ "$up" != 0 ] && [ "$up" != "$root" ]; do up="${parent[$up]:-}"; done
    [ "$up" = "$root" ] || continue
    cmd="$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")" || continue
    [[ "$cmd" =~ \ -o\ ([^ ]+) ]] && outputs+=" ${BASH_REMATCH[1]}"
  done
  printf '%s' "$outputs"
}

shown=-1000000  # when the last step line was passed
said=$SECONDS   # when the last line was written
heard=$SECONDS  # when the last line was read
pending=""      # the step line held back
done_steps=""   # "[n/N]" of the last step line
partial=""      # the start of a line a time-out cut

say() { printf '%s\n' "$1"; said=$SECONDS; }

take() {
  local line="$1"
  if [[ "$line" =~ ^(\[([0-9]+)/([0-9]+)\])\  ]]; then
    done_steps="${BASH_REMATCH[1]}"
    if [ $((SECONDS - shown)) -ge "$every" ] || [ "${BASH_REMATCH[2]}" = "${BASH_REMATCH[3]}" ]; then
      say "$line"; shown=$SECONDS; pending=""
    else
      pending="$line"
    fi
    return
  fi
  [ -z "$pending" ] || say "$pending"
  pending=""
  say "$line"
}

# After a time-out of the read: the step line held back once it is due (or the quiet time has
# come), else the quiet line once it is due.
on_time() {
  if [ -n "$pending" ] && { [ $((SECONDS - shown)) -ge "$every" ] || [ $((SECONDS - said)) -ge "$quiet" ]; }; then
    say "$pending"; shown=$SECONDS; pending=""
    return
  fi
  [ $((SECONDS - said)) -ge "$quiet" ] || return 0
  local outputs
  outputs="$(running_outputs)"
  say "${done_steps:-[0/?]} still building, no step ended for $((SECONDS - heard)) s${outputs:+:$outputs}"
}

while :; do
  wait=$((quiet - (SECONDS - said)))
  if [ -n "$pending" ] && [ $((every - (SECONDS - shown))) -lt "$wait" ]; then wait=$((every - (SECONDS - shown))); fi
  [ "$wait" -ge 1 ] || wait=1
  status=0
  IFS= read -r -t "$wait" line || status=$?
  if [ "$status" -eq 0 ]; then
    take "$partial$line"; partial=""; heard=$SECONDS
    continue
  fi
  if [ "$status" -gt 128 ]; then
    partial+="$line"
    on_time
    continue
  fi
  [ -z "$partial$line" ] || take "$partial$line"
  break
done
[ -z "$pending" ] || say "$pending"
