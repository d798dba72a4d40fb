#!/usr/bin/env bash
# Sets up what is missing, builds and runs every test.
#   ./test.sh              build/ (RelWithDebInfo), all tests
#   ./test.sh --sanitize   build-sanitize/ with AddressSanitizer + UndefinedBehaviorSanitizer
#   ./test.sh --tsan       build-tsan/ with ThreadSanitizer (threaded tests)
#   ./test.sh --fuzz [S]   build-fuzz/ with clang's libFuzzer: S seconds (default 60) per target,
#                          the WAVE module's opener and vora-process's whole input path
set -euo pipefail
cd "$(dirname "$0")"
mode=normal
case "${1:-}" in
  --sanitize) mode=sanitize ;;
  --tsan) mode=tsan ;;
  --fuzz) mode=fuzz ;;
  "") ;;
  *) echo "usage: $0 [--sanitize|--tsan|--fuzz [seconds]]" >&2; exit 2 ;;
esac
scripts/install-deps.sh

if [ "$mode" = fuzz ]; then
  seconds=${2:-60}
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVORA_FUZZ=ON -DVORA_BENCH=OFF >/dev/null
  cmake --build build-fuzz --target wave_file_fuzz vora_input_fuzz
  # Each target for the given time; an input that takes more than 10 s counts as a hang.
  fuzz() {  # target, corpus, seeds, dictionary
    mkdir -p "build-fuzz/$2"
    "build-fuzz/tests/$1" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -dict="$4" "build-fuzz/$2" "$3"
  }
  fuzz files/wave_file_fuzz wave-corpus tests/files/fuzz_seeds tests/files/wave.dict
  fuzz vora_process/vora_input_fuzz input-corpus tests/vora_process/fuzz_seeds tests/vora_process/input.dict
  echo "Fuzzing found nothing in ${seconds}s per target."
  exit 0
fi

jobs=$(nproc 2>/dev/null || echo 2)
case $mode in
  normal)   dir=build;          flags=() ;;
  sanitize) dir=build-sanitize; flags=(-DVORA_SANITIZE=ON -DVORA_BENCH=OFF) ;;
  tsan)     dir=build-tsan;     flags=(-DVORA_TSAN=ON -DVORA_BENCH=OFF) ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
label_args=()
[ "$mode" = tsan ] && label_args=(-L threads)
(cd "$dir" && ctest --output-on-failure -j "$jobs" "${label_args[@]}")
echo "All tests passed ($mode)."
