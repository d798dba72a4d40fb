#!/usr/bin/env bash
# On air without a break: vora-live with its defaults on a private sound server, a steady
# 1 kHz tone played into the capture source, the sink's monitor recorded after the first
# status line and checked for breaks of the tone's period (tests/tone_check.py).
#   live_tone_test.sh pulse|pipewire VORA_LIVE OUTDIR [SECONDS] [-- VORA-LIVE OPTIONS...]
# SECONDS (default 30) of monitor after the first status line. Passes when the monitor holds
# no break, the status lines after the first count no pad and no drop, and the latency they
# show stays within one block. Prints the figures, and vora-live's CPU time (user + system,
# all threads) over the span. Exit 77 (skipped) when the server or the tools are missing.
set -u
server=$1
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
live=$(abs "$2")
out=$3
seconds=${4:-30}
shift $(($# >= 4 ? 4 : $#))
[ "${1:-}" = -- ] && shift
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; echo "--- vora-live:"; tail -20 "$out/live.log" 2>/dev/null; exit 1; }
case $server in
  pulse) . "$here/../e2e_pulse.sh" ;;
  pipewire) . "$here/../e2e_pipewire.sh" ;;
  *) echo "usage: live_tone_test.sh pulse|pipewire VORA_LIVE OUTDIR [SECONDS]"; exit 2 ;;
esac
pulse_require
for tool in sox pacat parec python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
pulse_start "$out/server"
export SDL_AUDIODRIVER=pulseaudio  # no quiet fall-back on another driver
export VORA_WAVE_BACKENDS=sdl
[ -n "${PULSE_LATENCY_MSEC:-}" ] || unset PULSE_LATENCY_MSEC  # vora-live's own default unless set

pids=()
stop_all() {
  for p in ${live_pid:-} "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in ${live_pid:-} "${pids[@]}"; do wait "$p" 2>/dev/null; done
  pulse_cleanup
}
trap stop_all EXIT

# One unbroken tone for the whole run: a player that starts again would itself break it.
total=$((seconds + 60))
(sox -n -r 44100 -c 2 -b 16 -e signed -t raw - synth "$total" sine 1000 gain -12 |
  pacat --device=vora_src --format=s16le --rate=44100 --channels=2 --latency-msec=50) 2>"$out/player.log" &
pids+=($!)

"$live" "$@" 2>"$out/live.log" &
live_pid=$!
for _ in $(seq 300); do
  grep -q "   queue " "$out/live.log" && break
  kill -0 "$live_pid" 2>/dev/null || fail "vora-live ended"
  sleep 0.1
done
grep -q "   queue " "$out/live.log" || fail "no status line within 30 s"

ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$live_pid/stat"; }
cpu0=$(ticks)
t0=$(date +%s.%N)
timeout -s INT "$seconds" parec --device=vora_out.monitor --raw --format=s16le --rate=44100 --channels=2 \
  --latency-msec=50 >"$out/monitor.raw" 2>/dev/null
cpu1=$(ticks)
t1=$(date +%s.%N)
sleep 0.5
kill -TERM "$live_pid"
wait "$live_pid"
status=$?
live_pid=
[ "$status" = 0 ] || fail "vora-live: exit status $status"

echo "vora-live on $server, $(grep -o 'on air: capture.*' "$out/live.log" | head -1)"
awk -v d=$((cpu1 - cpu0)) -v hz="$(getconf CLK_TCK)" -v t0="$t0" -v t1="$t1" \
  'BEGIN { printf "vora-live CPU: %.2f %% of one core (%.2f s in %.1f s, user + system, all threads)\n", 100 * d / hz / (t1 - t0), d / hz, t1 - t0 }'
python3 "$here/../tone_check.py" "$out/monitor.raw" --skip 0.5
tone=$?
python3 - "$out/live.log" <<'PYEOF'
import re, sys
# The status line that holds the queue, the latency and the corrections.
lines = [l for l in open(sys.argv[1]) if "   queue " in l]
def figure(line, name):
    found = re.search(name + r" (-?[0-9.]+)", line)
    return float(found.group(1)) if found else 0.0
after = lines[1:]
pads = sum(figure(l, "pads") for l in after)
drops = sum(figure(l, "drops") for l in after)
latency = [figure(l, "latency") for l in lines]
queue = [figure(l, "queue") for l in lines]
print("status lines: %d; after the first: %d pads, %d drops; latency %s ms; queue %s" %
      (len(lines), pads, drops, "/".join("%.0f" % v for v in latency), "/".join("%.0f" % v for v in queue)))
if after:
    print("latency after the first status line: %.0f-%.0f ms (one block: 23.2 ms)" % (min(latency[1:]), max(latency[1:])))
bad = []
if not after:
    bad.append("only one status line")
if pads or drops:
    bad.append("pads or drops after the first status line")
if after and max(latency[1:]) - min(latency[1:]) > 23.3 + 1:
    bad.append("the latency moved by more than a block")
if bad:
    sys.exit("; ".join(bad))
PYEOF
figures=$?
[ "$tone" = 0 ] || fail "the tone on the sink's monitor breaks"
[ "$figures" = 0 ] || fail "the status lines are not steady"
echo PASS
