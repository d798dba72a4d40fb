#!/usr/bin/env bash
# Sets up what is missing, builds in build/, then starts the program.
# With a display it opens the processor window in run/ (its VORA.INI lives there); on the
# first run it names the demo material as the input file and an empty recording as the
# output file. Without a display it processes the demo material offline and says where
# the result is.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"

mkdir -p build/demo
demo_in=build/demo/demo-input.wav
[ -s "$demo_in" ] || build/bin/vora-demo "$demo_in" >/dev/null

if [ -n "${DISPLAY:-}" ] && [ -x build/bin/vora ]; then
  mkdir -p run
  if [ ! -e run/VORA.INI ]; then
    cp "$demo_in" run/demo-input.wav
    output_line=""
    if [ -x build/tests/app_main/vora_make_output_wave ] &&
       build/tests/app_main/vora_make_output_wave run/recording.wav; then
      output_line="OutputFile=recording.wav"
    fi
    printf '[GENERAL]\nInputPath=.\nInputFile=demo-input.wav\nOutputPath=.\n%s\n' \
      "$output_line" >run/VORA.INI
    echo "First run: run/VORA.INI names run/demo-input.wav as the input file${output_line:+ and run/recording.wav as the output file}."
  fi
  echo "Starting VORA in run/ (settings in run/VORA.INI). PLAY plays the input through the processor;"
  echo "RECORD, then releasing PAUSE, records the processed sound into the output file; STOP ends it."
  cd run
  exec ../build/bin/vora
fi

demo_out=build/demo/demo-processed.wav
echo "No display: processing the demo material offline with vora-process."
build/bin/vora-process "$demo_in" "$demo_out"
echo "Input:     $demo_in (20 s of generated programme material)"
echo "Processed: $demo_out"
