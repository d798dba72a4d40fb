#!/usr/bin/env bash
# live_jack_test.py on PipeWire's JACK layer: a private PipeWire server (tests/e2e_pipewire.sh),
# every JACK client of the test (vora-live, the test client, jack_lsp) under pw-jack at the
# given period and rate. The recording must be vora-process --raw of the capture, bit for bit.
#   live_jack_pipewire.sh PERIOD RATE VORA_LIVE VORA_PROCESS RENDER_TEST_SIGNAL JACK_TEST_CLIENT [SECONDS]
# Exit 77 (skipped) without PipeWire, its JACK layer or jack_lsp.
set -u
here=$(cd "$(dirname "$0")" && pwd)
period=$1 rate=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }
. "$here/../e2e_pipewire.sh"
pipewire_require
for tool in pw-jack jack_lsp python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vora-jack-pw.XXXXXX")
e2e_cleanup() { rm -rf "$work"; }  # the harness's exit trap calls it once the server is up
trap 'pipewire_cleanup; e2e_cleanup' EXIT
pipewire_start "$work/pw"
# VORA_JACK_KEEP=DIR keeps the run's files (programme, recording, logs) there.
pw-jack -s "$rate" -p "$period" python3 "$here/live_jack_test.py" "$1" "$2" "$3" "$4" --external \
  --period "$period" --rate "$rate" --seconds "${5:-40}" ${VORA_JACK_KEEP:+--keep "$VORA_JACK_KEEP"}
