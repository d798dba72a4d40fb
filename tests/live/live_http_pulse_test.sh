#!/usr/bin/env bash
# vora-live's HTTP server on a private PulseAudio server (tests/e2e_pulse.sh):
#  1. A 440 Hz tone plays through vora-live; hostile clients (1,000 held connections, huge
#     headers and body, malformed lines, a name outside the settings directory) come at the
#     server meanwhile, and the sink's monitor hears no break in the tone.
#  2. /health: 200 on air, 503 with the reason once the sound server is gone, 200 again when
#     it is back.
#   live_http_pulse_test.sh VORA_LIVE WORK_DIR
# Exit 77 (skipped) when pulseaudio, sox or the players are missing.
set -u
live=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; echo "--- vora-live:"; cat "$out/live.log" 2>/dev/null | grep -v '"type":"status"' | tail -20; exit 1; }
. "$here/../e2e_pulse.sh"
pulse_require
for tool in sox paplay parec python3 curl; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
pulse_start "$out/pulse"
export SDL_AUDIODRIVER=pulseaudio
export VORA_WAVE_BACKENDS=sdl
player=
live_pid=
stop_all() {
  for p in $player $live_pid; do kill "$p" 2>/dev/null; done
  pulse_cleanup
}
trap stop_all EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url=http://127.0.0.1:$port
health() { curl -s -o "$out/health.txt" -w '%{http_code}' --max-time 5 "$url/health"; }
wait_health() {  # code seconds
  for _ in $(seq $(($2 * 10))); do
    [ "$(health)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# 1. One long tone (no restart of the player inside the span listened to).
sox -n -r 44100 -c 2 -b 16 "$out/tone.wav" synth 120 sine 440 gain -12 || fail "sox failed"
paplay --device=vora_src "$out/tone.wav" 2>/dev/null &
player=$!
"$live" --in "VORA Capture" --out "VORA Null Output" --http "$port" --status 1 --json >"$out/live.log" 2>&1 &
live_pid=$!
wait_health 200 20 || fail "/health is not 200 on air ($(cat "$out/health.txt" 2>/dev/null))"
sleep 3  # the chain settles on the tone
timeout -s INT 16 parec --device=vora_out.monitor --raw --format=s16le --rate=44100 --channels=2 \
  >"$out/monitor.raw" 2>/dev/null &
listener=$!
sleep 1
if [ -n "${VORA_HTTP_NO_HOSTILE:-}" ]; then sleep 12; else python3 "$here/live_http_hostile.py" "$port" 11 || fail "a hostile client was not refused"; fi
wait "$listener"
kill -0 "$live_pid" 2>/dev/null || fail "vora-live ended under the hostile clients"
python3 "$here/live_tone_check.py" "$out/monitor.raw" 440 0.5 || fail "the sink heard a break in the tone"

# 2. The sound server goes and comes back.
pulse_stop
wait_health 503 15 || fail "/health is not 503 with the server gone ($(cat "$out/health.txt" 2>/dev/null))"
grep -q "off air" "$out/health.txt" || fail "/health's 503 does not say why: $(cat "$out/health.txt")"
echo "with the server gone: 503 $(cat "$out/health.txt")"
pulse_restart
wait_health 200 30 || fail "/health is not 200 once the server is back"
echo "with the server back: 200 $(cat "$out/health.txt")"
kill -TERM "$live_pid"
wait "$live_pid" || fail "SIGTERM: exit status $?"
live_pid=
echo PASS
