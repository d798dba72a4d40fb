#!/usr/bin/env bash
# Batch throughput of vora-process: 16 files of programme-like stereo material processed
# with --jobs 1, 2, 4 and 8. Prints, per job count, the wall time, the CPU time (user +
# system of every worker) and the audio processed per second of each, best of RUNS runs.
#
#   bench/batch.sh [BUILD_DIR] [RUNS] [SECONDS_PER_FILE] [OPTIONS]   (defaults: build, 3, 120, none)
#
# OPTIONS go to vora-process as they are, e.g. "--report --ceiling -1".
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
seconds=${3:-120}
options=${4:-}
files=16
command -v sox >/dev/null || { echo "batch.sh: sox is not installed" >&2; exit 1; }
vora=$build/bin/vora-process
[ -x "$vora" ] || { echo "batch.sh: build $vora first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
# Pink noise, two tones and slow level swings, a different mix in each file.
for ((i = 0; i < files; ++i)); do
  sox -n -r 44100 -c 2 -b 16 "$work/in$i.wav" synth "$seconds" pinknoise synth "$seconds" sine mix $((50 + i)) \
    synth "$seconds" sine mix $((400 + 20 * i)) tremolo 0.15 70 tremolo 0.013 60 gain -8
done
audio=$((files * seconds))
echo "$files files of $seconds s (44100 Hz stereo), best of $runs runs${options:+, with $options}:"
printf '  %-5s %9s %9s %12s %12s %9s\n' jobs "wall s" "CPU s" "audio/wall" "audio/CPU" speed-up
base=""
for jobs in 1 2 4 8; do
  best_wall="" best_cpu=""
  for ((run = 0; run < runs; ++run)); do
    rm -f "$work"/out/*
    # shellcheck disable=SC2086  # the options are a list
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$vora" --quiet $options --jobs "$jobs" --out-dir "$work/out" "$work"/in*.wav
    read -r wall user sys <"$work/time"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$cpu; fi
  done
  [ -n "$base" ] || base=$best_wall
  awk -v j="$jobs" -v w="$best_wall" -v c="$best_cpu" -v a="$audio" -v b="$base" \
    'BEGIN { printf "  %-5d %9.2f %9.2f %11.0fx %11.0fx %8.2fx\n", j, w, c, a / w, a / c, b / w }'
done
