# Shared start of the end-to-end scripts: sourced, not run.
#   e2e_require_tools        exit 77 (skipped) when Xvfb or xdotool is missing
#   e2e_start_display DIR    own Xvfb (it picks a free display itself) plus openbox, logs in DIR;
#                            VORA_E2E_NO_WM=1 runs without a window manager; e2e_xvfb_pid is the server's
#   e2e_track PID            the process is killed and reaped when the script ends
#   e2e_wait_for TEXT SECONDS LOG
# The caller defines fail() before starting the display.

e2e_require_tools() {
  for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed (apt-get install xvfb xdotool openbox)"
      exit 77
    fi
  done
}

e2e_pids=()
e2e_cleanup() {
  for p in "${e2e_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${e2e_pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap e2e_cleanup EXIT
e2e_track() { e2e_pids+=("$1"); }

e2e_start_display() {
  local dir=$1
  rm -f "$dir/display"
  # -displayfd: the server chooses a free number, so tests may run side by side.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  e2e_xvfb_pid=$!
  e2e_track $!
  for _ in $(seq 200); do [ -s "$dir/display" ] && break; sleep 0.05; done
  [ -s "$dir/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$dir/display")"
  if [ -z "${VORA_E2E_NO_WM:-}" ] && command -v openbox >/dev/null; then
    openbox >"$dir/openbox.log" 2>&1 &
    e2e_track $!
    sleep 0.5
  else
    echo "note: running without a window manager"
  fi
}

e2e_wait_for() {  # text, seconds, log
  for _ in $(seq $(($2 * 20))); do grep -q "$1" "$3" && return 0; sleep 0.05; done
  return 1
}
