#!/usr/bin/env bash
# End to end: the program's shutdown when it is not asked through its window. vora on the
# sdl backend with the virtual wave devices, under its own Xvfb with openbox, records the
# demo material; then
#   1. SIGHUP (the terminal closed): it ends 0 with VORA.INI and the settings file saved
#      and the recording's header counting every byte, marker included;
#   2. the settings file replaced by a FIFO, then SIGTERM: it ends within seconds instead
#      of waiting in open(), says on standard error that the settings could not be saved,
#      keeps them in NAME.set.unsaved beside VORA.INI and leaves the FIFO alone; the
#      recording stopped growing at the signal and is complete;
#   3. the same closed from the window (Alt+F4): the message is a box too, and the program
#      ends once it is answered.
#   e2e_exit_faults.sh VORA MAKE_OUTPUT_WAVE VORA_DEMO
# Exit 77 (skipped) when Xvfb or xdotool is not installed.
set -u
abs() { [ -e "$1" ] && echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" || echo "$1"; }
vora=$(abs "$1")
make_output=$(abs "$2")
demo=$(abs "$3")
. "$(dirname "$0")/../e2e_display.sh"
. "$(dirname "$0")/e2e_vora_run.sh"
e2e_require_tools

out=$(mktemp -d "${TMPDIR:-/tmp}/vora-e2e-exit-XXXXXX")
trap 'e2e_cleanup; rm -rf "$out"' EXIT
mkdir -p "$out/run"
run=$(cd "$out/run" && pwd)
fail() {
  echo "FAIL: $*"
  for l in "$out"/vora-*.log; do echo "--- program output ($l):"; cat "$l"; done 2>/dev/null
  exit 1
}
e2e_start_display "$out"

click() { xdotool mousemove --window "$main" "$1" $((19 + $2)) click 1; sleep 0.3; }
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
# The recording as a reader finds it: sizes that count the whole file, the marker last.
complete_recording() {  # file
  local f=$1 size data marker
  size=$(stat -c %s "$f")
  [ "$(le32 "$f" 4)" -eq $((size - 8)) ] || fail "RIFF size $(le32 "$f" 4) for a file of $size bytes"
  data=$(le32 "$f" 54)
  [ "$data" -gt $((44100 * 4)) ] || fail "only $data bytes recorded"
  [ $((58 + data + 12)) -eq "$size" ] || fail "data $data does not fill the file of $size bytes"
  marker=$(dd if="$f" bs=1 skip=$((58 + data)) count=12 2>/dev/null | od -An -c | tr -s ' ')
  case "$marker" in *"l i s t 004 \0 \0 \0 M I N E"*) ;; *) fail "marker chunk missing: $marker" ;; esac
  echo "$data"
}
# Waits up to 10 s for the program to end; its exit status in $status.
wait_exit() {
  for _ in $(seq 200); do kill -0 "$vora_pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$vora_pid" 2>/dev/null; then
    kill -KILL "$vora_pid" 2>/dev/null
    fail "$1: the program did not end"
  fi
  wait "$vora_pid"
  status=$?
}
record() {  # seconds
  click 216 18   # RECORD: starts paused
  click 301 18   # PAUSE released: recording
  sleep "$1"
}

"$demo" "$run/in.wav" >/dev/null || fail "vora-demo failed"
"$make_output" "$run/out.wav" || fail "could not make the output file"
: >"$run/a.set"
cat >"$run/VORA.INI" <<EOF
[GENERAL]
InputPath=.
InputFile=in.wav
OutputPath=.
OutputFile=out.wav
Settings Path=$run
Settings File=a.set
EOF

# ---- 1. SIGHUP -------------------------------------------------------------------------
vora_launch "$vora" "$run" "$out/vora-hup.log"
record 2
kill -HUP "$vora_pid"
wait_exit "SIGHUP"
[ "$status" -eq 0 ] || fail "SIGHUP: exit status $status"
for key in X Y Width Height Status; do
  grep -q "^$key=[0-9]*$" "$run/VORA.INI" || fail "SIGHUP: VORA.INI lacks $key: $(cat "$run/VORA.INI")"
