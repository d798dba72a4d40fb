#!/usr/bin/env bash
# What --report and --ceiling cost: vora-process on ten minutes of programme-like stereo
# material plain, with --report, with --ceiling -1 and with both. Prints the wall and CPU
# time (user + system, all threads) of each, the median of RUNS runs taken in turn, and the
# ratio to the plain run. With a second build directory both builds run in turn too, and
# each gets its own table.
#
#   bench/report_cost.sh [BUILD_DIR] [RUNS] [OTHER_BUILD_DIR]      (defaults: build, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
builds=("${1:-build}")
runs=${2:-5}
[ -n "${3:-}" ] && builds+=("$3")
seconds=600
command -v sox >/dev/null || { echo "report_cost.sh: sox is not installed" >&2; exit 1; }
for b in "${builds[@]}"; do
  [ -x "$b/bin/vora-process" ] || { echo "report_cost.sh: build $b/bin/vora-process first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth $seconds pinknoise synth $seconds sine mix 55 \
  synth $seconds sine mix 440 tremolo 0.15 70 tremolo 0.013 60 gain -8

variants=("" "--report" "--ceiling -1" "--report --ceiling -1")
for ((run = 0; run < runs; ++run)); do
  for k in "${!variants[@]}"; do
    for j in "${!builds[@]}"; do
      # shellcheck disable=SC2086  # the variant is a list of options
      /usr/bin/time -f '%e %U %S' -o "$work/time" "${builds[$j]}/bin/vora-process" --quiet ${variants[$k]} \
        "$work/in.wav" "$work/out.wav" >/dev/null
      read -r w u s <"$work/time"
      awk -v w="$w" -v u="$u" -v s="$s" 'BEGIN { print w, u + s }' >>"$work/times.$j.$k"
    done
  done
done
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for j in "${!builds[@]}"; do
  echo "${builds[$j]}: ten minutes of 44100 Hz stereo, median of $runs runs:"
  printf '  %-22s %8s %8s %8s %8s\n' options "wall s" "CPU s" "wall x" "CPU x"
  w0=$(cut -d' ' -f1 "$work/times.$j.0" | median)
  c0=$(cut -d' ' -f2 "$work/times.$j.0" | median)
  for k in "${!variants[@]}"; do
    w=$(cut -d' ' -f1 "$work/times.$j.$k" | median)
    c=$(cut -d' ' -f2 "$work/times.$j.$k" | median)
    awk -v n="${variants[$k]:-(none)}" -v w="$w" -v c="$c" -v w0="$w0" -v c0="$c0" \
      'BEGIN { printf "  %-22s %8.2f %8.2f %8.2f %8.2f\n", n, w, c, w / w0, c / c0 }'
  done
done
