#!/usr/bin/env bash
# End to end: settings made in the window come back at the next start. vora on the sdl
# backend with the virtual wave devices, under its own Xvfb with openbox, driven with
# xdotool. The first run starts from an empty INI file, drags sliders on the Output and
# Input panels, sets equaliser section 2, presses "Comp Bypass", and saves all that under a
# new name from the settings file selector (Save As). The second run records the demo
# material. The file the second exit writes holds what the first run set; the panels, the
# equaliser window and the switch look as the first run left them, pixel for pixel; and
# the recording is what vora-process --settings makes of the input with that file.
#   e2e_settings.sh VORA MAKE_OUTPUT_WAVE VORA_DEMO OUTDIR SCREENSHOTDIR VORA_PROCESS CHECK_RECORDING
# Exit 77 (skipped) when Xvfb, xdotool, ImageMagick's import or python3 is not installed.
set -u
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
for tool in import python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

rm -rf "$out"
mkdir -p "$out/run" "$shots"
run=$(cd "$out/run" && pwd)
fail() {
  echo "FAIL: $*"
  for l in "$out"/vora-*.log; do echo "--- program output ($l):"; cat "$l"; done 2>/dev/null
  exit 1
}
e2e_start_display "$out"

# Client coordinates; the menu band (19 pixels) lies above the main window's client area.
click_main() { xdotool mousemove --window "$main" "$1" $((19 + $2)) click 1; sleep 0.3; }
# The window's pixels, for comparing one run's picture with the other's.
pixels() { import -window "$1" -depth 8 "rgb:$2" 2>>"$out/import.log" || fail "no pixels of $2"; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
# A panel from its "Controls" button: Input at x 45, Output at x 746 of the main window.
open_panel() {  # caption x
  click_main "$2" 149
  panel=$(find_window "$1") || fail "the \"$1\" panel did not open"
  sleep 0.3
}
# Esc (the accelerator's command 103) hides the focused tool window.
hide_window() {  # caption window
  xdotool windowactivate --sync "$2" 2>/dev/null; sleep 0.2
  xdotool key Escape
  gone "$1" || fail "Esc did not hide \"$1\""
}
# Drags a slider's knob: panel client x, from y to y.
drag() { xdotool mousemove --window "$panel" "$1" "$2" mousedown 1 mousemove --window "$panel" "$1" $((($2 + $3) / 2)) \
           mousemove --window "$panel" "$1" "$3" mouseup 1; sleep 0.3; }
# The settings file selector: Alt+S on the main window shows it.
open_selector() {
  click_main 600 20
  xdotool key alt+s
  for _ in $(seq 100); do selector=$(visible '^Settings File <'); [ -n "$selector" ] && break; sleep 0.05; done
  [ -n "$selector" ] || fail "Alt+S did not show the settings file selector"
  sleep 0.4
}
# Items of dialog 109 in pixels: dialog units x 6/4, y 13/8 (the template font's base units).
click_selector() { xdotool mousemove --window "$selector" "$1" "$2" click 1; sleep 0.3; }
NAME_BOX="499 37"
SAVE_AS="345 149"
CLOSE="345 230"

# ---- A first start (no INI file): the presets are copied beside it -----------------------
mkdir -p "$out/fresh"
fresh=$(cd "$out/fresh" && pwd)
printf '[CONTROLS]\nOutput Level Control=-3\n' >"$fresh/podcast.set"  # the user's own: kept
vora_launch "$vora" "$fresh" "$out/vora-0.log"
vora_quit
presets=$(cd "$(dirname "$0")/../../presets" && pwd)
for preset in "$presets"/*.set; do
  name=$(basename "$preset")
  [ "$name" = podcast.set ] && continue
  cmp -s "$preset" "$fresh/$name" || fail "the first start did not copy $name: $(ls "$fresh")"
done
grep -qx "Output Level Control=-3" "$fresh/podcast.set" || fail "the first start wrote over the user's podcast.set"

# ---- First run: an empty INI file ------------------------------------------------------
: >"$run/VORA.INI"
vora_launch "$vora" "$run" "$out/vora-1.log"
# Output panel: the knob of its slider stands at the top (0 dB), client y 40 of the slider,
# which lies 2 pixels into the panel; dragged down to about -10 dB.
open_panel Output 746
drag 95 42 117
pixels "$panel" "$out/output-panel-1.rgb"
shot "$panel" "$shots/settings-first-run-output-panel.png"
hide_window Output "$panel"
# Input panel: "Attn Left" at its default (0 in -30..10, knob y 2 + 77) dragged down to -21,
# released on that value's own pixel (2 + 156): a knob dropped between two values' pixels
# keeps that place until the value is set again, as a load does.
open_panel Input 45
drag 95 79 158
pixels "$panel" "$out/input-panel-1.rgb"
shot "$panel" "$shots/settings-first-run-input-panel.png"
hide_window Input "$panel"
# The equaliser from the "Controls" button under "EQ": "Section 2", range 1k-2k, Amp +10 dB,
# Freq 1.8k, Q 6.4 (a click on a slider's track at a knob row: slider place + 2 + (50, row)).
open_equaliser() {
  click_main 132 149
  panel=$(find_window "Parametric Equalizer") || fail "the equaliser window did not open"
  sleep 0.3
}
click_panel() { xdotool mousemove --window "$panel" "$1" "$2" click 1; sleep 0.25; }
open_equaliser
click_panel 80 114               # "Section 2"
click_panel 390 137              # range 4, "1k-2k"
click_panel 227 $((19 + 40))     # Amp at the top: +10 dB
click_panel 537 $((19 + 70))     # Freq 18: 1.8k (the value's own pixel, as for the Input slider)
click_panel 692 $((19 + 100))    # Q 64: 6.4
sleep 0.3
pixels "$panel" "$out/equaliser-1.rgb"
shot "$panel" "$shots/settings-first-run-equaliser.png"
hide_window "Parametric Equalizer" "$panel"
# "Comp Bypass" under the 4 Band Limiter section takes the compressors out.
click_main 439 182
sleep 0.3
pixels "$main" "$out/main-1.rgb"
open_selector
title=$(xdotool getwindowname "$selector")
[ "$title" = "Settings File <  >" ] || fail "first start shows the title '$title'"
shot "$selector" "$shots/settings-selector-first-start.png"
# With no file current the path is empty: the name is taken in the program's directory.
click_selector $NAME_BOX
xdotool type --delay 30 evening
sleep 0.3
click_selector $SAVE_AS
sleep 0.3
[ -z "$(visible '^Settings File <')" ] || fail "Save As did not hide the selector"
vora_quit
[ -f "$run/evening.set" ] || fail "Save As did not make evening.set: $(ls "$run")"
grep -qx "Settings File=evening.set" "$run/VORA.INI" || fail "VORA.INI lacks the current file: $(cat "$run/VORA.INI")"
grep -qx "Settings Extension=set" "$run/VORA.INI" || fail "VORA.INI lacks the extension"
cp "$run/evening.set" "$out/evening-after-first-run.set"
grep -qx "Section=1" "$run/VORA.INI" || fail "VORA.INI does not keep the equaliser's section 2"
# Reads an INI file's sections into a dict, as the program does (first section and key of a
# name win; names compare without case).
cat >"$out/ini.py" <<'PY'
def read(path):
    sections, current = {}, None
    for line in open(path, encoding="latin-1").read().splitlines():
        line = line.strip()
        if line.startswith("[") and "]" in line:
            name = line[1:line.index("]")].strip().lower()
            current = sections.setdefault(name, {}) if name not in sections else None
        elif current is not None and "=" in line:
            key, value = (part.strip() for part in line.split("=", 1))
            current.setdefault(key.lower(), value)
    return sections
PY
python3 - "$out" "$run/evening.set" <<'PY' || fail "the first run's settings were not saved: $(cat "$run/evening.set")"
import sys
sys.path.insert(0, sys.argv[1])
from ini import read
s = read(sys.argv[2])
want = {("switches", "comp bypass"): "TRUE", ("parametric eq section 2", "range"): "4",
        ("parametric eq section 2", "amp"): "10", ("parametric eq section 2", "freq"): "18",
        ("parametric eq section 2", "q"): "64", ("controls", "output level control"): "-10",
        ("controls", "input level control left"): "-21"}
bad = {k: s.get(k[0], {}).get(k[1]) for k, v in want.items() if s.get(k[0], {}).get(k[1]) != v}
print("saved:", ", ".join("%s/%s=%s" % (k[0], k[1], v) for k, v in want.items()))
sys.exit("not as set: %s" % bad if bad else 0)
PY

# ---- Second run: the saved settings, recording the demo material -----------------------
"$demo" "$run/in.wav" >/dev/null || fail "vora-demo failed"
"$make_output" "$run/out.wav" || fail "could not make the output file"
sed -i -e 's/^InputPath=.*/InputPath=./' -e 's/^InputFile=.*/InputFile=in.wav/' \
  -e 's/^OutputPath=.*/OutputPath=./' -e 's/^OutputFile=.*/OutputFile=out.wav/' "$run/VORA.INI"
vora_launch "$vora" "$run" "$out/vora-2.log"
# The switch shows "Out" with its dim lamp again: its 80 x 25 pixels at (399, 170) of the
# client area (the 792 pixel wide window has the menu band above).
pixels "$main" "$out/main-2.rgb"
python3 - "$out/main-1.rgb" "$out/main-2.rgb" <<'PY' || fail "the Comp Bypass switch does not show what the first run left"
import sys
a, b = (open(f, "rb").read() for f in sys.argv[1:3])
def crop(d):
    return b"".join(d[((19 + y) * 792 + 399) * 3:((19 + y) * 792 + 479) * 3] for y in range(170, 195))
sys.exit(0 if crop(a) == crop(b) and crop(a) != b"\xc0" * (80 * 25 * 3) else 1)
PY
# The equaliser shows section 2 as the first run left it, curve included.
open_equaliser
pixels "$panel" "$out/equaliser-2.rgb"
shot "$panel" "$shots/settings-second-run-equaliser.png"
cmp -s "$out/equaliser-1.rgb" "$out/equaliser-2.rgb" || fail "the equaliser window differs from the first run's"
hide_window "Parametric Equalizer" "$panel"
# The panels show the sliders where the first run left them, pixel for pixel.
for p in Output:746:output Input:45:input; do
  IFS=: read -r caption x name <<<"$p"
  open_panel "$caption" "$x"
  pixels "$panel" "$out/$name-panel-2.rgb"
  shot "$panel" "$shots/settings-second-run-$name-panel.png"
  cmp -s "$out/$name-panel-1.rgb" "$out/$name-panel-2.rgb" || fail "the $caption panel differs from the first run's"
  hide_window "$caption" "$panel"
done
click_main 216 18   # RECORD: starts paused
click_main 301 18   # PAUSE released: recording
sleep 3
click_main 131 18   # STOP
shot "$main" "$shots/settings-second-run-main.png"
open_selector
title=$(xdotool getwindowname "$selector")
[ "$title" = "Settings File < evening.set >" ] || fail "the second start shows the title '$title'"
click_selector $CLOSE
[ -z "$(visible '^Settings File <')" ] || fail "Close did not hide the selector"
vora_quit

# What the second exit wrote is what the first run left: loaded at start, saved at exit.
# Section 3 was never selected in the first run (section 1 was, at the start): it kept its
# sliders' creation values, saved as Freq 15 with range 0, which a load holds to the range's 50.
python3 - "$out" "$out/evening-after-first-run.set" "$run/evening.set" <<'PY' ||
import sys
sys.path.insert(0, sys.argv[1])
from ini import read
first, second = read(sys.argv[2]), read(sys.argv[3])
never = first["parametric eq section 3"]
assert never["freq"] == "15" and never["range"] == "0", never
never["freq"] = "50"
sys.exit(0 if first == second else "first run %s\nsecond exit %s" % (first, second))
PY
  fail "the settings changed between the runs: $(diff "$out/evening-after-first-run.set" "$run/evening.set")"
grep -qx "Section=1" "$run/VORA.INI" || fail "the second exit lost the equaliser's section"

# The recording is the input through the chain with the file's settings, after the silent
# blocks the program processed while stopped and paused.
result=$("$check_recording" --settings "$run/evening.set" "$run/in.wav" "$run/out.wav") ||
  fail "the recording is not the input through the saved settings"
echo "$result"
silent=$(echo "$result" | sed -n 's/.*after \([0-9]*\) silent blocks.*/\1/p')
[ -n "$silent" ] || fail "no count of silent blocks in: $result"
# vora-process --settings on that silence followed by the input gives the recording, bit for
# bit (--raw: with the chain's delay and whole blocks, as the program records).
python3 - "$run/in.wav" "$out/padded.wav" "$silent" <<'PY' || fail "could not make the padded input"
import sys, wave
src, dst, blocks = sys.argv[1], sys.argv[2], int(sys.argv[3])
with wave.open(src, "rb") as r:
    params, frames = r.getparams(), r.readframes(r.getnframes())
with wave.open(dst, "wb") as w:
    w.setparams(params)
    w.writeframes(bytes(blocks * 4096) + frames)
PY
"$process" --quiet --raw --settings "$run/evening.set" "$out/padded.wav" "$out/offline.wav" >"$out/offline.log" 2>&1 ||
  fail "vora-process --settings failed: $(cat "$out/offline.log")"
python3 - "$run/out.wav" "$out/offline.wav" "$silent" <<'PY' || fail "the recording differs from vora-process --settings"
import sys, wave
def data(path):
    with wave.open(path, "rb") as r:
        return r.readframes(r.getnframes())
recorded, offline, blocks = data(sys.argv[1]), data(sys.argv[2]), int(sys.argv[3])
part = offline[blocks * 4096 : blocks * 4096 + len(recorded)]
if len(part) != len(recorded) or part != recorded:
    first = next((i for i in range(min(len(part), len(recorded))) if part[i] != recorded[i]), None)
    sys.exit("recording of %d bytes, offline part of %d bytes, first difference at %s" % (len(recorded), len(part), first))
print("recording = vora-process --settings output, %d bytes after %d silent blocks" % (len(recorded), blocks))
PY
echo "PASS"
