#!/usr/bin/env bash
# End to end on a real sound server: the device dialog's Close when the server has gone.
# vora on the sdl wave backend with a private PulseAudio server (tests/e2e_pulse.sh), under
# its own Xvfb with openbox. The dialog is opened while the server runs, so it lists the
# server's devices; the server stops; Close then cannot open them. The message that says so
# stands above the top-most dialog with the keyboard focus (screenshot), and while it is
# open the dialog takes no second Close (a click on it, Return sent to it): one message,
# no "File Share Error". After the message is answered the dialog is gone and the program
# runs on with its window.
#   e2e_pulse_dialog.sh VORA MAKE_OUTPUT_WAVE LIST_WAVE_DEVICES SCREENSHOTDIR
# Exit 77 (skipped) when Xvfb, xdotool, xprop or pulseaudio is missing.
set -u
abs() { [ -e "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" || echo "$1"; }
vora=$(abs "$1")
make_output=$(abs "$2")
list_devices=$(abs "$3")
shots=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e_display.sh"
. "$here/../e2e_pulse.sh"
. "$here/e2e_vora_run.sh"
e2e_require_tools
pulse_require
command -v xprop >/dev/null || { echo "SKIPPED: xprop is not installed"; exit 77; }

out=$(mktemp -d "${TMPDIR:-/tmp}/vora-e2e-pulse-dialog-XXXXXX")
trap 'e2e_cleanup; rm -rf "$out"' EXIT
mkdir -p "$out/run" "$shots"
run=$(cd "$out/run" && pwd)
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$out/vora.log" 2>/dev/null; exit 1; }
e2e_start_display "$out"
pulse_start "$out/pulse"
# pulse_start sets its own exit trap; the work directory goes too.
trap 'pulse_cleanup; e2e_cleanup; rm -rf "$out"' EXIT
export SDL_AUDIODRIVER=pulseaudio
export VORA_WAVE_BACKENDS=sdl
export VORA_UI_ECHO_MESSAGES=1  # message boxes are told on standard error too

"$list_devices" >"$out/devices.txt" || fail "could not list the devices"
number() { awk -v k="$1" -v n="$2" '$1 == k { i = $2; $1 = $2 = ""; sub(/^ +/, ""); if ($0 == n) print i }' "$out/devices.txt"; }
out_dev=$(number out "VORA Null Output")
in_dev=$(number in "VORA Capture")
[ -n "$out_dev" ] && [ -n "$in_dev" ] || fail "the server's devices are not listed: $(cat "$out/devices.txt")"
"$make_output" "$run/out.wav" || fail "could not make the output file"
cat >"$run/VORA.INI" <<EOF
[GENERAL]
OutputPath=.
OutputFile=out.wav
OutputDevice=$out_dev
InputDevice=$in_dev
EOF

vora_launch "$vora" "$run" "$out/vora.log"
xdotool mousemove --window "$main" 600 $((19 + 20)) click 1
sleep 0.2
xdotool key alt+d
dialog=$(find_window "Device Selection") || fail "the device dialog did not appear"
sleep 0.5
pulse_stop
seen=$(wc -l <"$out/vora.log")

# Close: Return on the dialog's default button.
xdotool windowactivate --sync "$dialog" 2>/dev/null
xdotool key Return
box=""
for _ in $(seq 100); do
  box=$(xdotool search --onlyvisible --name '^VORA$' 2>/dev/null | grep -vx "$main" | head -1)
  [ -n "$box" ] && break
  sleep 0.05
done
[ -n "$box" ] || fail "no message after Close with the server stopped"
sleep 0.8
message=$(tail -n +$((seen + 1)) "$out/vora.log" | grep -v '^$' | head -1)
echo "message: $message"
top=$(xprop -root _NET_CLIENT_LIST_STACKING | tr ',' '\n' | tail -1 | tr -d ' ')
[ "$((top))" -eq "$box" ] || fail "the message is not on top: $(xprop -root _NET_CLIENT_LIST_STACKING), box $box, dialog $dialog"
[ "$(xdotool getwindowfocus)" -eq "$box" ] || fail "the message box does not have the keyboard focus"
import -window root "$shots/vora-pulse-dialog-close-message.png" 2>/dev/null || echo "note: no screenshot"

# A second Close while the message is open: a click on the dialog's Close button (dialog
# units 50,190 50x14 at base units 6 x 13). Nothing happens: the message stays, alone.
xdotool mousemove --window "$dialog" 112 320 click 1
sleep 1
shown=$(tail -n +$((seen + 1)) "$out/vora.log" | grep -c '^VORA: ')
[ "$shown" -eq 1 ] || fail "$shown messages after one Close: $(tail -n +$((seen + 1)) "$out/vora.log")"
n=$(xdotool search --onlyvisible --name '^VORA$' 2>/dev/null | grep -vcx "$main")
[ "$n" -eq 1 ] || fail "$n message boxes open after a click on Close"
[ "$(xdotool getwindowfocus)" -eq "$box" ] || fail "the click on the dialog took the focus from the message"
echo "a click on Close while the message is open: nothing happened"

# Return goes to the message (it has the keyboard), not to the dialog's Close: answered,
# the dialog ends as its one Close ends it, and the main window is back.
xdotool key Return
gone "Device Selection" || fail "the device dialog stays after the message was answered"
for _ in $(seq 40); do xdotool search --onlyvisible --name '^VORA$' | grep -qvx "$main" || break; sleep 0.05; done
xdotool search --onlyvisible --name '^VORA$' | grep -qvx "$main" && fail "a message box is still open: $(cat "$out/vora.log")"
shown=$(tail -n +$((seen + 1)) "$out/vora.log" | grep -c '^VORA: ')
[ "$shown" -eq 1 ] || fail "$shown messages: $(tail -n +$((seen + 1)) "$out/vora.log")"
grep -q "File Share Error" "$out/vora.log" && fail "a second Close ran: $(cat "$out/vora.log")"
kill -0 "$vora_pid" || fail "the program ended"
vora_quit
echo "PASS"
