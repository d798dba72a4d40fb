#!/usr/bin/env bash
# End to end: the display server stops while vora plays on a real sound server, and the
# sound goes on. vora (sdl backends) plays a steady 1 kHz tone from a file, its level swaying,
# to a private PulseAudio server's null sink (tests/e2e_pulse.sh) under its own Xvfb; the
# test records the sink's monitor while Xvfb is stopped (SIGSTOP) for STALL seconds, then
# counts the breaks of the tone's period there: none allowed. After SIGCONT the window
# catches up: its meters show new levels, and move on.
#   e2e_display_stall.sh VORA LIST_WAVE_DEVICES [WORKDIR [SCREENSHOTDIR]]
# WORKDIR (default: a new one from mktemp, removed at the end) holds the run, the logs and the
# pictures.
# VORA_E2E_STALL_SECONDS (default 3) sets how long the display server stays stopped.
# Exit 77 (skipped) when Xvfb, xdotool, pulseaudio, sox, parec, ImageMagick or python3 is missing.
set -u
abs() { [ -e "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" || echo "$1"; }
vora=$(abs "$1")
list_devices=$(abs "$2")
work=${3:-}
shots=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
stall=${VORA_E2E_STALL_SECONDS:-3}
. "$here/../e2e_display.sh"
. "$here/../e2e_pulse.sh"
. "$here/e2e_vora_run.sh"
e2e_require_tools
pulse_require
for tool in sox parec import compare python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

if [ -n "$work" ]; then
  mkdir -p "$work" && out=$(cd "$work" && pwd) || exit 1
  remove_out=
else
  out=$(mktemp -d "${TMPDIR:-/tmp}/vora-stall.XXXXXX") || exit 1
  remove_out=$out
fi
fail() {
  echo "FAIL: $*"
  echo "--- program output:"; cat "$out/vora.log" 2>/dev/null
  [ -n "$shots" ] && mkdir -p "$shots" && cp "$out"/*.png "$shots/" 2>/dev/null
  exit 1
}
e2e_start_display "$out"
pulse_start "$out/pulse"
# Runs after the server's and the display's own cleanup (a stopped Xvfb is continued first).
trap 'kill -CONT "$e2e_xvfb_pid" 2>/dev/null; pulse_cleanup; e2e_cleanup; [ -n "$remove_out" ] && rm -rf "$remove_out"' EXIT
export SDL_AUDIODRIVER=pulseaudio
export VORA_WAVE_BACKENDS=sdl,virtual

"$list_devices" >"$out/devices.txt" || fail "could not list the devices"
number() { awk -v k="$1" -v n="$2" '$1 == k { i = $2; $1 = $2 = ""; sub(/^ +/, ""); if ($0 == n) print i }' "$out/devices.txt"; }
out_dev=$(number out "VORA Null Output")
in_dev=$(number in "VORA Capture")
[ -n "$out_dev" ] && [ -n "$in_dev" ] || fail "the server's devices are not listed: $(cat "$out/devices.txt")"

# 1 kHz at -12 dBFS, its level swaying by 60 % twice a second: the meters move, the zero
# crossings keep their period.
mkdir -p "$out/run"
sox -n -r 44100 -c 2 -b 16 "$out/run/tone.wav" synth 60 sine 1000 gain -12 tremolo 2 60 || fail "sox failed"
cat >"$out/run/VORA.INI" <<INI
[GENERAL]
InputPath=.
InputFile=tone.wav
OutputDevice=$out_dev
InputDevice=$in_dev
INI

vora_launch "$vora" "$out/run" "$out/vora.log"
click() { xdotool mousemove --window "$main" "$1" $((19 + $2)) click 1; sleep 0.3; }
click 45 18   # PLAY: the file through the chain to the sink
sleep 4       # the chain settles on the tone
parec --latency-msec=100 --device=vora_out.monitor --raw --format=s16le --rate=44100 --channels=2 \
  >"$out/monitor.raw" 2>"$out/parec.log" &
monitor=$!
e2e_track "$monitor"
sleep 2
# The meters' part of the window, below the buttons and the panels' switches.
meters() { shot "$main" "$out/$1.png" && convert "$out/$1.png" -crop 792x270+0+290 +repage "$out/$1-meters.png"; }
differing() { compare -metric AE "$out/$1-meters.png" "$out/$2-meters.png" null: 2>&1 | awk '{ print int($1) }'; }
meters before
kill -STOP "$e2e_xvfb_pid" || fail "could not stop Xvfb"
sleep "$stall"
kill -CONT "$e2e_xvfb_pid"
sleep 1
meters after
sleep 0.7
meters later
sleep 1.5
kill -INT "$monitor"
wait "$monitor" 2>/dev/null
grep -q "Lost\|Failed" "$out/vora.log" && fail "the program reported: $(grep "Lost\|Failed" "$out/vora.log")"
click 131 18  # STOP
vora_quit

# The recording spans 2 s before the stall, the stall, and 3 s after it; its first second
# (the monitor stream starting) and its last moment (the recorder stopped) are left out.
python3 "$here/../tone_check.py" "$out/monitor.raw" --freq 1000 --skip 1 --skip-end 0.3 --tolerance 1.5 --min-seconds "$(awk -v s="$stall" 'BEGIN { print s + 3.5 }')" \
  >"$out/breaks.txt" 2>&1
status=$?
cat "$out/breaks.txt"
[ "$status" -eq 0 ] || fail "the tone broke on the sink while the display server was stopped for ${stall}s"
moved=$(differing before after)
again=$(differing after later)
echo "meters: $moved pixels changed over the stall, $again in the 0.7 s after"
[ "${moved:-0}" -ge 50 ] && [ "${again:-0}" -ge 50 ] || fail "the window did not catch up after the stall"
[ -n "$shots" ] && mkdir -p "$shots" && cp "$out/after.png" "$shots/vora-after-display-stall.png"
echo "PASS"
