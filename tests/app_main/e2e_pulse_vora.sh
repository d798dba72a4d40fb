#!/usr/bin/env bash
# End to end on a real sound server: vora on the sdl wave backend with a private PulseAudio
# server (null sinks, tests/e2e_pulse.sh), under its own Xvfb with openbox.
#  1. VORA.INI names the server's null sink as output and its capture source by number; the
#     program runs half a minute stopped and half a minute playing a tone that the test
#     plays into the source, without a device-lost message, and the output sink hears it.
#  2. RECORD: a tone of known length goes through the program into the output file while
#     the output sink's monitor is recorded with parec.
#  3. The server stops while the program records: "Wave ... Device Lost" is shown, and the
#     recording is a valid file (sox, Python's wave) holding the processed tone at the
#     chain's level, whole, and what the sink played.
#  4. The server starts again; the device dialog lists its devices by name (screenshot), the
#     test chooses them there, and closing the dialog brings the audio back: the sink hears
#     the tone again, and VORA.INI keeps the choice.
#   e2e_pulse_vora.sh VORA VORA_PROCESS MAKE_OUTPUT_WAVE LIST_WAVE_DEVICES OUTDIR SCREENSHOTDIR
# VORA_E2E_RUN_SECONDS (default 30) sets the length of each of the two running phases.
# Exit 77 (skipped) when Xvfb, xdotool, pulseaudio or sox is missing.
set -u
abs() { [ -e "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" || echo "$1"; }
vora=$(abs "$1")
process=$(abs "$2")
make_output=$(abs "$3")
list_devices=$(abs "$4")
out=$5
shots=$6
here=$(cd "$(dirname "$0")" && pwd)
phase=${VORA_E2E_RUN_SECONDS:-30}
. "$here/../e2e_display.sh"
. "$here/../e2e_pulse.sh"
. "$here/e2e_vora_run.sh"
e2e_require_tools
pulse_require
for tool in sox paplay parec python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

rm -rf "$out"
mkdir -p "$out/run" "$shots"
run=$(cd "$out/run" && pwd)
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$out/vora.log" 2>/dev/null; exit 1; }
e2e_start_display "$out"
pulse_start "$out/pulse"
export SDL_AUDIODRIVER=pulseaudio  # no quiet fall-back on another driver
export VORA_WAVE_BACKENDS=sdl,virtual
export VORA_UI_ECHO_MESSAGES=1  # message boxes are told on standard error too

# The devices by number, as the program counts them.
"$list_devices" >"$out/devices.txt" || fail "could not list the devices"
number() { awk -v k="$1" -v n="$2" '$1 == k { i = $2; $1 = $2 = ""; sub(/^ +/, ""); if ($0 == n) print i }' "$out/devices.txt"; }
out_dev=$(number out "VORA Null Output")
in_dev=$(number in "VORA Capture")
[ -n "$out_dev" ] && [ -n "$in_dev" ] || fail "the server's devices are not listed: $(cat "$out/devices.txt")"

# A tone of 440 Hz at -12 dBFS: a long one for running, a short one of known length to record.
tone_seconds=4
sox -n -r 44100 -c 2 -b 16 "$out/long.wav" synth "$((2 * phase + 10))" sine 440 gain -12 || fail "sox failed"
sox -n -r 44100 -c 2 -b 16 "$out/tone.wav" synth "$tone_seconds" sine 440 gain -12 || fail "sox failed"
# Where the chain settles on that tone.
sox -n -r 44100 -c 2 -b 16 "$out/settle.wav" synth 20 sine 440 gain -12 &&
  "$process" "$out/settle.wav" "$out/steady.wav" >/dev/null || fail "vora-process failed"

"$make_output" "$run/out.wav" || fail "could not make the output file"
cat >"$run/VORA.INI" <<EOF
[GENERAL]
OutputPath=.
OutputFile=out.wav
OutputDevice=$out_dev
InputDevice=$in_dev
EOF

vora_launch "$vora" "$run" "$out/vora.log"
click() { xdotool mousemove --window "$main" "$1" $((19 + $2)) click 1; sleep 0.3; }
# No message about devices since line $seen of the program's output.
seen=0
no_loss() {
  tail -n +$((seen + 1)) "$out/vora.log" | grep -q "Lost\|Failed" &&
    fail "$1: $(tail -n +$((seen + 1)) "$out/vora.log" | grep "Lost\|Failed")"
  return 0
}
streams() { pactl list short "$1" | grep -c "$2"; }

# 1. Stopped, then playing the tone that the capture source hears.
sleep "$phase"
no_loss "stopped for ${phase}s"
[ "$(streams sink-inputs .)" -ge 1 ] && [ "$(streams source-outputs .)" -ge 1 ] ||
  fail "the program has no stream on the server: $(pactl list short sink-inputs; pactl list short source-outputs)"
paplay --latency-msec=20 --device=vora_src "$out/long.wav" &
player=$!
e2e_track "$player"
click 45 18   # PLAY
sleep $((phase - 5))
timeout -s INT 3 parec --latency-msec=20 --device=vora_out.monitor --raw --format=s16le --rate=44100 --channels=2 \
  >"$out/playing.raw" 2>/dev/null
sleep 2
no_loss "playing for ${phase}s"
peak=$(sox -t raw -r 44100 -c 2 -b 16 -e signed "$out/playing.raw" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0.1) }' || fail "the output sink hears no sound while playing (peak ${peak:-none})"
echo "ran ${phase}s stopped and ${phase}s playing without a lost device; the sink heard peak $peak"
kill "$player" 2>/dev/null
wait "$player" 2>/dev/null
sleep 1

