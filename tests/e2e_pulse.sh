# A private PulseAudio server for shell tests: sourced, not run (beside e2e_display.sh).
#   pulse_require            exit 77 (skipped) when pulseaudio or pactl is missing
#   pulse_start DIR          writes DIR/default.pa, starts a server with its own runtime
#                            directory (made with mktemp) and exports PULSE_SERVER for every
#                            client the script starts; returns once `pactl info` answers
#   pulse_stop               ends the server (TERM, then KILL) and waits for it
#   pulse_restart            pulse_stop, then the same server again on the same socket
#   pulse_wait_ready SECONDS 0 when `pactl info` answers within SECONDS
#   pulse_pid                the server's process id
# The server has two null sinks and one capture source:
#   vora_out  "VORA Null Output"   the default sink; its monitor vora_out.monitor hears
#                                  what a program plays
#   vora_src  "VORA Signal Source" what a test plays into it (paplay/pacat --device=vora_src)
#   vora_in   "VORA Capture"       the default source: vora_src's monitor through a virtual
#                                  source, since SDL lists no monitor sources (SDL 2.26's
#                                  PulseAudio capture gets only half the audio of a
#                                  module-remap-source, so that one is not used)
# PULSE_EXTRA_CONFIG, when set before pulse_start, is appended to default.pa.
# The server and its runtime directory go when the script ends; when e2e_display.sh is sourced
# as well (before pulse_start), its cleanup runs too. The caller defines fail().

pulse_require() {
  for tool in pulseaudio pactl; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed (apt-get install pulseaudio pulseaudio-utils)"
      exit 77
    fi
  done
}

pulse_server_pid=
pulse_dir=
pulse_runtime=

pulse_cleanup() {
  pulse_stop
  [ -n "$pulse_runtime" ] && rm -rf "$pulse_runtime"
  return 0
}

pulse_pid() { echo "$pulse_server_pid"; }

pulse_wait_ready() {  # seconds
  for _ in $(seq $(($1 * 10))); do
    pactl info >/dev/null 2>&1 && return 0
    [ -n "$pulse_server_pid" ] && ! kill -0 "$pulse_server_pid" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}

pulse_launch() {
  # HOME too: the server keeps its cookie and state there. Root is fine in a private
  # runtime directory; the server says it is not meant for root and runs.
  HOME=$pulse_runtime XDG_RUNTIME_DIR=$pulse_runtime pulseaudio -n -F "$pulse_dir/default.pa" \
    --exit-idle-time=-1 --daemonize=no --disallow-exit \
    --log-target=stderr >>"$pulse_dir/pulseaudio.log" 2>&1 &
  pulse_server_pid=$!
  pulse_wait_ready 15 || fail "the PulseAudio server did not start (see $pulse_dir/pulseaudio.log)"
}

pulse_start() {  # dir
  pulse_dir=$1
  mkdir -p "$pulse_dir"
  pulse_runtime=$(mktemp -d "${TMPDIR:-/tmp}/vora-pulse.XXXXXX")
  cat >"$pulse_dir/default.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=vora_out sink_properties="device.description='VORA Null Output'"
load-module module-null-sink sink_name=vora_src sink_properties="device.description='VORA Signal Source'"
load-module module-virtual-source master=vora_src.monitor source_name=vora_in source_properties="device.description='VORA Capture'"
set-default-sink vora_out
set-default-source vora_in
${PULSE_EXTRA_CONFIG:-}
EOF
  export PULSE_SERVER=unix:$pulse_runtime/pulse/native
  # The runtime directory is private (mode 0700); nothing else reaches this server.
  unset PULSE_SINK PULSE_SOURCE
  trap 'pulse_cleanup; declare -F e2e_cleanup >/dev/null && e2e_cleanup' EXIT
  pulse_launch
}

pulse_stop() {
  local pid=$pulse_server_pid
  [ -n "$pid" ] || return 0
  pulse_server_pid=
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

pulse_restart() {
  pulse_stop
  pulse_launch
}
