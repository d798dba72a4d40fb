#!/usr/bin/env bash
# Runs wave_pulse_test on a private PulseAudio server with null sinks.
#   wave_pulse_test.sh WAVE_PULSE_TEST OUTDIR
# Exit 77 (skipped) when pulseaudio is not installed.
set -u
test_binary=$1
out=$2
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../e2e_pulse.sh"
pulse_require
rm -rf "$out"
mkdir -p "$out"
pulse_start "$out"
# SDL is not to fall back on another driver when this server is not reachable.
SDL_AUDIODRIVER=pulseaudio VORA_TEST_PULSE_PID=$(pulse_pid) "$test_binary" || fail "wave_pulse_test failed"
echo PASS
