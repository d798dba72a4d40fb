#!/usr/bin/env bash
# Times vora-process beside two general-purpose multiband processors on the same stereo
# material and prints, for each, the wall time and the CPU time (user + system of every
# thread), the real-time factors of both, and the ratios of CPU time and of wall time.
#
#   bench/compare.sh [--input FILE] [--runs N] [BUILD_DIR]
#
#   --input FILE  the material (anything all three tools read; a 16-bit WAV is best, as a
#                 compressed file adds its decoder to every tool's time). Without it, ten
#                 minutes of programme-like synthetic material at 44100 Hz are made.
#   --runs N      runs per tool (default 5); the median counts.
#   BUILD_DIR     where vora-process is built (default build).
#
# The others get a four-band compressor with the chain's crossovers (176, 704 and 2815 Hz
# at 44100 Hz) followed by a limiter, so all three do comparable work; ffmpeg runs on one
# thread. The tools take turns, run by run, so other load on the machine falls on each
# alike; the median rather than the best run counts, and CPU time rather than wall time is
# what a user pays.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
runs=5
input=
positional=0
while [ $# -gt 0 ]; do
  case $1 in
    --input|-i) [ $# -ge 2 ] || { echo "compare.sh: $1 needs a file" >&2; exit 2; }; input=$2; shift ;;
    --input=*) input=${1#--input=} ;;
    --runs) [ $# -ge 2 ] || { echo "compare.sh: $1 needs a number" >&2; exit 2; }; runs=$2; shift ;;
    --runs=*) runs=${1#--runs=} ;;
    -h|--help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
    *)
      # The older form: BUILD_DIR [RUNS].
      if [ $positional -eq 0 ]; then build=$1; else runs=$1; fi
      positional=$((positional + 1)) ;;
  esac
  shift
done
case $runs in ''|*[!0-9]*|0) echo "compare.sh: runs must be a positive number" >&2; exit 2 ;; esac

for tool in sox soxi ffmpeg; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is not installed" >&2; exit 1; }
done
if [ ! -x "$build/bin/vora-process" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target vora-process
fi
vora=$build/bin/vora-process

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$input" ]; then
  [ -f "$input" ] || { echo "compare.sh: $input: no such file" >&2; exit 1; }
  name=$input
else
  input=$work/programme.wav
  name="synthetic programme"
  # Pink noise with a bass and a mid tone, and two slow level swings; 16-bit stereo.
  sox -n -r 44100 -c 2 -b 16 "$input" \
    synth 600 pinknoise synth 600 sine mix 55 synth 600 sine mix 440 \
    tremolo 0.15 70 tremolo 0.013 60 gain -8
fi
frames=$(soxi -s "$input")
rate=$(soxi -r "$input")
seconds=$(awk -v f="$frames" -v r="$rate" 'BEGIN { printf "%.1f", f / r }')

# Runs the command, which writes $work/$1, and appends "wall cpu" in seconds to $work/$1.times.
# bash's time keyword reports the child's resource use: every thread, start-up included.
measure() {
  local out=$1 log=$work/log t
  shift
  rm -f "$work/$out"
  if ! t=$( { TIMEFORMAT='%3R %3U %3S'; time "$@" >"$log" 2>&1; } 2>&1 ); then
    echo "compare.sh: failed: $*" >&2; cat "$log" >&2; exit 1
  fi
  # sox can report a failed effect and still end with status 0: check what came out.
  if [ "$(soxi -s "$work/$out" 2>/dev/null)" != "$frames" ] || grep -q FAIL "$log"; then
    echo "compare.sh: no complete output from: $*" >&2; cat "$log" >&2; exit 1
  fi
  echo "$t" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' >>"$work/$out.times"
}

# Median of column $2 of file $1.
median() {
  sort -g -k "$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c }
    END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

sox_bands='0.005,0.1 -47,-40,-34,-34,-17,-33,0,0'
ff_band='6 -47/-40,-34/-34,-17/-33'
for ((run = 0; run < runs; ++run)); do
  measure vora.wav "$vora" --quiet "$input" "$work/vora.wav"
  measure sox.wav sox "$input" "$work/sox.wav" \
    mcompand "$sox_bands" 176 "$sox_bands" 704 "$sox_bands" 2815 "$sox_bands" \
    compand 0.001,0.1 -6,-6,0,-6 0 -90  # no look-ahead: this sox fails compand's delay in stereo
  measure ffmpeg.wav ffmpeg -nostdin -v error -y -threads 1 -filter_threads 1 -i "$input" -af \
    "mcompand=args='0.005,0.1 $ff_band 176 | 0.003,0.05 $ff_band 704 | 0.003,0.05 $ff_band 2815 | 0.000625,0.0125 $ff_band 22000',alimiter=limit=0.9" \
    -c:a pcm_s16le "$work/ffmpeg.wav"
done

echo "$name: $seconds s at $rate Hz; median of $runs runs per tool"
printf '  %-38s %8s %8s %12s %12s\n' "" "wall s" "CPU s" "x rt (wall)" "x rt (CPU)"
for t in vora:vora-process "sox:sox mcompand (4 bands) + compand" "ffmpeg:ffmpeg mcompand (4 bands) + alimiter"; do
  key=${t%%:*}
  wall=$(median "$work/$key.wav.times" 1)
  cpu=$(median "$work/$key.wav.times" 2)
  eval "${key}_wall=$wall ${key}_cpu=$cpu"
  awk -v n="${t#*:}" -v w="$wall" -v c="$cpu" -v d="$seconds" \
    'BEGIN { printf "  %-38s %8.3f %8.3f %11.1fx %11.1fx\n", n, w, c, d / w, d / c }'
done
awk -v vw="$vora_wall" -v vc="$vora_cpu" -v sw="$sox_wall" -v sc="$sox_cpu" -v fw="$ffmpeg_wall" -v fc="$ffmpeg_cpu" 'BEGIN {
  printf "  CPU time:  sox / vora-process %.2f, ffmpeg / vora-process %.2f\n", sc / vc, fc / vc
  printf "  wall time: sox / vora-process %.2f, ffmpeg / vora-process %.2f\n", sw / vw, fw / vw
}'
