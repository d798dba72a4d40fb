#!/usr/bin/env bash
# End to end: settings made in the window come back at the next start. vora on the sdl
# backend with the virtual wave devices, under its own Xvfb with openbox, driven with
# xdotool. The first run starts from an empty INI file, changes controls, and saves them
# under a new name from the settings file selector; the second run records the demo
# material with them. The file the second exit writes holds what the first run set, and
# the recording is the input through the chain with that file's settings, as vora-process
# --settings reads them.
#   e2e_settings.sh VORA MAKE_OUTPUT_WAVE VORA_DEMO OUTDIR SCREENSHOTDIR VORA_PROCESS CHECK_RECORDING
# Exit 77 (skipped) when Xvfb or xdotool is not installed.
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
e2e_require_tools

rm -rf "$out"
mkdir -p "$out/run" "$shots"
run=$(cd "$out/run" && pwd)
log=$out/vora.log
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$log" 2>/dev/null; exit 1; }
e2e_start_display "$out"

start_vora() {
  (cd "$run" && VORA_UI_BACKEND=sdl VORA_WAVE_BACKENDS=virtual exec "$vora") >>"$log" 2>&1 &
  vora_pid=$!
  e2e_track "$vora_pid"
  main=$(timeout 15 xdotool search --sync --onlyvisible --name '^VORA$' | head -1)
  [ -n "$main" ] || fail "the main window did not appear"
  sleep 0.8
}
quit_vora() {
  xdotool mousemove --window "$main" 600 $((19 + 20)) click 1
  sleep 0.2
  xdotool key alt+F4
  for _ in $(seq 200); do kill -0 "$vora_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$vora_pid" 2>/dev/null && fail "the main window did not close"
  wait "$vora_pid" || fail "vora ended with an error"
}
# Client coordinates; the menu band (19 pixels) lies above the main window's client area.
click_main() { xdotool mousemove --window "$main" "$1" $((19 + $2)) click 1; sleep 0.3; }
shot() {  # window, file
  import -window "$1" "$shots/$2" 2>>"$out/import.log" || echo "note: no screenshot $2"
}
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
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

# ---- First run: an empty INI file ------------------------------------------------------
: >"$run/VORA.INI"
start_vora
open_selector
title=$(xdotool getwindowname "$selector")
[ "$title" = "Settings File <  >" ] || fail "first start shows the title '$title'"
shot "$selector" settings-selector-first-start.png
# With no file current the path is empty: the name is taken in the program's directory.
click_selector $NAME_BOX
xdotool type --delay 30 evening
sleep 0.3
click_selector $SAVE_AS
sleep 0.3
[ -z "$(visible '^Settings File <')" ] || fail "Save As did not hide the selector"
quit_vora
[ -f "$run/evening.set" ] || fail "Save As did not make evening.set: $(ls "$run")"
grep -qx "Settings File=evening.set" "$run/VORA.INI" || fail "VORA.INI lacks the current file: $(cat "$run/VORA.INI")"
grep -qx "Settings Extension=set" "$run/VORA.INI" || fail "VORA.INI lacks the extension"
cp "$run/evening.set" "$out/evening-after-first-run.set"

# ---- Second run: the saved settings, recording the demo material -----------------------
"$demo" "$run/in.wav" >/dev/null || fail "vora-demo failed"
"$make_output" "$run/out.wav" || fail "could not make the output file"
sed -i -e 's/^InputPath=.*/InputPath=./' -e 's/^InputFile=.*/InputFile=in.wav/' \
  -e 's/^OutputPath=.*/OutputPath=./' -e 's/^OutputFile=.*/OutputFile=out.wav/' "$run/VORA.INI"
start_vora
click_main 216 18   # RECORD: starts paused
click_main 301 18   # PAUSE released: recording
sleep 3
click_main 131 18   # STOP
shot "$main" settings-second-run-main.png
open_selector
title=$(xdotool getwindowname "$selector")
[ "$title" = "Settings File < evening.set >" ] || fail "the second start shows the title '$title'"
click_selector $CLOSE
[ -z "$(visible '^Settings File <')" ] || fail "Close did not hide the selector"
quit_vora

# What the second exit wrote is what the first run left: loaded at start, saved at exit.
cmp -s "$run/evening.set" "$out/evening-after-first-run.set" ||
  fail "the settings changed between the runs: $(diff "$out/evening-after-first-run.set" "$run/evening.set")"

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
