#!/usr/bin/env bash
# Dead-air alarms on a private PulseAudio server (tests/e2e_pulse.sh): a -12 dBFS tone into
# the capture source, vora-live to the null sink with --silence-db -15 (the tone is above it,
# the chain's output at its lowest output level, -20 dB, below) and the default 10 s.
#  1. The input silenced for 12 s: input alarm raised and cleared again, no output alarm.
#  2. The output level to its minimum by a reload while the input plays: output alarm;
#     back to 0 dB: cleared.
#  3. --on-alarm ran a program (no shell: a word with shell characters arrives as it is)
#     with the event in its environment.
#   live_alarms_test.sh VORA_LIVE
set -u
live=$1
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/vora-alarms.XXXXXX")
fail() { echo "FAIL: $*"; echo "--- vora-live:"; cat "$out/events.jsonl" "$out/live.log" 2>/dev/null; exit 1; }
. "$here/../e2e_pulse.sh"
pulse_require
for tool in sox paplay python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
pulse_start "$out/pulse"
export SDL_AUDIODRIVER=pulseaudio VORA_WAVE_BACKENDS=sdl
player=
live_pid=
stop_all() {
  [ -n "$player" ] && kill "$player" 2>/dev/null
  [ -n "$live_pid" ] && kill "$live_pid" 2>/dev/null
  pulse_cleanup
  rm -rf "$out"
}
trap stop_all EXIT
sox -n -r 44100 -c 2 -b 16 "$out/tone.wav" synth 120 sine 440 gain -12 || fail "sox failed"
play() { paplay --device=vora_src "$out/tone.wav" 2>/dev/null & player=$!; }
hush() { kill "$player" 2>/dev/null; wait "$player" 2>/dev/null; player=; }
count() { grep -c "$1" "$out/events.jsonl"; }
wait_for() {  # pattern seconds
  for _ in $(seq $(($2 * 10))); do
    grep -q "$1" "$out/events.jsonl" && return 0
    kill -0 "$live_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
settings() { printf '[CONTROLS]\nOutput Level Control=%s\n' "$1" >"$out/station.set"; }

cat >"$out/alarm.sh" <<'SCRIPT'
#!/bin/sh
# Records how it was called: its words, then the event's variables.
log=$1
shift
{ printf 'words:'; printf ' [%s]' "$@"; echo; env | grep '^VORA_' | sort; echo --; } >>"$log"
SCRIPT
chmod +x "$out/alarm.sh"

settings 0
play
"$live" --in "VORA Capture" --out "VORA Null Output" --settings "$out/station.set" --json --status 1 \
  --silence-db -15 --on-alarm "$out/alarm.sh $out/alarms.txt \$HOME;true *" \
  >"$out/events.jsonl" 2>"$out/live.log" &
live_pid=$!
wait_for '"type":"on_air"' 15 || fail "not on air"
sleep 4
[ "$(count '"type":"alarm_raised"')" = 0 ] || fail "an alarm while the tone plays"

# 1. The source goes quiet for 12 s.
hush
wait_for '"alarm":"input_silence"' 14 || fail "no input alarm after 10 s of silence"
grep '"type":"alarm_raised"' "$out/events.jsonl" | grep -q input_silence || fail "the input alarm is not a raise"
sleep 2
play
wait_for '"type":"alarm_cleared".*"alarm":"input_silence"' 5 || fail "the input alarm is not cleared"
grep -q '"alarm":"output_silence"' "$out/events.jsonl" && fail "an output alarm for a silent source"
echo "ok   input silent 12 s: input alarm raised and cleared, no output alarm"

# 2. The chain's output at its lowest level while the input plays.
sleep 2
settings -20
kill -HUP "$live_pid"
wait_for '"type":"reload_done"' 5 || fail "the reload was not done"
wait_for '"type":"alarm_raised".*"alarm":"output_silence"' 14 || fail "no output alarm with the input playing"
[ "$(grep '"type":"alarm_raised"' "$out/events.jsonl" | grep -c input_silence)" = 1 ] ||
  fail "an input alarm while the input plays"
wait_for '"type":"status".*"alarms":\["output_silence"\]' 3 || fail "the status does not show the output alarm"
settings 0
kill -HUP "$live_pid"
wait_for '"type":"alarm_cleared".*"alarm":"output_silence"' 5 || fail "the output alarm is not cleared"
echo "ok   output at -20 dB with the input playing: output alarm raised and cleared"

kill -TERM "$live_pid"
wait "$live_pid" || fail "SIGTERM: exit status not 0"
live_pid=
sleep 0.5  # the last command finishes
python3 - "$out/alarms.txt" <<'PY' || fail "the alarm command's calls: $(cat "$out/alarms.txt" 2>/dev/null)"
import sys
calls = [c.strip().splitlines() for c in open(sys.argv[1]).read().split("--\n") if c.strip()]
events = [(dict(l.split("=", 1) for l in c[1:]).get("VORA_EVENT"), dict(l.split("=", 1) for l in c[1:]).get("VORA_ALARM"))
          for c in calls]
want = [("alarm_raised", "input_silence"), ("alarm_cleared", "input_silence"), ("alarm_raised", "output_silence"),
        ("alarm_cleared", "output_silence")]
if events != want:
    sys.exit("calls %s" % events)
if any(c[0] != "words: [$HOME;true] [*]" for c in calls):
    sys.exit("the words went through a shell: %s" % calls[0][0])
print("ok   --on-alarm ran 4 times, words as given, the event in VORA_EVENT/VORA_ALARM")
PY
echo PASS
