#!/usr/bin/env bash
# Times vora-process beside two general-purpose multiband processors on the same
# ten minutes of programme-like stereo material at 44100 Hz, and prints each one's
# real-time factor (audio seconds per second of wall time) and the ratios.
#
#   bench/compare.sh [BUILD_DIR] [RUNS]      (defaults: build, 3)
#
# The others get a four-band compressor with the chain's crossovers (176, 704 and
# 2815 Hz at 44100 Hz) followed by a limiter, so all three do comparable work. Each tool
# runs RUNS times, taking turns, and its best run counts: other load on the machine then
# slows every tool alike instead of deciding the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
seconds=600

for tool in sox ffmpeg; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is not installed" >&2; exit 1; }
done
if [ ! -x "$build/tools/vora-process" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target vora-process
fi
vora=$build/tools/vora-process

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/programme.wav

# Pink noise with a bass and a mid tone, and two slow level swings; 16-bit stereo.
sox -n -r 44100 -c 2 -b 16 "$input" \
  synth $seconds pinknoise synth $seconds sine mix 55 synth $seconds sine mix 440 \
  tremolo 0.15 70 tremolo 0.013 60 gain -8

now() { date +%s.%N; }
# Runs the command, which writes $work/$1, and prints its real-time factor.
time_rtf() {
  local out=$work/$1 start end log=$work/log
  shift
  start=$(now)
  if ! "$@" >"$log" 2>&1; then
    echo "compare.sh: failed: $*" >&2; cat "$log" >&2; exit 1
  fi
  end=$(now)
  # sox can report a failed effect and still end with status 0: check what came out.
  if [ "$(soxi -D "$out" 2>/dev/null | cut -d. -f1)" != "$seconds" ] || grep -q FAIL "$log"; then
    echo "compare.sh: no complete output from: $*" >&2; cat "$log" >&2; exit 1
  fi
  awk -v s="$start" -v e="$end" -v d="$seconds" 'BEGIN { printf "%.1f", d / (e - s) }'
}

# The larger of two real-time factors.
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }

sox_bands='0.005,0.1 -47,-40,-34,-34,-17,-33,0,0'
ff_band='6 -47/-40,-34/-34,-17/-33'
vora_rtf=0 sox_rtf=0 ffmpeg_rtf=0
for ((run = 0; run < runs; ++run)); do
  rm -f "$work"/vora.wav "$work"/sox.wav "$work"/ffmpeg.wav
  # One assignment per measurement, so that a failed tool stops the script (set -e).
  r=$(time_rtf vora.wav "$vora" --quiet "$input" "$work/vora.wav")
  vora_rtf=$(best "$vora_rtf" "$r")
  r=$(time_rtf sox.wav sox "$input" "$work/sox.wav" \
    mcompand "$sox_bands" 176 "$sox_bands" 704 "$sox_bands" 2815 "$sox_bands" \
    compand 0.001,0.1 -6,-6,0,-6 0 -90)  # no look-ahead: this sox fails compand's delay in stereo
  sox_rtf=$(best "$sox_rtf" "$r")
  r=$(time_rtf ffmpeg.wav ffmpeg -nostdin -v error -y -i "$input" -af \
    "mcompand=args='0.005,0.1 $ff_band 176 | 0.003,0.05 $ff_band 704 | 0.003,0.05 $ff_band 2815 | 0.000625,0.0125 $ff_band 22000',alimiter=limit=0.9" \
    -c:a pcm_s16le "$work/ffmpeg.wav")
  ffmpeg_rtf=$(best "$ffmpeg_rtf" "$r")
done

echo "Ten minutes of 44100 Hz stereo, real-time factor, best of $runs runs (higher is faster):"
printf '  %-38s %8sx\n' "vora-process" "$vora_rtf" \
  "sox mcompand (4 bands) + compand" "$sox_rtf" \
  "ffmpeg mcompand (4 bands) + alimiter" "$ffmpeg_rtf"
awk -v v="$vora_rtf" -v s="$sox_rtf" -v f="$ffmpeg_rtf" 'BEGIN {
  printf "  vora-process / sox:    %.2f\n", v / s
  printf "  vora-process / ffmpeg: %.2f\n", v / f
}'
