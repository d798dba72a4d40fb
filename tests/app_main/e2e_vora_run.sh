# Start and end of vora in the end-to-end scripts of this folder: sourced, not run, after
# e2e_display.sh and the caller's fail().
#   vora_launch VORA RUNDIR LOG   starts it there on the sdl backend with the virtual wave
#                                 devices (or the backends VORA_WAVE_BACKENDS names); sets
#                                 vora_pid and main (the main window)
#   vora_quit                     closes the main window with Alt+F4 and waits for the exit
#   shot WINDOW FILE              a picture of the window (needs \$out for import's log)
#   find_window CAPTION           prints a visible window of that caption other than the main
#                                 window (the "VORA" panel shares its name), waiting up to 5 s
#   gone CAPTION                  waits up to 3 s until no such window is visible

vora_launch() {
  (cd "$2" && VORA_UI_BACKEND=sdl VORA_WAVE_BACKENDS=${VORA_WAVE_BACKENDS:-virtual} exec "$1") >"$3" 2>&1 &
  vora_pid=$!
  e2e_track "$vora_pid"
  main=$(timeout 15 xdotool search --sync --onlyvisible --name '^VORA$' | head -1)
  [ -n "$main" ] || fail "the main window did not appear"
  sleep 0.8
}

vora_quit() {
  xdotool mousemove --window "$main" 600 $((19 + 20)) click 1
  sleep 0.2
  xdotool key alt+F4
  for _ in $(seq 200); do kill -0 "$vora_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$vora_pid" 2>/dev/null && fail "the main window did not close"
  wait "$vora_pid" || fail "vora ended with an error"
}

shot() { import -window "$1" "$2" 2>>"$out/import.log" || fail "no picture of $2"; }

find_window() {
  for _ in $(seq 50); do
    for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
      [ "$w" != "$main" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

gone() {
  for _ in $(seq 30); do
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qvx "$main" || return 0
    sleep 0.1
  done
  return 1
}
