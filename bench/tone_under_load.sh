#!/usr/bin/env bash
# The tone through vora-live while every core is busy: BUSY busy loops (default 15) at normal
# priority beside a private sound server, tests/live/live_tone_test.sh run twice, first with
# the audio threads at normal scheduling (VORA_AUDIO_PRIORITY=0), then as vora-live asks for
# them (real-time where permitted). Prints the breaks of the tone, the pads and drops and the
# audio threads' scheduling of each run. PULSE_LATENCY_MSEC as for tests/live/live_tone_test.sh.
#   bench/tone_under_load.sh [BUILD] [SECONDS] [pulse|pipewire] [BUSY] [-- VORA-LIVE OPTIONS...]
set -uo pipefail
build=${1:-build}
seconds=${2:-60}
server=${3:-pulse}
busy=${4:-15}
shift $(($# >= 4 ? 4 : $#))
[ "${1:-}" = -- ] && shift
here=$(cd "$(dirname "$0")" && pwd)
live=$build/bin/vora-live
[ -x "$live" ] || { echo "no $live: build it first" >&2; exit 1; }
dir=$(mktemp -d)
loops=()
stop_loops() {
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${loops[@]}"; do wait "$p" 2>/dev/null; done
  loops=()
}
trap 'stop_loops; rm -rf "$dir"' EXIT
# As on a desktop, where the sound server and its clients' stream threads get real-time
# scheduling (rtkit): the server and the test's tone player and recorder, the processes this
# script started, run SCHED_FIFO 10 (SERVER_RT=0: left as they are), so that only
# vora-live's audio threads differ between the two runs.
descendants() {  # pid: every process below it
  local kids
  kids=$(ps -o pid= --ppid "$1" 2>/dev/null)
  for k in $kids; do echo "$k"; descendants "$k"; done
}
raise_servers() {
  while :; do
    for p in $(descendants $$); do
      case $(cat "/proc/$p/comm" 2>/dev/null) in
        pulseaudio | pipewire | pipewire-pulse | wireplumber | pacat | parec)
          chrt -a -f -p 10 "$p" 2>/dev/null ;;
      esac
    done
    sleep 0.5
  done
}
for run in normal real-time; do
  watcher=
  if [ "${SERVER_RT:-1}" != 0 ]; then
    raise_servers &
    watcher=$!
  fi
  for _ in $(seq "$busy"); do
    (while :; do :; done) &
    loops+=($!)
  done
  echo "== $server, $busy busy loops, audio threads: $run, ${seconds} s"
  if [ "$run" = normal ]; then export VORA_AUDIO_PRIORITY=0; else unset VORA_AUDIO_PRIORITY; fi
  "$here/../tests/live/live_tone_test.sh" "$server" "$live" "$dir/$run" "$seconds" -- "$@" |
    grep -E 'tone_check|status lines|CPU|PASS|FAIL' | head -8
  grep -o 'audio threads: .*' "$dir/$run/live.log" | head -1
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null && wait "$watcher" 2>/dev/null
  stop_loops
done
