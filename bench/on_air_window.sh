#!/usr/bin/env bash
# On air for a long run in the window: vora under its own Xvfb on a private PulseAudio and a
# private PipeWire server in turn, a steady 1 kHz tone from the capture source and from a tone
# file, the sink's monitor checked for breaks of the tone's period
# (tests/app_main/e2e_vora_tone.sh, which CI runs for 40 s).
#   bench/on_air_window.sh [BUILD] [SECONDS] [pulse|pipewire|both] [capture|file|both]
# SECONDS of monitor for each run (default 600). VORA_TONE_QUEUE (the window's QueueBlocks)
# and PULSE_LATENCY_MSEC (the server buffer), when set, replace the defaults. Prints for each
# run the breaks and vora's CPU time over it (user + system, all threads).
set -uo pipefail
build=${1:-build}
seconds=${2:-600}
servers=${3:-both}
sources=${4:-both}
[ "$servers" = both ] && servers="pulse pipewire"
[ "$sources" = both ] && sources="capture file"
here=$(cd "$(dirname "$0")" && pwd)
vora=$build/bin/vora
list=$build/tests/app_main/vora_list_wave_devices
[ -x "$vora" ] && [ -x "$list" ] || { echo "no $vora or $list: build them first" >&2; exit 1; }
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
  for source in $sources; do
    echo "== vora from the $source on $server, ${seconds} s"
    "$here/../tests/app_main/e2e_vora_tone.sh" "$server" "$source" "$vora" "$list" "$dir/$server-$source" "$seconds"
    rc=$?
    [ "$rc" = 77 ] && echo "(skipped: a tool or the server is not installed)"
    [ "$rc" = 0 ] || [ "$rc" = 77 ] || status=1
  done
done
exit $status
