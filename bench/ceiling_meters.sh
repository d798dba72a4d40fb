#!/usr/bin/env bash
# What other meters read after --ceiling: vora-process --ceiling C on loud material (the demo
# programme and two square waves, as the tests use, and white noise), then the true peak of
# OUT by
#   report   vora-process's own --report (4x, the limiter's interpolator)
#   ffmpeg   ffmpeg's ebur128 filter, peak=true (4x)
#   sox 4x   sox resampled to 4x the rate (its default filter), then the sample peak
#   sox 8x   the same at 8x
# in dBTP, one line per file.
#
#   bench/ceiling_meters.sh [BUILD_DIR] [CEILING]      (defaults: build, -1)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ceiling=${2:--1}
for tool in sox ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "ceiling_meters.sh: $tool is not installed" >&2; exit 1; }
done
vora=$build/bin/vora-process
[ -x "$vora" ] || { echo "ceiling_meters.sh: build $vora first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/vora-demo" "$work/music.wav" >/dev/null
sox -D -r 44100 -c 2 -n -b 16 "$work/square44.wav" synth 4 square 110
sox -D -r 48000 -c 2 -n -b 16 "$work/square48.wav" synth 4 square 3163
sox -R -D -r 44100 -c 2 -n -b 16 "$work/white.wav" synth 10 whitenoise gain -3  # energy up to the top of the band

sox_peak() {  # file, factor: the sample peak after resampling, in dB
  local rate
  rate=$(( $(soxi -r "$1") * $2 ))
  sox "$1" -n rate -v "$rate" stats 2>&1 | awk '/^Pk lev dB/ { print $4 }'
}
ffmpeg_peak() {  # file: the largest per-frame true peak of ebur128, in dBTP
  ffmpeg -nostdin -nostats -hide_banner -i "$1" -af ebur128=peak=true:metadata=1,ametadata=print:file=- -f null - 2>/dev/null |
    awk -F= '/lavfi.r128.true_peak=/ { if ($2 > m) m = $2 } END { printf "%.2f\n", (m > 0 ? 20 * log(m) / log(10) : -999) }'
}

echo "--ceiling $ceiling: true peak of OUT in dBTP"
printf '  %-14s %8s %8s %8s %8s\n' file report ffmpeg "sox 4x" "sox 8x"
for name in music square44 square48 white; do
  "$vora" --quiet --ceiling "$ceiling" --report-json "$work/r.json" "$work/$name.wav" "$work/out.wav"
  report=$(python3 -c 'import json, sys; print("%.2f" % json.load(open(sys.argv[1]))["out"]["true_peak_dbtp"])' "$work/r.json")
  printf '  %-14s %8s %8s %8s %8s\n' "$name.wav" "$report" "$(ffmpeg_peak "$work/out.wav")" \
    "$(sox_peak "$work/out.wav" 4)" "$(sox_peak "$work/out.wav" 8)"
done
