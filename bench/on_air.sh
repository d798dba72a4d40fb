#!/usr/bin/env bash
# On air for a long run: vora-live with its defaults on a private PulseAudio and a private
# PipeWire server in turn, a steady 1 kHz tone into the capture source, the sink's monitor
# checked for breaks of the tone's period (tests/live/live_tone_test.sh, which CI runs for 30 s).
#   bench/on_air.sh [BUILD] [SECONDS] [pulse|pipewire|both] [-- VORA-LIVE OPTIONS...]
# SECONDS of monitor after the first status line (default 600). Prints for each server the
# breaks (and where), the pads and drops after the first status line, the latency of every
# status line (and its range after the first) and vora-live's CPU time over the run (user +
# system, all threads). PULSE_LATENCY_MSEC, when set, replaces vora-live's default server
# buffer.
set -uo pipefail
build=${1:-build}
seconds=${2:-600}
which=${3:-both}
shift $(($# >= 3 ? 3 : $#))
[ "${1:-}" = -- ] && shift
here=$(cd "$(dirname "$0")" && pwd)
live=$build/bin/vora-live
[ -x "$live" ] || { echo "no $live: build it first" >&2; exit 1; }
case $which in both) servers="pulse pipewire" ;; pulse | pipewire) servers=$which ;; *) echo "pulse, pipewire or both" >&2; exit 2 ;; esac
# VORA_ON_AIR_KEEP=DIR keeps each run's logs and recordings there (for a break: the program's
# output, the monitor); otherwise they go with the script. Runs may go side by side: each
# server has its own runtime directory, each window its own Xvfb display.
if [ -n "${VORA_ON_AIR_KEEP:-}" ]; then
  mkdir -p "$VORA_ON_AIR_KEEP" && dir=$(cd "$VORA_ON_AIR_KEEP" && pwd) || exit 1
else
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
fi
status=0
for server in $servers; do
  echo "== $server, ${seconds} s after the first status line"
  "$here/../tests/live/live_tone_test.sh" "$server" "$live" "$dir/$server" "$seconds" -- "$@"
  rc=$?
  [ "$rc" = 77 ] && echo "(skipped: the server is not installed)"
  [ "$rc" = 0 ] || [ "$rc" = 77 ] || status=1
done
exit $status
