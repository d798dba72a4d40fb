# A private PipeWire server for shell tests: sourced, not run (beside e2e_pulse.sh, with the
# same devices and the same functions, so a test written for one runs on the other).
#   pipewire_require            exit 77 (skipped) when pipewire, wireplumber, pipewire-pulse,
#                               dbus-run-session or pactl is missing
#   pipewire_start DIR          starts pipewire, wireplumber and pipewire-pulse under their own
#                               dbus-run-session with a runtime directory of their own (made
#                               with mktemp), exports PULSE_SERVER and PIPEWIRE_RUNTIME_DIR for
#                               every client the script starts, loads the devices through the
#                               pulse layer; returns once they are there
#   pipewire_stop               ends the server's processes (TERM, then KILL) and waits
#   pipewire_restart            pipewire_stop, then the same server again on the same sockets
#   pipewire_wait_ready SECONDS 0 when `pactl info` answers within SECONDS
#   pipewire_pid                the process id of the session (dbus-run-session)
#   pulse_require, pulse_start, pulse_stop, pulse_restart, pulse_wait_ready, pulse_pid,
#   pulse_cleanup               the same, under the names of e2e_pulse.sh
# Devices, as e2e_pulse.sh has them:
#   vora_out  "VORA Null Output"   the default sink; its monitor vora_out.monitor hears what a
#                                  program plays
#   vora_src  "VORA Signal Source" what a test plays into it (paplay/pacat --device=vora_src)
#   vora_in   "VORA Capture"       the default source: vora_src's monitor, remapped so that
#                                  SDL lists it (it lists no monitors)
# PIPEWIRE_EXTRA_MODULES, when set before pipewire_start, holds more `pactl load-module`
# argument lines, one a line. Clients other than pulse ones (JACK through pw-jack, pw-cat)
# find the server through PIPEWIRE_RUNTIME_DIR. The caller defines fail().

pipewire_require() {
  for tool in pipewire wireplumber pipewire-pulse dbus-run-session pactl; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed (apt-get install pipewire wireplumber pipewire-pulse dbus pulseaudio-utils)"
      exit 77
    fi
  done
}

pipewire_session_pid=
pipewire_dir=
pipewire_runtime=

pipewire_cleanup() {
  pipewire_stop
  [ -n "$pipewire_runtime" ] && rm -rf "$pipewire_runtime"
  return 0
}

pipewire_pid() { echo "$pipewire_session_pid"; }

pipewire_wait_ready() {  # seconds
  for _ in $(seq $(($1 * 10))); do
    pactl info >/dev/null 2>&1 && return 0
    [ -n "$pipewire_session_pid" ] && ! kill -0 "$pipewire_session_pid" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}

# 0 once the pulse layer lists the named sink or source.
pipewire_wait_for() {  # kind name seconds
  for _ in $(seq $(($3 * 10))); do
    pactl list short "$1" 2>/dev/null | awk '{ print $2 }' | grep -qx "$2" && return 0
    sleep 0.1
  done
  return 1
}

pipewire_launch() {
  # The three daemons in one session of their own (setsid: one process group, ended as one).
  # HOME too: wireplumber keeps its state there. No real devices: no ALSA or Bluetooth
  # monitors in a private server.
  HOME=$pipewire_runtime XDG_RUNTIME_DIR=$pipewire_runtime XDG_CONFIG_HOME=$pipewire_runtime/config \
    XDG_STATE_HOME=$pipewire_runtime/state DISPLAY= WAYLAND_DISPLAY= \
    setsid dbus-run-session -- sh -c '
      pipewire & pw=$!
      sleep 0.3
      wireplumber & wp=$!
      pipewire-pulse & pp=$!
      trap "kill $pw $wp $pp 2>/dev/null" TERM INT
      wait' >>"$pipewire_dir/pipewire.log" 2>&1 &
  pipewire_session_pid=$!
  pipewire_wait_ready 15 || fail "the PipeWire server did not start (see $pipewire_dir/pipewire.log)"
  pactl load-module module-null-sink sink_name=vora_out \
    sink_properties="device.description='VORA Null Output'" >/dev/null || fail "PipeWire: no null sink vora_out"
  pactl load-module module-null-sink sink_name=vora_src \
    sink_properties="device.description='VORA Signal Source'" >/dev/null || fail "PipeWire: no null sink vora_src"
  pipewire_wait_for sources vora_src.monitor 10 || fail "PipeWire: no monitor of vora_src"
  pactl load-module module-remap-source master=vora_src.monitor source_name=vora_in \
    source_properties="device.description='VORA Capture'" >/dev/null || fail "PipeWire: no capture source vora_in"
  if [ -n "${PIPEWIRE_EXTRA_MODULES:-}" ]; then
    while IFS= read -r line; do
      # One line is the arguments of one load-module, split as words on purpose.
      # shellcheck disable=SC2086
      [ -n "$line" ] && { pactl load-module $line >/dev/null || fail "PipeWire: load-module $line"; }
    done <<<"$PIPEWIRE_EXTRA_MODULES"
  fi
  pipewire_wait_for sinks vora_out 10 && pipewire_wait_for sources vora_in 10 || fail "PipeWire: the devices are not listed"
  pactl set-default-sink vora_out && pactl set-default-source vora_in || fail "PipeWire: no default devices"
}

pipewire_start() {  # dir
  pipewire_dir=$1
  mkdir -p "$pipewire_dir"
  pipewire_runtime=$(mktemp -d "${TMPDIR:-/tmp}/vora-pipewire.XXXXXX")
  mkdir -p "$pipewire_runtime/config" "$pipewire_runtime/state"
  export PULSE_SERVER=unix:$pipewire_runtime/pulse/native
  export PIPEWIRE_RUNTIME_DIR=$pipewire_runtime
  # The runtime directory is private (mode 0700); nothing else reaches this server.
  unset PULSE_SINK PULSE_SOURCE PIPEWIRE_REMOTE
  trap 'pipewire_cleanup; declare -F e2e_cleanup >/dev/null && e2e_cleanup' EXIT
  pipewire_launch
}

pipewire_stop() {
  local pid=$pipewire_session_pid
  [ -n "$pid" ] || return 0
  pipewire_session_pid=
  # The session leader's group: dbus-run-session, its bus and the three daemons.
  kill -TERM -- "-$pid" 2>/dev/null
  for _ in $(seq 50); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  # Sockets of the last run go, so that the next one can bind them.
  [ -n "$pipewire_runtime" ] && rm -rf "$pipewire_runtime/pulse" "$pipewire_runtime"/pipewire-0*
  return 0
}

pipewire_restart() {
  pipewire_stop
  pipewire_launch
}

pulse_require() { pipewire_require; }
pulse_start() { pipewire_start "$@"; }
pulse_stop() { pipewire_stop; }
pulse_restart() { pipewire_restart; }
pulse_wait_ready() { pipewire_wait_ready "$@"; }
pulse_pid() { pipewire_pid; }
pulse_cleanup() { pipewire_cleanup; }