done
grep -q '^\[CONTROLS\]' "$run/a.set" || fail "SIGHUP: the settings file was not saved"
data=$(complete_recording "$run/out.wav") || exit 1
echo "SIGHUP: saved, recording of $data bytes complete"

# ---- 2. A FIFO in place of the settings file, then SIGTERM ------------------------------
vora_launch "$vora" "$run" "$out/vora-fifo.log"
record 2
rm -f "$run/a.set"
mkfifo "$run/a.set"
kill -TERM "$vora_pid"
signalled=$(date +%s%N)
wait_exit "FIFO"
[ "$status" -eq 0 ] || fail "FIFO: exit status $status"
echo "FIFO: ended $((($(date +%s%N) - signalled) / 1000000)) ms after SIGTERM"
[ -p "$run/a.set" ] || fail "FIFO: the FIFO was replaced"
grep -q "The Settings Could Not Be Saved Into $run/a.set (it is not a regular file)" "$out/vora-fifo.log" ||
  fail "FIFO: no message on standard error"
grep -q "They Are Kept In $run/a.set.unsaved" "$out/vora-fifo.log" || fail "FIFO: the message names no recovery file"
grep -q '^\[CONTROLS\]' "$run/a.set.unsaved" || fail "FIFO: no settings in the recovery file"
data=$(complete_recording "$run/out.wav") || exit 1
# About 2 s recorded: the take did not run on while the exit waited.
[ "$data" -lt $((44100 * 4 * 5)) ] || fail "FIFO: $data bytes recorded for a take of 2 s"
echo "FIFO: refused, settings kept in a.set.unsaved, recording of $data bytes complete"

# ---- 3. The same, closed from the window: a box says it -------------------------------
# The start-up message may come before the main window: windows are told apart by width.
(cd "$run" && VORA_UI_ECHO_MESSAGES=1 VORA_UI_BACKEND=sdl VORA_WAVE_BACKENDS=virtual exec "$vora") >"$out/vora-box.log" 2>&1 &
vora_pid=$!
e2e_track "$vora_pid"
width() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | awk -F= '$1 == "WIDTH" {print $2}'; }
find_box() {
  box=""
  for _ in $(seq 200); do
    for w in $(xdotool search --onlyvisible --name '^VORA$' 2>/dev/null); do
      [ "$(width "$w" 2>/dev/null)" -lt 700 ] 2>/dev/null && { box=$w; return 0; }
    done
    sleep 0.05
  done
  return 1
}
# At start, once: the FIFO cannot be loaded.
find_box || fail "start: no message about the settings file"
grep -q "a.set Cannot Be Loaded (it is not a regular file)" "$out/vora-box.log" || fail "start: another message"
xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key Return
for _ in $(seq 100); do xdotool search --onlyvisible --name '^VORA$' 2>/dev/null | grep -qx "$box" || break; sleep 0.05; done
xdotool search --onlyvisible --name '^VORA$' 2>/dev/null | grep -qx "$box" && fail "start: Return did not answer the message"
main=""
for _ in $(seq 200); do
  for w in $(xdotool search --onlyvisible --name '^VORA$' 2>/dev/null); do
    [ "$(width "$w" 2>/dev/null)" -ge 700 ] 2>/dev/null && main=$w
  done
  [ -n "$main" ] && break
  sleep 0.05
done
[ -n "$main" ] || fail "start: the main window did not appear"
sleep 0.8
xdotool mousemove --window "$main" 600 $((19 + 20)) click 1
sleep 0.2
xdotool key alt+F4
box=""
for _ in $(seq 100); do
  box=$(xdotool search --onlyvisible --name '^VORA$' 2>/dev/null | grep -vx "$main" | head -1)
  [ -n "$box" ] && break
  sleep 0.05
done
[ -n "$box" ] || fail "Alt+F4: no message box about the settings"
grep -q "They Are Kept In $run/a.set.unsaved.2" "$out/vora-box.log" || fail "Alt+F4: the box names no recovery file"
xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key Return
wait_exit "Alt+F4"
[ "$status" -eq 0 ] || fail "Alt+F4: exit status $status"
grep -q '^\[CONTROLS\]' "$run/a.set.unsaved.2" || fail "Alt+F4: no settings in the second recovery file"
echo "Alt+F4: the box said where the settings are kept"
echo "PASS"
