#!/usr/bin/env bash
# End to end: the controls demo on the sdl backend under its own Xvfb with openbox, driven
# with xdotool: the Devices menu opens the device dialog, a list entry and a radio button
# are clicked, Enter presses Close, then About shows a message box that is clicked away.
#   e2e_controls.sh DEMO OUTDIR
# Exit 77 (skipped) when Xvfb or xdotool is not installed.
set -u
demo=$1
out=$2
mkdir -p "$out"
. "$(dirname "$0")/../e2e_display.sh"
e2e_require_tools
log="$out/demo.log"
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$log" 2>/dev/null; exit 1; }
e2e_start_display "$out"

rm -f "$log" "$out"/*.png
VORA_UI_BACKEND=sdl "$demo" "$out" >"$log" 2>&1 &
demo_pid=$!
e2e_track "$demo_pid"
wait_for() { e2e_wait_for "$1" "$2" "$log"; }
place() { sed -n "s/^place $1 //p" "$log" | tail -1; }
wait_for ready 10 || fail "the demo did not start"
grep -q "backend sdl" "$log" || fail "not on the sdl backend"
main=$(xdotool search --sync --onlyvisible --name "VORA Controls Demo" | head -1)
[ -n "$main" ] || fail "main window not found"
sleep 0.3

# The SDL window shows the menu band (19 pixels) above the client area.
read -r x y <<<"$(place devices-menu)"
xdotool mousemove --window "$main" "$x" $((y + 19)) click 1
wait_for "dialog open" 5 || fail "the Devices menu entry did not open the dialog"
dialog=$(xdotool search --sync --onlyvisible --name "^Device Selection$" | head -1)
[ -n "$dialog" ] || fail "dialog window not found"
sleep 0.3

read -r x y <<<"$(place second-capture)"
xdotool mousemove --window "$dialog" "$x" "$y" click 1
wait_for "selected Virtual Test Signal" 5 || fail "the click did not select the second capture device"
read -r x y <<<"$(place rate-48000)"
xdotool mousemove --window "$dialog" "$x" "$y" click 1
wait_for "rate 48000" 5 || fail "the click did not reach the 48000 radio button"
sleep 0.3
import -window root "$out/screen_devices_dialog.png" 2>/dev/null || echo "note: no screenshot (import missing)"

# Enter presses the default button, Close.
xdotool key Return
wait_for "dialog result 103" 5 || fail "Enter did not press Close"
grep -q "input 1 rate 48000" "$log" || fail "the dialog did not read its choice"

# Help, then the letter of About; the message box is clicked away.
sleep 0.3
xdotool mousemove --window "$main" 150 $((19 + 150)) click 1
sleep 0.2
xdotool key alt+h
sleep 0.3
xdotool key a
wait_for "box open" 5 || fail "Alt+H, A did not show the About box"
box=$(xdotool search --sync --onlyvisible --name "^VORA$" | head -1)
[ -n "$box" ] || fail "message box window not found"
sleep 0.3
import -window root "$out/screen_message_box.png" 2>/dev/null || true
read -r x y <<<"$(place box-ok)"
xdotool mousemove --window "$box" "$x" "$y" click 1
wait_for "about answered 1" 5 || fail "the OK button did not answer the box"

# Close the main window through the window manager (or our own Alt+F4 without one).
sleep 0.3
xdotool mousemove --window "$main" 150 $((19 + 150)) click 1
sleep 0.2
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$demo_pid" 2>/dev/null && fail "the main window did not close"
wait "$demo_pid" || fail "the demo ended with an error"
[ -s "$out/devices_dialog_sdl.png" ] || fail "no picture of the dialog written"
echo "PASS"
