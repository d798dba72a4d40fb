#!/usr/bin/env bash
# End to end: vora on the sdl backend with the virtual wave devices, under its own Xvfb
# with openbox, driven with xdotool. It opens and closes the device dialog, records the
# demo material through the chain into an output file while the CPU usage meter is shown,
# and checks the file and the INI file; it keeps screenshots of the three windows.
#   e2e_vora.sh VORA MAKE_OUTPUT_WAVE VORA_DEMO OUTDIR SCREENSHOTDIR VORA_PROCESS CHECK_RECORDING
# Exit 77 (skipped) when Xvfb or xdotool is not installed.
set -u
# The program runs in its own directory: tools are taken by absolute path.
abs() { [ -e "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" || echo "$1"; }
vora=$(abs "$1")
make_output=$(abs "$2")
demo=$(abs "$3")
out=$4
shots=$5
process=$(abs "$6")
check_recording=$(abs "$7")
. "$(dirname "$0")/../e2e_display.sh"
. "$(dirname "$0")/e2e_vora_run.sh"
e2e_require_tools

rm -rf "$out"
mkdir -p "$out/run" "$shots"
run=$(cd "$out/run" && pwd)
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$out/vora.log" 2>/dev/null; exit 1; }
e2e_start_display "$out"

# Material, an output file of the program's own kind, and the program's INI file.
"$demo" "$run/in.wav" >/dev/null || fail "vora-demo failed"
"$make_output" "$run/out.wav" || fail "could not make the output file"
# Paths relative to the program's current directory keep the name boxes short.
cat >"$run/VORA.INI" <<EOF
[GENERAL]
InputPath=.
InputFile=in.wav
OutputPath=.
OutputFile=out.wav
EOF

vora_launch "$vora" "$run" "$out/vora.log"
# The main window carries the program's icon (resource 102, 16 x 16) for the window manager.
if command -v xprop >/dev/null; then
  xprop -id "$main" _NET_WM_ICON | grep -q "16 x 16" || fail "the main window has no icon"
fi
# The window shows the menu band above the 792 x 554 client area of an 800 x 600 window.
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" -eq 792 ] && [ "$HEIGHT" -eq $((19 + 554)) ] || fail "window content is ${WIDTH}x$HEIGHT"
# A resize through the window manager does not change it.
xdotool windowsize "$main" 900 700
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" -eq 792 ] && [ "$HEIGHT" -eq $((19 + 554)) ] || fail "resized to ${WIDTH}x$HEIGHT"

# Client coordinates of a push button's centre; the menu band (19 pixels) lies above.
click() { xdotool mousemove --window "$main" "$1" $((19 + $2)) click 1; sleep 0.3; }
# Keeps a picture of a window; fails when it has fewer than LEAST pixels of the colour.
# The picture is read back from the run's own directory, then kept in FILE.
shot_with() {  # window file #RRGGBB least what
  local own="$out/$(basename "$2")"
  shot "$1" "$own"
  cp "$own" "$2"
  count=$(convert "$own" txt:- 2>/dev/null | grep -ci "$3" || true)
  [ "$count" -ge "$4" ] || fail "$5 ($count pixels of $3)"
}

# The device dialog (Alt+D, "&Devices"): both lists with the selection highlighted; Enter
# closes it and opens the engine again, with the files, which the recording below shows.
xdotool mousemove --window "$main" 600 $((19 + 20)) click 1
sleep 0.2
xdotool key alt+d
dialog=$(find_window "Device Selection")
[ -n "$dialog" ] || fail "the device dialog did not appear"
sleep 0.5
shot_with "$dialog" "$shots/vora-devices.png" '#000080' 100 "the device lists show no selected entry"
xdotool key Return
gone "Device Selection" || fail "Enter did not close the device dialog"
sleep 0.3

click 216 18   # RECORD: starts paused
click 301 18   # PAUSE released: recording
# The CPU usage meter (Alt+C, "&CPU Usage") shows its scale; Esc hides it. Its bar is the
# pipeline's share of each block period averaged over about a second, to the nearest pixel of
# 270: on a quick machine that is no pixel at all, so the bar is reported here, not required
# (CpuMeter.Screenshot holds its width for a given block time to the pixel).
xdotool key alt+c
meter=$(find_window "Performance Meter")
[ -n "$meter" ] || fail "the CPU usage meter did not appear"
sleep 1.6
shot_with "$meter" "$shots/vora-cpu-meter.png" '#000000' 40 "the CPU usage meter shows no scale"
echo "the CPU usage meter's bar: $(convert "$shots/vora-cpu-meter.png" txt:- 2>/dev/null | grep -ci '#0000FF') pixels"
xdotool key Escape
gone "Performance Meter" || fail "Esc did not hide the CPU usage meter"
sleep 1.2
import -window "$main" "$shots/vora-window.png" 2>"$out/import.log" ||
  import -window root -crop 800x600+0+0 "$shots/vora-window.png" 2>>"$out/import.log" ||
  echo "note: no screenshot ($(cat "$out/import.log"))"
sleep 0.5
click 131 18   # STOP: the recording ends where it stopped
sleep 0.3
vora_quit

# The output file: RIFF sizes that match, the data, the marker chunk behind it.
f=$run/out.wav
size=$(stat -c %s "$f")
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
[ "$(head -c 4 "$f")" = RIFF ] || fail "no RIFF header"
[ "$(le32 "$f" 4)" -eq $((size - 8)) ] || fail "RIFF size $(le32 "$f" 4) for a file of $size bytes"
[ "$(dd if="$f" bs=1 skip=50 count=4 2>/dev/null)" = data ] || fail "no data chunk at 50"
data=$(le32 "$f" 54)
[ "$data" -gt $((44100 * 4)) ] || fail "only $data bytes recorded"
[ $((data % 4096)) -eq 0 ] || fail "data is not whole blocks: $data"
[ $((58 + data + 12)) -eq "$size" ] || fail "data $data does not fill the file of $size bytes"
marker=$(dd if="$f" bs=1 skip=$((58 + data)) count=12 2>/dev/null | od -An -c | tr -s ' ')
case "$marker" in *"l i s t 004 \0 \0 \0 M I N E"*) ;; *) fail "marker chunk missing: $marker" ;; esac
echo "recorded $data bytes ($((data / 4096)) blocks), marker behind the data"

