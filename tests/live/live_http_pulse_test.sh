#!/usr/bin/env bash
# vora-live's HTTP server on a private PulseAudio server (tests/e2e_pulse.sh):
#  1. A 1 kHz tone plays through vora-live; hostile clients (1,000 held connections, huge
#     headers and body, malformed lines, a name outside the settings directory) come at the
#     server meanwhile: the block pipeline goes on at its pace, and the sink's monitor hears
#     no break in the tone (tests/tone_check.py). The same span before, without a client, is
#     checked as well: on a machine too busy to keep even that unbroken, the hostile span may
#     break no more often.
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
for tool in sox pacat parec python3 curl; do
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
(sox -n -r 44100 -c 2 -b 16 -e signed -t raw - synth 120 sine 1000 gain -12 |
  pacat --device=vora_src --format=s16le --rate=44100 --channels=2 --latency-msec=50) 2>"$out/player.log" &
player=$!
"$live" --in "VORA Capture" --out "VORA Null Output" --http "$port" --status 1 --json >"$out/live.log" 2>&1 &
live_pid=$!
wait_health 200 20 || fail "/health is not 200 on air ($(cat "$out/health.txt" 2>/dev/null))"
sleep 3  # the chain settles on the tone
listen() {  # file seconds: the sink's monitor
  timeout -s INT "$2" parec --latency-msec=50 --device=vora_out.monitor --raw --format=s16le --rate=44100 \
    --channels=2 >"$1" 2>/dev/null
}
breaks() {  # file: the count of breaks of the tone in it
  python3 "$here/../tone_check.py" "$1" --skip 0.5 --min-seconds 10 >"$1.txt"
  [ $? -le 1 ] || fail "no tone on the sink in $1"
  cat "$1.txt" >&2
  awk 'NR == 1 { for (i = 2; i <= NF; i++) if ($i ~ /^breaks?,$/) print $(i - 1) }' "$1.txt"
}
# The same span with no client first: a machine busy with other work breaks a tone that
# goes through capture and output too, and the server must add nothing to that.
listen "$out/quiet.raw" 14
listen "$out/hostile.raw" 14 &
listener=$!
sleep 1
python3 "$here/live_http_hostile.py" "$port" 11 || fail "a hostile client was not refused"
wait "$listener"
kill -0 "$live_pid" 2>/dev/null || fail "vora-live ended under the hostile clients"
quiet=$(breaks "$out/quiet.raw")
hostile=$(breaks "$out/hostile.raw")
echo "breaks of the tone in 13.5 s: $quiet without clients, $hostile with the hostile clients"
# No break with the hostile clients. A machine busy with other work can break a tone that goes
# through capture and output even without a client: only then is the span without clients
# the measure (and the run says so).
if [ "$quiet" -gt 0 ]; then
  echo "NOTE: the tone broke $quiet times without any client: the machine is busy"
  [ "$hostile" -le "$quiet" ] || fail "the tone broke more often with the hostile clients ($hostile, $quiet without)"
else
  [ "$hostile" = 0 ] || fail "the tone broke $hostile times under the hostile clients"
fi
# The block pipeline keeps its pace: every status line of the span has its second's worth of
# blocks (43 at 44100 Hz).
python3 - "$out/live.log" <<'PY' || fail "the block pipeline stalled under the hostile clients"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.startswith('{"type":"status"')]
span = lines[-14:-1]
print("blocks per status line in the last 13 s: %s" % [l["blocks"] for l in span])
sys.exit(0 if len(span) >= 10 and all(l["on_air"] and l["blocks"] >= 38 for l in span) else 1)
PY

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
