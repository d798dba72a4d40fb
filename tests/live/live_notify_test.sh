#!/usr/bin/env bash
# vora-live's readiness and watchdog on a private PulseAudio server (tests/e2e_pulse.sh),
# with a tone playing into its capture source; the checks are live_notify_test.py's.
#   live_notify_test.sh VORA_LIVE
# Exit 77 (skipped) when pulseaudio, sox or paplay are missing.
set -u
live=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
. "$here/../e2e_pulse.sh"
pulse_require
for tool in sox paplay python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
out=$(mktemp -d "${TMPDIR:-/tmp}/vora-notify.XXXXXX")
pulse_start "$out/pulse"
export SDL_AUDIODRIVER=pulseaudio VORA_WAVE_BACKENDS=sdl
sox -n -r 44100 -c 2 -b 16 "$out/tone.wav" synth 30 sine 440 gain -12 || fail "sox failed"
(while :; do paplay --device=vora_src "$out/tone.wav" 2>/dev/null || sleep 0.2; done) &
player=$!
python3 "$here/live_notify_test.py" "$live" "$out" "$(pulse_pid)"
status=$?
kill "$player" 2>/dev/null
kill -CONT "$(pulse_pid)" 2>/dev/null
pulse_cleanup
rm -rf "$out"
exit $status
