#!/usr/bin/env bash
# End to end: the processor panels of vora under its own Xvfb with openbox, driven with
# xdotool. Every panel is opened from its "Controls" button (the sub-panels from the "VORA"
# panel's buttons), pictured and hidden with Esc; then, recording from the virtual capture
# device, the Output slider is dragged to its bottom (-20 dB) and "Comp Bypass" is pressed.
# The recording must fall by about 20 dB, and the band meters' gain reduction bars go unlit.
#   e2e_panels.sh VORA MAKE_OUTPUT_WAVE OUTDIR SCREENSHOTDIR
# Exit 77 (skipped) when Xvfb, xdotool, ImageMagick's import or sox is not installed.
set -u
abs() { [ -e "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" || echo "$1"; }
vora=$(abs "$1")
make_output=$(abs "$2")
out=$3
shots=$4
. "$(dirname "$0")/../e2e_display.sh"
. "$(dirname "$0")/e2e_vora_run.sh"
e2e_require_tools
for tool in import sox python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

rm -rf "$out"
mkdir -p "$out/run" "$shots"
run=$(cd "$out/run" && pwd)
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$out/vora.log" 2>/dev/null; exit 1; }
e2e_start_display "$out"

"$make_output" "$run/out.wav" || fail "could not make the output file"
# No input file: the capture device is the input.
cat >"$run/VORA.INI" <<INI
[GENERAL]
OutputPath=.
OutputFile=out.wav
INI

vora_launch "$vora" "$run" "$out/vora.log"

# Client coordinates of the main window; the menu band (19 pixels) lies above them.
click() { xdotool mousemove --window "$main" "$1" $((19 + $2)) click 1; sleep 0.4; }
# Shows the window's picture, then hides it with Esc (the accelerator's command 103).
picture_and_hide() {  # caption window file
  shot "$2" "$shots/$3"
  xdotool windowactivate --sync "$2" 2>/dev/null; sleep 0.2
  xdotool key Escape
  gone "$1" || fail "Esc did not hide \"$1\""
}

shot "$main" "$shots/e2e-main-window-switches.png"
declare -A controls=([Input]=45 [AGC]=219 [VORA]=439 [Limiter]=659 [Output]=746)
for caption in Input AGC Limiter Output; do
  click "${controls[$caption]}" 149
  w=$(find_window "$caption") || fail "the \"$caption\" panel did not open"
  picture_and_hide "$caption" "$w" "e2e-panel-$caption.png"
done
click "${controls[VORA]}" 149
vora_panel=$(find_window VORA) || fail "the \"VORA\" panel did not open"
for sub in "Primary:47:Compressor Primary Time Constants" "Secondary:82:Compressor Secondary Time Constants" \
           "Drive:152:Compressor Drives & Gains"; do
  IFS=: read -r name y caption <<<"$sub"
  xdotool mousemove --window "$vora_panel" 200 "$y" click 1; sleep 0.4
  w=$(find_window "$caption") || fail "\"$name\" did not open \"$caption\""
  picture_and_hide "$caption" "$w" "e2e-panel-$name.png"
  # Right after the sub-panel went, the window manager makes the "VORA" panel active (as
  # openbox itself often chooses to): keys must follow it there, not stay with the main window.
  # Without a window manager the user clicks the panel instead.
  xdotool windowactivate --sync "$vora_panel" 2>/dev/null ||
    { xdotool mousemove --window "$vora_panel" 230 195 click 1; sleep 0.3; }
done
w=$vora_panel
shot "$w" "$shots/e2e-panel-VORA.png"
xdotool key q
for _ in $(seq 30); do xdotool search --onlyvisible --name '^VORA$' | grep -qx "$w" || break; sleep 0.1; done
xdotool search --onlyvisible --name '^VORA$' | grep -qx "$w" && fail "Q did not hide the \"VORA\" panel"

# The Output panel stays open; its client area is 126 x 210.
click "${controls[Output]}" 149
panel=$(find_window Output) || fail "the \"Output\" panel did not open again"
eval "$(xdotool getwindowgeometry --shell "$panel")"
[ "$WIDTH" -eq 126 ] && [ "$HEIGHT" -eq 210 ] || fail "the Output panel shows ${WIDTH}x$HEIGHT"

click 216 18   # RECORD: starts paused
click 301 18   # PAUSE released: recording from here on
start=$(date +%s.%N)
until_recorded() { while awk -v s="$start" -v n="$(date +%s.%N)" -v t="$1" 'BEGIN { exit !(n - s < t) }'; do sleep 0.1; done; }
until_recorded 7
# The knob of the Output slider sits at the top (0 dB): client y 40 of the slider, which
# lies 2 pixels into the panel. Dragged below the track's bottom, it stops at -20 dB.
xdotool mousemove --window "$panel" 95 42 mousedown 1 mousemove --window "$panel" 95 120 \
  mousemove --window "$panel" 95 205 mouseup 1
sleep 0.3
shot "$panel" "$shots/e2e-panel-Output-bottom.png"
until_recorded 21

# Red pixels in the bars of the four band meters (HF, Mid1, Mid2, Bass).
red_in_band_meters() {
  import -window "$main" -depth 8 "rgb:$out/main.rgb" 2>>"$out/import.log" || { echo -1; return; }
  python3 - "$out/main.rgb" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
width = 792
count = 0
for x0 in (286, 368, 450, 532):
    for y in range(19 + 248, 19 + 548):
        row = data[(y * width + x0) * 3:(y * width + x0 + 60) * 3]
        count += sum(1 for i in range(0, len(row), 3) if row[i:i + 3] == b"\xff\x00\x00")
print(count)
PY
}
lit=0
for _ in $(seq 30); do
  n=$(red_in_band_meters)
  [ "$n" -gt 0 ] && { lit=$n; break; }
  sleep 0.1
done
[ "$lit" -gt 0 ] || fail "the band meters show no gain reduction before the bypass"
shot "$main" "$shots/e2e-main-window-compressing.png"
click 439 182  # Comp Bypass
sleep 0.5
for _ in $(seq 10); do
  n=$(red_in_band_meters)
  [ "$n" -eq 0 ] || fail "$n pixels of gain reduction are lit with the compressors bypassed"
  sleep 0.1
done
shot "$main" "$shots/e2e-main-window-comp-bypass.png"
echo "band meters: $lit lit pixels before \"Comp Bypass\", none after"

click 131 18   # STOP
vora_quit

# The capture programme repeats every 16 seconds: windows 16 seconds apart hold the same
# material, one before the drag and one after it.
rms() { sox "$run/out.wav" -n trim "$1" 3 stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
before=$(rms 1)
after=$(rms 17)
[ -n "$before" ] && [ -n "$after" ] || fail "sox could not measure the recording"
drop=$(python3 -c "import math; print(round(20 * math.log10($after / $before), 2))")
echo "recording RMS $before before, $after after the drag: $drop dB"
python3 -c "import sys; sys.exit(0 if -22.5 < $drop < -17.5 else 1)" || fail "the level fell by $drop dB, not about 20"
echo "PASS"
