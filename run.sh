#!/usr/bin/env bash
# Sets up what is missing, builds in build/, then starts the program.
# With a display it opens the processor window; without one it processes the demo
# material offline and says where the result is.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"

if [ -n "${DISPLAY:-}" ] && [ -x build/src/app/vora ]; then
  mkdir -p run
  cd run
  exec ../build/src/app/vora
fi

if [ ! -x build/tools/vora-process ]; then
  echo "Built. The offline processor is not part of this build yet; run ./test.sh to test what there is."
  exit 0
fi
mkdir -p build/demo
demo_in=build/demo/demo-input.wav
demo_out=build/demo/demo-processed.wav
build/tools/vora-demo "$demo_in"
echo "No display: processing the demo material offline."
build/tools/vora-process "$demo_in" "$demo_out"
echo "Input:     $demo_in"
echo "Processed: $demo_out"
