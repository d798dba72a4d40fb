#!/usr/bin/env bash
# On air in the window: vora (sdl backends) under its own Xvfb with openbox, on a private
# PulseAudio or PipeWire server (tests/e2e_pulse.sh, tests/e2e_pipewire.sh), passes a steady
# 1 kHz tone to the server's null sink, either from the capture source ("VORA Capture", fed
# by pacat into vora_src) or from a tone file it plays; the sink's monitor is recorded for
# SECONDS and checked for breaks of the tone's period (tests/tone_check.py): none allowed.
#   e2e_vora_tone.sh pulse|pipewire capture|file VORA LIST_WAVE_DEVICES WORKDIR [SECONDS]
# SECONDS (default 40) of monitor. VORA_TONE_QUEUE, when set, is written as the window's
# QueueBlocks; PULSE_LATENCY_MSEC, when set, is the server buffer. Prints the breaks and
# vora's CPU time over the span (user + system, all threads). Exit 77 (skipped) when the
# server, Xvfb, xdotool, sox, pacat, parec or python3 is missing.
set -u
server=$1
source=$2
abs() { [ -e "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" || echo "$1"; }
vora=$(abs "$3")
list_devices=$(abs "$4")
work=$5
seconds=${6:-40}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e_display.sh"
case $server in
  pulse) . "$here/../e2e_pulse.sh" ;;
  pipewire) . "$here/../e2e_pipewire.sh" ;;
  *) echo "usage: e2e_vora_tone.sh pulse|pipewire capture|file VORA LIST_WAVE_DEVICES WORKDIR [SECONDS]"; exit 2 ;;
esac
case $source in capture | file) ;; *) echo "capture or file"; exit 2 ;; esac
. "$here/e2e_vora_run.sh"
e2e_require_tools
pulse_require
for tool in sox pacat parec python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

mkdir -p "$work/run" && out=$(cd "$work" && pwd) || exit 1
fail() { echo "FAIL: $*"; echo "--- program output:"; tail -30 "$out/vora.log" 2>/dev/null; exit 1; }
e2e_start_display "$out"
pulse_start "$out/server"
player=
trap '[ -n "$player" ] && kill "$player" 2>/dev/null; pulse_cleanup; e2e_cleanup' EXIT
export SDL_AUDIODRIVER=pulseaudio  # no quiet fall-back on another driver
export VORA_WAVE_BACKENDS=sdl,virtual
[ -n "${PULSE_LATENCY_MSEC:-}" ] || unset PULSE_LATENCY_MSEC  # vora's own default unless set

"$list_devices" >"$out/devices.txt" || fail "could not list the devices"
number() { awk -v k="$1" -v n="$2" '$1 == k { i = $2; $1 = $2 = ""; sub(/^ +/, ""); if ($0 == n) print i }' "$out/devices.txt"; }
out_dev=$(number out "VORA Null Output")
in_dev=$(number in "VORA Capture")
[ -n "$out_dev" ] && [ -n "$in_dev" ] || fail "the server's devices are not listed: $(cat "$out/devices.txt")"

# 1 kHz at -12 dBFS for the whole run: a player that starts again would itself break it.
total=$((seconds + 30))
{
  echo "[GENERAL]"
  echo "OutputDevice=$out_dev"
  echo "InputDevice=$in_dev"
  [ -n "${VORA_TONE_QUEUE:-}" ] && echo "QueueBlocks=$VORA_TONE_QUEUE"
  if [ "$source" = file ]; then
    sox -n -r 44100 -c 2 -b 16 "$out/run/tone.wav" synth "$total" sine 1000 gain -12 || fail "sox failed"
    echo "InputPath=."
    echo "InputFile=tone.wav"
  fi
} >"$out/run/VORA.INI"

if [ "$source" = capture ]; then
  (sox -n -r 44100 -c 2 -b 16 -e signed -t raw - synth "$total" sine 1000 gain -12 |
    pacat --device=vora_src --format=s16le --rate=44100 --channels=2 --latency-msec=200) 2>"$out/player.log" &
  player=$!
  e2e_track "$player"
fi
vora_launch "$vora" "$out/run" "$out/vora.log"
# PLAY: the file, or without one the capture source, through the chain to the sink.
xdotool mousemove --window "$main" 45 $((19 + 18)) click 1
sleep 0.3
sleep 4  # the chain settles on the tone

ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$vora_pid/stat"; }
cpu0=$(ticks)
t0=$(date +%s.%N)
# From the capture, what vora hears is recorded too: a break there is the test's player's.
if [ "$source" = capture ]; then
  timeout -s INT "$((seconds + 1))" parec --device=vora_in --raw --format=s16le --rate=44100 --channels=2 \
    --latency-msec=50 >"$out/input.raw" 2>/dev/null &
  e2e_track $!
fi
timeout -s INT "$((seconds + 1))" parec --device=vora_out.monitor --raw --format=s16le --rate=44100 --channels=2 \
  --latency-msec=50 >"$out/monitor.raw" 2>"$out/parec.log"
cpu1=$(ticks)
t1=$(date +%s.%N)
grep -q "Lost\|Failed" "$out/vora.log" && fail "the program reported: $(grep "Lost\|Failed" "$out/vora.log")"
xdotool mousemove --window "$main" 131 $((19 + 18)) click 1  # STOP
sleep 0.3
vora_quit

echo "vora from the $source on $server${VORA_TONE_QUEUE:+, queue $VORA_TONE_QUEUE}${PULSE_LATENCY_MSEC:+, server buffer $PULSE_LATENCY_MSEC ms}"
awk -v d=$((cpu1 - cpu0)) -v hz="$(getconf CLK_TCK)" -v t0="$t0" -v t1="$t1" \
  'BEGIN { printf "vora CPU: %.2f %% of one core (%.2f s in %.1f s, user + system, all threads)\n", 100 * d / hz / (t1 - t0), d / hz, t1 - t0 }'
# The monitor stream's first second and the recorder's last moment are left out.
python3 "$here/../tone_check.py" "$out/monitor.raw" --freq 1000 --skip 1 --skip-end 0.3 \
  --min-seconds "$((seconds - 2))" && { echo PASS; exit 0; }
if [ "$source" = capture ]; then
  sleep 1
  python3 "$here/../tone_check.py" "$out/input.raw" --freq 1000 --skip 1 --skip-end 0.3 >"$out/input.txt" 2>&1 ||
    fail "the tone broke already in the capture source, before vora: $(head -1 "$out/input.txt")"
fi
fail "the tone on the sink's monitor breaks"
