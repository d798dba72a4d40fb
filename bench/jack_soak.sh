#!/usr/bin/env bash
# vora-live on a private JACK server for a long run: a test client plays the test programme
# into VORA and records its outputs; the recording must be the chain's output of it bit for
# bit (no break) over the whole run. Reports the server's xruns, the latency client to client
# (a click through VORA) and vora-live's CPU (user + system, all threads) over 20 s.
#   bench/jack_soak.sh [BUILD] [SECONDS] [PERIOD] [QUEUE]   (defaults: build, 600, 1024, 15)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
seconds=${2:-600}
period=${3:-1024}
queue=()
[ -n "${4:-}" ] && queue=(--queue "$4")
# The server runs synchronously (jackd -S): a period that a busy machine delays comes late
# instead of being skipped for one client. JACK_SOAK_ASYNC=1: jackd's default mode.
sync=(--sync)
[ -n "${JACK_SOAK_ASYNC:-}" ] && sync=()
for t in bin/vora-live bin/vora-process tests/live/render_test_signal tests/live/jack_test_client; do
  [ -x "$build/$t" ] || { echo "no $build/$t: build it first" >&2; exit 1; }
done
exec python3 "$here/tests/live/live_jack_test.py" "$build/bin/vora-live" "$build/bin/vora-process" \
  "$build/tests/live/render_test_signal" "$build/tests/live/jack_test_client" \
  --period "$period" --seconds "$seconds" --cpu 20 "${sync[@]}" "${queue[@]}"
