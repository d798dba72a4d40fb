#!/usr/bin/env bash
# End to end: the equaliser window of vora on the sdl backend under its own Xvfb with
# openbox, driven with xdotool. While a 1 kHz tone is recorded through the chain with the
# AGC, the band compressors and the limiter bypassed, the "Controls" button under "EQ" opens
# it and a +10 dB section at 1 kHz, Q 1.0 is set through its buttons and sliders: the
# post-equaliser meter of the main window rises by 10 dB, and so does the recording.
# Then three sections (a boost, a cut, a narrow peak) are kept as a screenshot; a dragged
# Amp knob moves the curve; Esc and Q hide the window; the section last edited is in the
# INI file after the end.
#   e2e_eq.sh VORA MAKE_OUTPUT_WAVE OUTDIR SCREENSHOTDIR
# Exit 77 (skipped) when Xvfb, xdotool, ImageMagick, sox or python3 is not installed.
set -u
abs() { [ -e "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" || echo "$1"; }
vora=$(abs "$1")
make_output=$(abs "$2")
out=$3
shots=$4
. "$(dirname "$0")/../e2e_display.sh"
. "$(dirname "$0")/../app_main/e2e_vora_run.sh"
e2e_require_tools
for tool in import convert compare sox python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

rm -rf "$out"
mkdir -p "$out/run" "$shots"
run=$(cd "$out/run" && pwd)
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$out/vora.log" 2>/dev/null; exit 1; }
e2e_start_display "$out"

# A 1 kHz tone at -18 dBFS as the input, an output file of the program's own kind.
sox -n -r 44100 -c 2 -b 16 "$run/tone.wav" synth 60 sine 1000 vol 0.125 || fail "sox made no tone"
"$make_output" "$run/out.wav" || fail "could not make the output file"
cat >"$run/VORA.INI" <<EOF
[GENERAL]
InputPath=.
InputFile=tone.wav
OutputPath=.
OutputFile=out.wav
[EQ SECTION]
Section=1
EOF

vora_launch "$vora" "$run" "$out/vora.log"
# Client coordinates; the main window's menu band (19 pixels) lies above its client area.
click_main() { xdotool mousemove --window "$main" "$1" $((19 + $2)) click 1; sleep 0.3; }
shot() { import -window "$1" "$2" 2>>"$out/import.log" || fail "no screenshot ($(cat "$out/import.log"))"; }
# The EQ meter's left bar (main client (91, 248), bar 10 pixels into its client area), in the
# screenshot's rows (menu band included): its lit top, and the bar's extent for 0..-40 dB.
METER_X=113
meter_top() {
  convert "$1" -crop "1x300+$METER_X+267" +repage txt:- | awk -F'[,:]' '/#FF0000/ { print $2; exit }'
}
meter_bar() {  # top and bottom row of the bar (lit or not)
  convert "$1" -crop "1x300+$METER_X+267" +repage txt:- |
    awk -F'[,:]' '/#FF0000|#FFFFFF/ { if (top == "") top = $2; if (/#FF0000/) bottom = $2 } END { print top, bottom + 1 }'
}

# Bypass switches at main client y 170: AGC, Comp, Limit. Then RECORD (paused) and PAUSE.
for x in 179 399 619; do click_main $((x + 40)) 182; done
click_main 216 18
click_main 301 18
sleep 2
shot "$main" "$out/meter-flat.png"
click_main 132 149  # "Controls" under "EQ"
eq=$(timeout 10 xdotool search --sync --onlyvisible --name '^Parametric Equalizer$' | head -1)
[ -n "$eq" ] || fail "the equaliser window did not appear"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$eq")"
[ "$WIDTH" -eq 794 ] && [ "$HEIGHT" -eq 575 ] || fail "equaliser client area is ${WIDTH}x$HEIGHT"

click_eq() { xdotool mousemove --window "$eq" "$1" "$2" click 1; sleep 0.25; }
# A slider's track at a knob row: slider place + client edge (2) + (50, row).
AMP=227 FREQ=537 Q=692
track() { echo $((19 + $1)); }
section() { click_eq 80 $((84 + 30 * $1)); }
range() { click_eq 390 $((17 + 30 * $1)); }

# Section 1: +10 dB at 1 kHz, Q 1.0. The window is hidden again (Esc) to read the meter.
section 0; range 4
click_eq $FREQ "$(track 190)"; click_eq $Q "$(track 190)"; click_eq $AMP "$(track 40)"
xdotool windowactivate --sync "$eq" key Escape
sleep 2
shot "$main" "$out/meter-boost.png"
flat=$(meter_top "$out/meter-flat.png")
boost=$(meter_top "$out/meter-boost.png")
read -r bar_top bar_bottom <<<"$(meter_bar "$out/meter-flat.png")"
[ -n "$flat" ] && [ -n "$boost" ] && [ -n "$bar_top" ] || fail "no meter reading: flat '$flat', boost '$boost'"
rise=$(awk -v f="$flat" -v b="$boost" -v t="$bar_top" -v e="$bar_bottom" 'BEGIN { printf "%.1f", (f - b) * 40 / (e - t) }')
echo "post-equaliser meter: bar top $flat -> $boost ($rise dB, bar $bar_top..$bar_bottom)"
awk -v r="$rise" 'BEGIN { exit !(r >= 8.5 && r <= 11.5) }' || fail "the meter rose by $rise dB, not about 10"
click_main 131 18  # STOP: the recording ends; its header is complete when the program ends
click_main 132 149
eq=$(timeout 10 xdotool search --sync --onlyvisible --name '^Parametric Equalizer$' | head -1)
[ -n "$eq" ] || fail "the equaliser window did not come back"
sleep 0.3

# Section 1: +8 dB at 100 Hz, Q 1.0.
section 0; range 1
click_eq $FREQ "$(track 190)"; click_eq $Q "$(track 190)"; click_eq $AMP "$(track 55)"
# Section 2: -10 dB at 1 kHz, Q 2.0.
section 1; range 4
click_eq $FREQ "$(track 190)"; click_eq $Q "$(track 173)"; click_eq $AMP "$(track 190)"
# Section 3: +10 dB at 7.5 kHz, Q 10.0.
section 2; range 6
click_eq $FREQ "$(track 115)"; click_eq $Q "$(track 40)"; click_eq $AMP "$(track 40)"
sleep 0.5
shot "$eq" "$out/eq-window-e2e.png"
cp "$out/eq-window-e2e.png" "$shots/"  # kept to look at; read back from $out

# Rows of the curve's red in one client column of a screenshot.
red_rows() {
  convert "$1" -crop "1x301+$2+255" +repage txt:- |
    awk -F'[,:]' '/#FF0000/ { print $2 + 255 }' | tr '\n' ' '
}
# The narrow peak's column (7.5 kHz): its vertex near +10 dB (row 330), the cut below 0 dB.
rows=$(red_rows "$out/eq-window-e2e.png" 548)
top=${rows%% *}
[ -n "$top" ] && [ "$top" -ge 328 ] && [ "$top" -le 336 ] || fail "no peak at 7.5 kHz: red rows $rows"
bottom=$(red_rows "$out/eq-window-e2e.png" 395 | awk '{ print $NF }')
[ -n "$bottom" ] && [ "$bottom" -gt 460 ] || fail "no cut at 1 kHz: red rows $(red_rows "$out/eq-window-e2e.png" 395)"

# Drag section 3's Amp knob from +10 dB down to about 0 dB: the curve moves, the rest stays.
knob_x=$((175 + 2 + 90))
xdotool mousemove --window "$eq" $knob_x "$(track 40)" mousedown 1
for y in 50 65 80 95 110 115; do xdotool mousemove --window "$eq" $knob_x "$(track $y)"; sleep 0.05; done
xdotool mouseup 1
sleep 0.5
shot "$eq" "$out/after-drag.png"
crop() { convert "$1" -crop "$2" +repage "$3"; }
crop "$out/eq-window-e2e.png" 701x301+45+255 "$out/graph-before.png"
crop "$out/after-drag.png" 701x301+45+255 "$out/graph-after.png"
changed=$(compare -metric AE "$out/graph-before.png" "$out/graph-after.png" null: 2>&1 | cut -d' ' -f1)
[ "${changed%.*}" -gt 50 ] 2>/dev/null || fail "the graph did not change after the drag ($changed pixels)"
crop "$out/eq-window-e2e.png" 120x100+20+65 "$out/buttons-before.png"
crop "$out/after-drag.png" 120x100+20+65 "$out/buttons-after.png"
same=$(compare -metric AE "$out/buttons-before.png" "$out/buttons-after.png" null: 2>&1 | cut -d' ' -f1)
[ "${same%.*}" = 0 ] || fail "the section buttons changed with the drag ($same pixels)"
top=$(red_rows "$out/after-drag.png" 548 | awk '{ print $1 }')
[ -n "$top" ] && [ "$top" -ge 395 ] || fail "the peak at 7.5 kHz is still there: row $top"
echo "graph: $changed pixels changed by the drag"

# Esc and Q hide the window (the accelerators' command 103); the Controls button brings it
# back. Keys go through the X server (xdotool's --window would send them past it).
for key in Escape q; do
  xdotool windowactivate --sync "$eq" key "$key"
  sleep 0.5
  xdotool search --onlyvisible --name '^Parametric Equalizer$' >/dev/null && fail "$key did not hide the window"
  click_main 132 149
  timeout 5 xdotool search --sync --onlyvisible --name '^Parametric Equalizer$' >/dev/null ||
    fail "the Controls button did not show the window again after $key"
done

# The end: the current section is written into the INI file.
xdotool windowactivate --sync "$eq" key Escape
sleep 0.3
vora_quit
awk '/^\[EQ SECTION\]/ { s = 1; next } /^\[/ { s = 0 } s && /^Section=/' "$run/VORA.INI" | grep -qx 'Section=2' ||
  fail "VORA.INI does not keep section 2: $(cat "$run/VORA.INI")"
# The recording's tone level, its first and its last half second: 10 dB apart.
python3 - "$run/out.wav" >"$out/levels.txt" <<'PY' || fail "the recording could not be read"
import array, math, sys, wave
w = wave.open(sys.argv[1])
rate = w.getframerate()
samples = array.array("h", w.readframes(w.getnframes()))
left = samples[0::2]
def level(part):
    return 10 * math.log10(sum(x * x for x in part) / len(part) / 32768.0 ** 2)
half = rate // 2
sound = [i for i in range(0, len(left) - half, half) if level(left[i:i + half]) > -80]
first, last = sound[1], sound[-2]  # whole half seconds of tone, away from the edges
print("%.2f %.2f %.1f" % (level(left[first:first + half]), level(left[last:last + half]),
                          len(left) / rate))
PY
read -r before after seconds <"$out/levels.txt"
echo "recording ($seconds s): tone at $before dBFS before, $after dBFS after the boost"
awk -v b="$before" -v a="$after" 'BEGIN { d = a - b; exit !(d >= 9.5 && d <= 10.5) }' ||
  fail "the recorded tone rose from $before to $after dBFS, not by 10 dB"
echo "screenshot: $shots/eq-window-e2e.png"
echo "PASS"
