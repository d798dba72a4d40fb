#!/usr/bin/env bash
# CPU use of vora-live with its HTTP server and one page open in headless Chromium (the page
# follows /events: meters five times a second), against the same without the server: user +
# system time of all its threads over a span, as a share of one core, on the virtual devices.
#   bench/vora_live_http_cost.sh [BUILD] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-20}
live=$build/bin/vora-live
[ -x "$live" ] || { echo "no $live: build it first (cmake --build $build --target vora-live)" >&2; exit 1; }
command -v chromium >/dev/null || { echo "chromium is not installed" >&2; exit 1; }
export VORA_WAVE_BACKENDS=virtual
tick=$(getconf CLK_TCK)
dir=$(mktemp -d)
browser=
live_pid=
cleanup() {
  [ -n "$browser" ] && kill "$browser" 2>/dev/null && wait "$browser" 2>/dev/null
  [ -n "$live_pid" ] && kill "$live_pid" 2>/dev/null && wait "$live_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

measure() {  # label, page (0/1), options...
  local label=$1 page=$2
  shift 2
  "$live" --in "Virtual Test Signal" --out "Virtual Null Output" --status 3600 "$@" 2>"$dir/log" &
  live_pid=$!
  sleep 2
  kill -0 "$live_pid" 2>/dev/null || { cat "$dir/log" >&2; echo "vora-live did not start" >&2; exit 1; }
  if [ "$page" = 1 ]; then
    local sandbox=
    [ "$(id -u)" = 0 ] && sandbox=--no-sandbox
    chromium --headless $sandbox --disable-gpu --no-first-run --disable-background-networking \
      --disable-component-update --disable-sync --user-data-dir="$dir/profile" --remote-debugging-port=0 \
      "http://127.0.0.1:$port/" >"$dir/chromium.log" 2>&1 &
    browser=$!
    for _ in $(seq 100); do
      [ "$(ss -Htn state established "( sport = :$port )" 2>/dev/null | wc -l)" -gt 0 ] && break
      sleep 0.1
    done
    sleep 2  # the page has loaded and follows /events (the connection count below shows it)
  fi
  local a b t0 t1
  a=$(ticks "$live_pid")
  t0=$(date +%s.%N)
  sleep "$seconds"
  b=$(ticks "$live_pid")
  t1=$(date +%s.%N)
  local clients
  clients=$(ss -Htn state established "( sport = :$port )" 2>/dev/null | wc -l)
  if [ -n "$browser" ]; then kill "$browser"; wait "$browser" 2>/dev/null || true; browser=; fi
  kill -TERM "$live_pid"
  wait "$live_pid" || { cat "$dir/log" >&2; echo "vora-live ended with an error" >&2; exit 1; }
  live_pid=
  awk -v l="$label" -v d=$((b - a)) -v hz="$tick" -v t0="$t0" -v t1="$t1" -v c="$clients" \
    'BEGIN { printf "%-14s %6.2f %% of one core (%.2f s CPU in %.1f s; %d HTTP connections)\n", l, 100 * d / hz / (t1 - t0), d / hz, t1 - t0, c }'
}

measure "no server" 0
measure "server" 0 --http "$port"
measure "server + page" 1 --http "$port"
