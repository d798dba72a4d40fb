#!/usr/bin/env bash
# Sets up what is missing, builds and runs every test.
#   ./test.sh              build/ (RelWithDebInfo), all tests
#   ./test.sh --sanitize   build-sanitize/ with AddressSanitizer + UndefinedBehaviorSanitizer
#   ./test.sh --tsan       build-tsan/ with ThreadSanitizer (threaded tests)
set -euo pipefail
cd "$(dirname "$0")"
mode=normal
case "${1:-}" in
  --sanitize) mode=sanitize ;;
  --tsan) mode=tsan ;;
  "") ;;
  *) echo "usage: $0 [--sanitize|--tsan]" >&2; exit 2 ;;
esac
scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
case $mode in
  normal)   dir=build;          flags=() ;;
  sanitize) dir=build-sanitize; flags=(-DVORA_SANITIZE=ON -DVORA_BENCH=OFF) ;;
  tsan)     dir=build-tsan;     flags=(-DVORA_TSAN=ON -DVORA_BENCH=OFF) ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
label_args=()
[ "$mode" = tsan ] && label_args=(-L threads)
(cd "$dir" && ctest --output-on-failure -j "$jobs" "${label_args[@]}")
echo "All tests passed ($mode)."
