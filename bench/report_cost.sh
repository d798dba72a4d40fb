#!/usr/bin/env bash
# What --report and --ceiling cost: vora-process on ten minutes of programme-like stereo
# material plain, with --report, with --ceiling -1 and with both. Prints the wall and CPU
# time (user + system, all threads) of each, best of RUNS runs taken in turn, and the
# ratio to the plain run.
#
#   bench/report_cost.sh [BUILD_DIR] [RUNS]      (defaults: build, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
seconds=600
command -v sox >/dev/null || { echo "report_cost.sh: sox is not installed" >&2; exit 1; }
vora=$build/bin/vora-process
[ -x "$vora" ] || { echo "report_cost.sh: build $vora first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth $seconds pinknoise synth $seconds sine mix 55 \
  synth $seconds sine mix 440 tremolo 0.15 70 tremolo 0.013 60 gain -8

variants=("" "--report" "--ceiling -1" "--report --ceiling -1")
declare -a wall cpu
for ((run = 0; run < runs; ++run)); do
  for k in "${!variants[@]}"; do
    # shellcheck disable=SC2086  # the variant is a list of options
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$vora" --quiet ${variants[$k]} "$work/in.wav" "$work/out.wav" >/dev/null
    read -r w u s <"$work/time"
    c=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
    if [ -z "${wall[$k]:-}" ] || awk -v a="$w" -v b="${wall[$k]}" 'BEGIN { exit !(a < b) }'; then wall[$k]=$w; fi
    if [ -z "${cpu[$k]:-}" ] || awk -v a="$c" -v b="${cpu[$k]}" 'BEGIN { exit !(a < b) }'; then cpu[$k]=$c; fi
  done
done
echo "Ten minutes of 44100 Hz stereo, best of $runs runs:"
printf '  %-22s %8s %8s %8s %8s\n' options "wall s" "CPU s" "wall x" "CPU x"
for k in "${!variants[@]}"; do
  awk -v n="${variants[$k]:-(none)}" -v w="${wall[$k]}" -v c="${cpu[$k]}" -v w0="${wall[0]}" -v c0="${cpu[0]}" \
    'BEGIN { printf "  %-22s %8.2f %8.2f %8.2f %8.2f\n", n, w, c, w / w0, c / c0 }'
done