# 2. Recording a tone of known length, heard on the output sink too.
parec --latency-msec=20 --device=vora_out.monitor --raw --format=s16le --rate=44100 --channels=2 >"$out/monitor.raw" 2>/dev/null &
monitor=$!
e2e_track "$monitor"
click 131 18   # STOP
click 216 18   # RECORD: starts paused
click 301 18   # PAUSE released: recording
started=$(date +%s.%N)
sleep 1
paplay --latency-msec=20 --device=vora_src "$out/tone.wav" || fail "paplay failed"
sleep 1.5
kill -INT "$monitor"
wait "$monitor" 2>/dev/null

# 3. The server goes away while the program records.
stopped=$(date +%s.%N)
pulse_stop
e2e_wait_for "Device Lost" 10 "$out/vora.log" || fail "no device-lost message after the server stopped"
grep "Device Lost" "$out/vora.log"
sleep 0.5
import -window root -crop 1024x768+0+0 "$shots/vora-pulse-lost.png" 2>/dev/null ||
  echo "note: no screenshot"
box=$(xdotool search --onlyvisible --name '^VORA$' | grep -v "^$main$" | head -1)
[ -n "$box" ] || fail "the message box is not shown"
xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key Return
sleep 0.5
# The engine closed the recording when it stopped; the dialog below opens the file again.
cp "$run/out.wav" "$out/recorded.wav"

# 4. Back through the device dialog once the server runs again.
seen=$(wc -l <"$out/vora.log")
pulse_restart
xdotool mousemove --window "$main" 600 $((19 + 20)) click 1
sleep 0.2
xdotool key alt+d
dialog=$(find_window "Device Selection")
[ -n "$dialog" ] || fail "the device dialog did not appear"
sleep 0.5
shot "$dialog" "$shots/vora-pulse-devices.png"
# From Close: Tab to the input name, Tab to its list; to the top, then down to the device.
# The same for the output list. Up and Down move a list's selection.
pick() {  # device number
  xdotool key Tab Tab
  for _ in $(seq 8); do xdotool key Up; done
  for _ in $(seq "$1"); do xdotool key Down; done
}
pick "$in_dev"
pick "$out_dev"
sleep 0.3
shot "$dialog" "$shots/vora-pulse-devices-chosen.png"
xdotool key Return
gone "Device Selection" || fail "Enter did not close the device dialog"
sleep 1
no_loss "after the dialog"
[ "$(streams sink-inputs .)" -ge 1 ] && [ "$(streams source-outputs .)" -ge 1 ] ||
  fail "the dialog did not bring the program back onto the server"
paplay --latency-msec=20 --device=vora_src "$out/long.wav" &
player=$!
e2e_track "$player"
click 45 18   # PLAY
sleep 4
timeout -s INT 3 parec --latency-msec=20 --device=vora_out.monitor --raw --format=s16le --rate=44100 --channels=2 \
  >"$out/again.raw" 2>/dev/null
peak=$(sox -t raw -r 44100 -c 2 -b 16 -e signed "$out/again.raw" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0.1) }' || fail "the output sink hears nothing after the dialog (peak ${peak:-none})"
echo "the dialog brought the audio back: the sink heard peak $peak"
kill "$player" 2>/dev/null
wait "$player" 2>/dev/null
click 131 18   # STOP
no_loss "playing after the dialog"
vora_quit
for kv in "OutputDevice=$out_dev" "InputDevice=$in_dev"; do
  grep -qx "$kv" "$run/VORA.INI" || fail "VORA.INI lacks $kv after the dialog: $(cat "$run/VORA.INI")"
done
soxi "$run/out.wav" >/dev/null 2>&1 || fail "sox does not read the output file after the program ended"

f=$out/recorded.wav
soxi "$f" >"$out/soxi.txt" 2>&1 || fail "sox does not read the recording: $(cat "$out/soxi.txt")"
[ "$(soxi -r "$f")" = 44100 ] && [ "$(soxi -c "$f")" = 2 ] && [ "$(soxi -b "$f")" = 16 ] || fail "sox reads another format"
span=$(awk -v a="$started" -v b="$stopped" 'BEGIN { print b - a }')
"$here/check_pulse_recording.py" "$f" "$out/steady.wav" "$out/monitor.raw" "$tone_seconds" \
  "$(awk -v s="$span" 'BEGIN { print s - 1.5 }')" "$(awk -v s="$span" 'BEGIN { print s + 1.5 }')" ||
  fail "the recording is not what was played through the chain"
echo "PASS"