# Outside readers: sox, and libsndfile through vora-process.
if command -v soxi >/dev/null; then
  frames=$(soxi -s "$f") || fail "sox does not read the output"
  [ "$frames" -eq $((data / 4)) ] || fail "sox reads $frames frames, the header says $((data / 4))"
  [ "$(soxi -r "$f")" = 44100 ] && [ "$(soxi -c "$f")" = 2 ] || fail "sox reads another format"
fi
"$process" "$f" "$out/reread.wav" >"$out/reread.log" 2>&1 || fail "libsndfile does not read the output"

# What was recorded is the input through the chain from its first frame on, after the
# silence the program processed while stopped and paused.
"$check_recording" "$run/in.wav" "$f" || fail "the recording is not the processed input"

# The INI file keeps the settings of the run.
ini=$run/VORA.INI
for kv in "InputFile=in.wav" "InputPath=." "OutputFile=out.wav" "OutputPath=." \
          "OutputDevice=0" "InputDevice=0" "SampleRate=44100"; do
  grep -qx "$kv" "$ini" || fail "VORA.INI lacks $kv: $(cat "$ini")"
done
for key in X Y Width Height Status; do
  grep -q "^$key=[0-9]*$" "$ini" || fail "VORA.INI lacks $key"
done
for shot in vora-window vora-devices vora-cpu-meter; do
  [ -s "$shots/$shot.png" ] && echo "screenshot: $shots/$shot.png"
done
echo "PASS"
