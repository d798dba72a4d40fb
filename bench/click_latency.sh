#!/usr/bin/env bash
# The delay of vora-live measured with a click through a real sound server. One stream of
# clicks goes into a combine sink whose two slaves are the capture's source sink (vora_src,
# whose monitor vora-live hears as "VORA Capture") and the output sink (vora_out): each click
# reaches the output's monitor twice, straight away and after vora-live. The time between the
# two is the delay, which is compared with the latency_ms that vora-live reports.
#   bench/click_latency.sh [BUILD] [pulse|pipewire] [-- VORA-LIVE OPTIONS...]
# PULSE_LATENCY_MSEC, when set, replaces vora-live's default server buffer; SETTLE_SECONDS
# (default 3) is the time between vora-live's first status line and the clicks. The two slaves
# are null sinks alike, so the combine sink's own offset between them is small (about 1 ms).
set -uo pipefail
build=${1:-build}
server=${2:-pulse}
shift $(($# >= 2 ? 2 : $#))
[ "${1:-}" = -- ] && shift
here=$(cd "$(dirname "$0")" && pwd)
live=$(cd "$build/bin" && pwd)/vora-live
[ -x "$live" ] || { echo "no $live: build it first" >&2; exit 1; }
fail() { echo "FAIL: $*"; tail -20 "$out/live.log" 2>/dev/null; exit 1; }
case $server in
  pulse) . "$here/../tests/e2e_pulse.sh" ;;
  pipewire) . "$here/../tests/e2e_pipewire.sh" ;;
  *) echo "pulse or pipewire" >&2; exit 2 ;;
esac
pulse_require
out=$(mktemp -d)
[ -n "${KEEP:-}" ] && echo "work directory (kept): $out"
pulse_start "$out/server"
live_pid=
trap '[ -n "$live_pid" ] && kill "$live_pid" 2>/dev/null; pulse_cleanup; [ -n "${KEEP:-}" ] || rm -rf "$out"' EXIT
export SDL_AUDIODRIVER=pulseaudio VORA_WAVE_BACKENDS=sdl
[ -n "${PULSE_LATENCY_MSEC:-}" ] || unset PULSE_LATENCY_MSEC
pactl load-module module-combine-sink sink_name=vora_both slaves=vora_src,vora_out >/dev/null ||
  fail "no combine sink"

"$live" --status 2 "$@" 2>"$out/live.log" &
live_pid=$!
for _ in $(seq 300); do
  grep -q "   queue " "$out/live.log" && break
  kill -0 "$live_pid" 2>/dev/null || fail "vora-live ended"
  sleep 0.1
done
sleep "${SETTLE_SECONDS:-3}"  # the queue settles (SETTLE_SECONDS: clicks later in a run)
# Six clicks (2 ms of a 3 kHz burst at -6 dBFS), 1.5 s apart: more than any delay here.
python3 - "$out/clicks.raw" <<'PYEOF'
import math, struct, sys
rate = 44100
frames = []
for k in range(6):
    start = len(frames)
    frames += [0] * int(1.5 * rate)
    for i in range(int(0.002 * rate)):
        frames[start + 2000 + i] = int(16000 * math.sin(2 * math.pi * 3000 * i / rate))
frames += [0] * rate
open(sys.argv[1], "wb").write(b"".join(struct.pack("<hh", v, v) for v in frames))
PYEOF
parec --device=vora_out.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 \
  >"$out/monitor.raw" 2>/dev/null &
rec=$!
sleep 0.5
pacat --device=vora_both --format=s16le --rate=44100 --channels=2 --latency-msec=20 "$out/clicks.raw" ||
  fail "pacat failed"
sleep 1.5
kill -INT "$rec"
wait "$rec" 2>/dev/null
kill -TERM "$live_pid"
wait "$live_pid"
live_pid=
echo "vora-live on $server${PULSE_LATENCY_MSEC:+, server buffer $PULSE_LATENCY_MSEC ms}, options: ${*:-none}"
python3 - "$out/monitor.raw" "$out/live.log" <<'PYEOF'
import array, re, sys
rate = 44100
a = array.array("h", open(sys.argv[1], "rb").read())
x = [abs(v) for v in a[0::2]]
# The straight clicks: the first sample above a quarter of full scale after a quiet 0.3 s
# (the chain's output of the silence between is not quite zero).
delays, i = [], 0
while i < len(x):
    if x[i] > 8000 and max(x[max(0, i - int(0.3 * rate)):max(0, i - 44)] or [0]) < 1000:
        # The same click after the chain: the first sample above a tenth of its peak once the
        # straight click has died away (5 ms), within 1.2 s.
        lo, hi = i + int(0.005 * rate), min(len(x), i + int(1.2 * rate))
        tail = x[lo:hi]
        peak = max(tail or [0])
        if peak > 2000:
            j = next(k for k, v in enumerate(tail) if v > peak / 10)
            delays.append((lo + j - i) * 1000.0 / rate)
        i += int(1.2 * rate)
    else:
        i += 1
lines = [l for l in open(sys.argv[2]) if "   queue " in l]
reported = [float(m.group(1)) for l in lines for m in [re.search(r"latency (-?[0-9.]+)", l)] if m]
if not delays:
    sys.exit("no click came through")
print("clicks: %d; measured delay %.1f ms (min %.1f, max %.1f); vora-live reports %s ms" %
      (len(delays), sum(delays) / len(delays), min(delays), max(delays),
       "/".join("%.0f" % v for v in reported)))
PYEOF
