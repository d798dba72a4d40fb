#!/usr/bin/env bash
# End to end under Xvfb and openbox: the program's owned windows as a window manager
# treats them. Panels, the equaliser, the settings file selector, the CPU meter and a
# message box offer no minimise or maximise (_NET_WM_ALLOWED_ACTIONS), a request to
# minimise one of them leaves it and the main window as they were (openbox minimises a
# transient window by minimising the window it belongs to), and a tool window shown again
# after Esc is still above the others. The message box stands on top of the stack with the
# keyboard focus, above a top-most panel.
#   e2e_tool_windows.sh VORA MAKE_OUTPUT_WAVE [SCREENSHOTDIR]
# Exit 77 (skipped) when Xvfb, xdotool, xprop or openbox is not installed.
set -u
abs() { [ -e "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" || echo "$1"; }
vora=$(abs "$1")
make_output=$(abs "$2")
shots=${3:-}
. "$(dirname "$0")/../e2e_display.sh"
. "$(dirname "$0")/e2e_vora_run.sh"
e2e_require_tools
for tool in xprop openbox; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
[ -z "${VORA_E2E_NO_WM:-}" ] || { echo "SKIPPED: needs a window manager"; exit 77; }

out=$(mktemp -d "${TMPDIR:-/tmp}/vora-e2e-tools-XXXXXX")
trap 'e2e_cleanup; rm -rf "$out"' EXIT
mkdir -p "$out/run"
run=$(cd "$out/run" && pwd)
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$out/vora.log" 2>/dev/null; exit 1; }
e2e_start_display "$out"

"$make_output" "$run/out.wav" || fail "could not make the output file"
cat >"$run/VORA.INI" <<INI
[GENERAL]
OutputPath=.
OutputFile=out.wav
INI
vora_launch "$vora" "$run" "$out/vora.log"

click() { xdotool mousemove --window "$main" "$1" $((19 + $2)) click 1; sleep 0.4; }
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | awk '/window state/ {print $3}'; }
# No minimise offered, and a request to minimise changes nothing.
check_tool() {  # caption window
  local actions
  actions=$(xprop -id "$2" _NET_WM_ALLOWED_ACTIONS)
  case "$actions" in *MINIMIZE*|*MAXIMIZE*) fail "\"$1\" offers $actions" ;; esac
  xdotool windowminimize "$2"
  sleep 0.5
  [ "$(wm_state "$2")" = Normal ] || fail "\"$1\" was minimised ($(wm_state "$2"))"
  [ "$(wm_state "$main")" = Normal ] || fail "minimising \"$1\" minimised the main window"
  echo "\"$1\": no minimise, stays up with the main window"
}
above() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
hide() {  # caption window
  xdotool windowactivate --sync "$2" 2>/dev/null; sleep 0.2
  xdotool key Escape
  gone "$1" || fail "Esc did not hide \"$1\""
}

declare -A controls=([Input]=45 ["Parametric Equalizer"]=132 [AGC]=219 [Limiter]=659 [Output]=746)
for caption in Input "Parametric Equalizer" AGC Limiter Output; do
  click "${controls[$caption]}" 149
  w=$(find_window "$caption") || fail "\"$caption\" did not open"
  check_tool "$caption" "$w"
  hide "$caption" "$w"
  # Shown again: still above the other windows, and not minimised.
  click "${controls[$caption]}" 149
  w=$(find_window "$caption") || fail "\"$caption\" did not open again"
  above "$w" || fail "\"$caption\" shown again is no longer above: $(xprop -id "$w" _NET_WM_STATE)"
  [ "$(wm_state "$w")" = Normal ] || fail "\"$caption\" shown again is $(wm_state "$w")"
  hide "$caption" "$w"
done

click 600 20
xdotool key alt+s
selector=""
for _ in $(seq 100); do selector=$(xdotool search --onlyvisible --name '^Settings File <' 2>/dev/null | head -1); [ -n "$selector" ] && break; sleep 0.05; done
[ -n "$selector" ] || fail "Alt+S did not show the settings file selector"
check_tool "Settings" "$selector"
hide "Settings File <.*" "$selector"

click 600 20
xdotool key alt+c
meter=$(find_window "Performance Meter") || fail "the CPU usage meter did not appear"
check_tool "Performance Meter" "$meter"
hide "Performance Meter" "$meter"

# A message box of the main window (Help, About) while a top-most panel is shown.
click "${controls[Output]}" 149
panel=$(find_window Output) || fail "the Output panel did not open"
click 600 20
xdotool key alt+h
sleep 0.3
xdotool key a
box=""
for _ in $(seq 60); do
  for w in $(xdotool search --onlyvisible --name '^VORA$' 2>/dev/null); do
    [ "$w" != "$main" ] && box=$w
  done
  [ -n "$box" ] && break
  sleep 0.05
done
[ -n "$box" ] || fail "no message box for Help, About"
sleep 0.5
above "$box" || fail "the message box is not above: $(xprop -id "$box" _NET_WM_STATE)"
top=$(xprop -root _NET_CLIENT_LIST_STACKING | tr ',' '\n' | tail -1 | tr -d ' ')
[ "$((top))" -eq "$box" ] || fail "the message box is not on top of the stack: $(xprop -root _NET_CLIENT_LIST_STACKING)"
[ "$(xdotool getwindowfocus)" -eq "$box" ] || fail "the message box has no focus"
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  import -window root "$shots/e2e-message-box-above-panel.png" 2>/dev/null || echo "note: no screenshot"
fi
check_tool "message box" "$box"
xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key Return
for _ in $(seq 40); do xdotool search --onlyvisible --name '^VORA$' | grep -qx "$box" || break; sleep 0.05; done
xdotool search --onlyvisible --name '^VORA$' | grep -qx "$box" && fail "Return did not answer the message box"
vora_quit
echo "PASS"
