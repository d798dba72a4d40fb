#!/usr/bin/env bash
# End to end: the demo program on the sdl backend under its own Xvfb with openbox, driven
# with xdotool; then the same steps headless, and the two pictures compared.
#   e2e_sdl.sh DEMO OUTDIR
# Exit 77 (skipped) when Xvfb or xdotool is not installed. VORA_E2E_NO_WM=1 runs without
# a window manager.
set -u
demo=$1
out=$2
mkdir -p "$out"
. "$(dirname "$0")/../e2e_display.sh"
e2e_require_tools
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$out/sdl.log" 2>/dev/null; exit 1; }
e2e_start_display "$out"

rm -f "$out/ui_sdl.png" "$out/sdl.log"
VORA_UI_BACKEND=sdl "$demo" "$out/ui_sdl.png" >"$out/sdl.log" 2>&1 &
demo_pid=$!
e2e_track "$demo_pid"
wait_for() { e2e_wait_for "$1" "$2" "$out/sdl.log"; }
wait_for ready 10 || fail "the demo did not start"
grep -q "backend sdl" "$out/sdl.log" || fail "not on the sdl backend"
main=$(xdotool search --sync --onlyvisible --name "VORA UI Demo" | head -1)
tool=$(xdotool search --sync --onlyvisible --name "VORA UI Tool" | head -1)
[ -n "$main" ] && [ -n "$tool" ] || fail "windows not found"
sleep 0.3

# The main window's rectangle is (50, 50) outside: its menu band and client area start
# inside the frame (4) and the caption (19), whatever decoration a window manager adds.
# (xwininfo, as xdotool reports reparented windows offset by the decoration.)
if command -v xwininfo >/dev/null; then
  pos=$(xwininfo -id "$main" | sed -n 's/^ *Absolute upper-left [XY]: *\(-\?[0-9]*\)$/\1/p' | paste -sd,)
  [ "$pos" = "54,73" ] || fail "main window content at $pos, not 54,73"
  echo "main window content at $pos"
fi

# The SDL window shows the menu band (19 pixels) above the client area.
xdotool mousemove --window "$main" 60 $((19 + 30)) click 1
wait_for "click button" 5 || fail "the click did not reach the button"

# Press on the button, drag far outside the window, release: the captured button still
# gets the release.
xdotool mousemove --window "$main" 60 $((19 + 30)) mousedown 1
sleep 0.1
xdotool mousemove 1000 750
sleep 0.1
xdotool mouseup 1
wait_for "release outside button" 5 || fail "the release outside did not reach the captured button"

# Click the main window away from the tool: the tool, top-most, stays above it.
xdotool mousemove --window "$main" 260 $((19 + 180)) click 1
sleep 0.4
eval "$(xdotool getwindowgeometry --shell "$tool")"
px=$((X + 20)); py=$((Y + 40))
pixel=$(import -window root -crop "1x1+$px+$py" -depth 8 txt:- 2>/dev/null | tail -1)
case "$pixel" in
  *"(0,160,0)"*|*"#00A000"*) echo "tool stays above the main window" ;;
  *) fail "the tool window is not on top after clicking the main window: $pixel" ;;
esac

# Click the tool and press Esc: the accelerator gives command 103 to the focused tool.
xdotool mousemove --window "$tool" 50 50 click 1
wait_for "tool focused" 5 || fail "the tool did not gain the focus"
xdotool key Escape
wait_for "tool hidden" 5 || fail "Esc did not reach the tool"

# Close the main window through the window manager (or our own Alt+F4 without one).
sleep 0.3
xdotool mousemove --window "$main" 200 150 click 1
sleep 0.2
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$demo_pid" 2>/dev/null && fail "the main window did not close"
wait "$demo_pid" || fail "the demo ended with an error"
grep -q "png written" "$out/sdl.log" || fail "no picture written"
ticks=$(sed -n 's/^ticks \([0-9]*\) in.*$/\1/p' "$out/sdl.log")
[ "${ticks:-0}" -ge 20 ] || fail "the 5 ms timer ticked only ${ticks:-0} times"
echo "timer: $(grep '^ticks' "$out/sdl.log")"

# The same steps headless; the two pictures must be the same.
"$demo" "$out/ui_headless.png" --self-test >"$out/headless.log" 2>&1 || fail "headless run failed"
grep -q "click button" "$out/headless.log" || fail "headless click missing"
grep -q "tool above main" "$out/headless.log" || fail "headless top-most missing"
if command -v compare >/dev/null; then
  diff=$(compare -metric AE "$out/ui_sdl.png" "$out/ui_headless.png" null: 2>&1)
  [ "$diff" = "0" ] || fail "sdl and headless pictures differ in $diff pixels"
  echo "sdl and headless pictures are identical"
fi
echo "PASS"
