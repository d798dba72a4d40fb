#!/usr/bin/env bash
# vora-live on a private PulseAudio server (tests/e2e_pulse.sh: null sinks, a capture source).
#  0. Started with --wait while the server is down: on air once the server is up.
#  1. A 440 Hz tone at -12 dBFS is played into the capture sink; vora-live runs from the
#     server's capture source to its null sink and records. The sink's monitor hears the
#     processed tone at the chain's level (vora-process of the same tone).
#  2. The server restarts under it: vora-live reports the loss, reconnects by itself, the
#     status line counts one outage, and it goes on recording.
#  3. SIGTERM: exit 0; the recording reads in sox and Python's wave, holds the tone at the
#     chain's level before and after the outage, and is as long as the time on air.
#   live_pulse_test.sh VORA_LIVE VORA_PROCESS OUTDIR
# Exit 77 (skipped) when pulseaudio, sox or the players are missing.
set -u
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
live=$(abs "$1")
process=$(abs "$2")
out=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; echo "--- vora-live:"; cat "$out/live.log" "$out/status.jsonl" 2>/dev/null; exit 1; }
. "$here/../e2e_pulse.sh"
pulse_require
for tool in sox paplay parec python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
pulse_start "$out/pulse"
export SDL_AUDIODRIVER=pulseaudio  # no quiet fall-back on another driver
export VORA_WAVE_BACKENDS=sdl

players=()
stop_all() {
  for p in "${players[@]}" ${live_pid:-}; do kill "$p" 2>/dev/null; done
  pulse_cleanup
}
trap stop_all EXIT
wait_for() {  # text seconds: 0 once the log holds the text
  for _ in $(seq $(($2 * 10))); do
    grep -qs "$1" "$out/live.log" "$out/status.jsonl" && return 0
    kill -0 "$live_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
play() {  # the tone into the capture sink, again and again
  (while :; do paplay --device=vora_src "$out/tone.wav" 2>/dev/null || sleep 0.2; done) &
  players+=($!)
}

# 0. --wait: started while the server is down, on air once it is up.
pulse_stop
"$live" --wait --in "VORA Capture" --status 60 2>"$out/live.log" &
live_pid=$!
wait_for "waiting for the devices" 15 || fail "--wait does not wait for a server that is down"
pulse_restart
wait_for "on air: capture" 20 || fail "--wait: not on air once the server is up"
kill -TERM "$live_pid"
wait "$live_pid" || fail "--wait: SIGTERM did not end with exit status 0"
live_pid=

sox -n -r 44100 -c 2 -b 16 "$out/tone.wav" synth 30 sine 440 gain -12 || fail "sox failed"
"$process" --quiet "$out/tone.wav" "$out/chain.wav" || fail "vora-process failed"
play

"$live" --in "VORA Capture" --out "VORA Null Output" --record "$out/live.wav" --status 1 --json \
  >"$out/status.jsonl" 2>"$out/live.log" &
live_pid=$!
wait_for "on air: capture" 15 || fail "vora-live did not go on air"
sleep 4
timeout -s INT 3 parec --device=vora_out.monitor --raw --format=s16le --rate=44100 --channels=2 \
  >"$out/monitor.raw" 2>/dev/null
sleep 3

# 2. The server goes and comes back. The player's loop starts the tone again by itself; a
# second player would add the same tone at another phase and could cancel it.
pulse_restart
wait_for "Device Lost" 15 || fail "no device-lost report after the server restarted"
wait_for "back on air" 30 || fail "vora-live did not reconnect"
sleep 6
kill -TERM "$live_pid"
wait "$live_pid"
status=$?
live_pid=
[ "$status" = 0 ] || fail "SIGTERM: exit status $status"
grep -h "Lost\|air\|recording" "$out/live.log" "$out/status.jsonl" | grep -v '"type":"status"' 

soxi "$out/live.wav" >/dev/null 2>&1 || fail "sox does not read the recording"
python3 - "$out" <<'EOF' || fail "the recording or the status lines are not what they should be"
import array, json, math, sys, wave
out = sys.argv[1]

def rms_db(samples):
    return 10 * math.log10(max(sum(v * v for v in samples) / max(len(samples), 1), 1e-9) / 32768.0 ** 2)

stream = [json.loads(l) for l in open(out + "/status.jsonl")]
if any("type" not in l for l in stream):
    sys.exit("a JSON line without a type")
lines = [l for l in stream if l["type"] == "status" and l["blocks"] > 0]
types = [l["type"] for l in stream]
for wanted in ("started", "on_air", "device_lost", "off_air", "back_on_air", "stopping", "recording_closed"):
    if wanted not in types:
        sys.exit("no %s event among %s" % (wanted, sorted(set(types))))
outages = [l["outages"] for l in lines]
if outages[-1] != 1 or sorted(outages) != outages:
    sys.exit("status lines count %s outages" % outages)
before = sum(l["blocks"] for l in lines if l["outages"] == 0)
total = sum(l["blocks"] for l in lines)
print("status lines: %d, blocks before the outage %d, in all %d" % (len(lines), before, total))

with wave.open(out + "/chain.wav") as w:
    chain = array.array("h", w.readframes(w.getnframes()))
steady = rms_db(chain[2 * 44100 * 10:2 * 44100 * 20])  # the chain settled on the tone

monitor = array.array("h", open(out + "/monitor.raw", "rb").read())
heard = rms_db(monitor[len(monitor) // 2:])
print("chain level %.1f dB RMS; the sink's monitor heard %.1f dB RMS" % (steady, heard))
if abs(heard - steady) > 2.0:
    sys.exit("the output sink does not hear the processed tone at the chain's level")

with wave.open(out + "/live.wav") as w:
    if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 44100):
        sys.exit("the recording is not 16-bit stereo at 44100 Hz")
    frames = w.getnframes()
    rec = array.array("h", w.readframes(frames))
if len(rec) != 2 * frames:
    sys.exit("the recording is shorter than its header says")
# Every block made on air is recorded: those counted by the status lines, and those of the
# last second before the stop.
if not total * 1024 <= frames <= (total + 2 * 44) * 1024:
    sys.exit("the recording holds %d frames for %d blocks on air" % (frames, total))
cut = before * 1024
first = rms_db(rec[2 * (cut - 3 * 44100):2 * (cut - 44100)])
second = rms_db(rec[2 * (frames - 4 * 44100):2 * (frames - 44100)])
print("recording: %.1f s; before the outage %.1f dB RMS, after it %.1f dB RMS" % (frames / 44100, first, second))
if abs(first - steady) > 2.0 or abs(second - steady) > 2.0:
    sys.exit("the recording does not hold the processed tone at the chain's level on both sides")
EOF
echo PASS
