#!/usr/bin/env bash
# CPU use of the running program: vora with its window on its own Xvfb (with openbox), on
# the virtual wave devices, SECONDS stopped and then SECONDS recording. Prints user+system
# time of the whole process (every thread) as % of one core for each state.
#
#   bench/live_cost.sh [BUILD_DIR] [SECONDS]      (defaults: build, 20)
#
# The figure is the program's own; the X server's work for it is not counted.
set -u
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
vora=$build/bin/vora
make_output=$build/tests/app_main/vora_make_output_wave
for f in "$vora" "$make_output"; do
  [ -x "$f" ] || { echo "live_cost.sh: $f is missing; build first (cmake --build $build)" >&2; exit 1; }
done

out=$(mktemp -d)
fail() { echo "live_cost.sh: $*" >&2; cat "$out/vora.log" >&2 2>/dev/null; exit 1; }
. tests/e2e_display.sh
. tests/app_main/e2e_vora_run.sh
e2e_require_tools
trap 'e2e_cleanup; rm -rf "$out"' EXIT
e2e_start_display "$out"

mkdir -p "$out/run"
"$make_output" "$out/run/out.wav" || fail "could not make the output file"
printf '[GENERAL]\nOutputPath=.\nOutputFile=out.wav\n' >"$out/run/VORA.INI"
unset VORA_WAVE_BACKENDS  # the virtual devices
vora_launch "$vora" "$out/run" "$out/vora.log"
pid=$vora_pid
sleep 2

ticks=$(getconf CLK_TCK)
# utime + stime in clock ticks (fields 14 and 15) of the process (all threads) or a thread.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$1"; }
# One line per thread: id, CPU ticks, voluntary context switches (its wake-ups).
threads() {
  for t in /proc/$pid/task/*; do
    echo "${t##*/} $(cpu_ticks "$t/stat") $(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status")"
  done | sort -n
}
measure() {  # label
  local t0 c0 t1 c1
  threads >"$out/threads0"
  t0=$(date +%s.%N); c0=$(cpu_ticks "/proc/$pid/stat")
  sleep "$seconds"
  t1=$(date +%s.%N); c1=$(cpu_ticks "/proc/$pid/stat")
  threads >"$out/threads1"
  kill -0 "$pid" 2>/dev/null || fail "vora ended"
  awk -v c="$((c1 - c0))" -v hz="$ticks" -v a="$t0" -v b="$t1" -v l="$1" \
    'BEGIN { printf "%-10s %6.2f %% of one core (%.2f s CPU in %.1f s)\n", l, 100 * c / hz / (b - a), c / hz, b - a }'
  # Threads in creation order (the first is the window thread).
  join "$out/threads0" "$out/threads1" | awk -v hz="$ticks" -v s="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
    '{ if ($4 - $2 > 0 || $5 - $3 > 0) printf "  thread %-8s %6.2f %%, %5.1f wake-ups/s\n", $1, 100 * ($4 - $2) / hz / s, ($5 - $3) / s }'
}

measure stopped
click() { xdotool mousemove --window "$main" "$1" $((19 + $2)) click 1; sleep 0.3; }
click 216 18   # RECORD: starts paused
click 301 18   # PAUSE released: recording
sleep 1
measure recording
click 131 18   # STOP
grep -i "lost\|fail" "$out/vora.log" && fail "the program reported a failure"
exit 0
