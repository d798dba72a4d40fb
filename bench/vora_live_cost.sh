#!/usr/bin/env bash
# CPU use of vora-live while it runs: user + system time of all its threads over a span,
# as a share of one core.
#   bench/vora_live_cost.sh [BUILD] [SECONDS] [-- VORA-LIVE OPTIONS...]
# By default on the virtual devices (VORA_WAVE_BACKENDS=virtual, which also renders the
# capture signal in the process) at 44100 Hz, once playing and once recording. Set
# VORA_WAVE_BACKENDS=sdl (and PULSE_SERVER) to measure against a sound server instead.
set -euo pipefail
build=${1:-build}
seconds=${2:-20}
shift $(( $# >= 2 ? 2 : $# ))
[ "${1:-}" = -- ] && shift
live=$build/bin/vora-live
[ -x "$live" ] || { echo "no $live: build it first (cmake --build $build --target vora-live)" >&2; exit 1; }
export VORA_WAVE_BACKENDS=${VORA_WAVE_BACKENDS:-virtual}
# The virtual devices are used only when named.
devices=()
[ "$VORA_WAVE_BACKENDS" = virtual ] && devices=(--in "Virtual Test Signal" --out "Virtual Null Output")
tick=$(getconf CLK_TCK)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

measure() {  # label, options...
  local label=$1
  shift
  "$live" --rate 44100 --status 3600 "${devices[@]}" "$@" 2>"$dir/log" &
  local pid=$!
  sleep 2  # start-up is not what runs for hours
  kill -0 "$pid" 2>/dev/null || { cat "$dir/log" >&2; echo "vora-live did not start" >&2; exit 1; }
  local a b t0 t1
  a=$(ticks "$pid")
  t0=$(date +%s.%N)
  sleep "$seconds"
  b=$(ticks "$pid")
  t1=$(date +%s.%N)
  kill -TERM "$pid"
  wait "$pid" || { cat "$dir/log" >&2; echo "vora-live ended with an error" >&2; exit 1; }
  awk -v l="$label" -v d=$((b - a)) -v hz="$tick" -v t0="$t0" -v t1="$t1" \
    'BEGIN { printf "%-10s %6.2f %% of one core (%.2f s CPU in %.1f s)\n", l, 100 * d / hz / (t1 - t0), d / hz, t1 - t0 }'
}

echo "vora-live, $VORA_WAVE_BACKENDS devices, 44100 Hz, ${seconds} s, all threads (user + system):"
measure playing "$@"
measure recording --record "$dir/rec.wav" "$@"
