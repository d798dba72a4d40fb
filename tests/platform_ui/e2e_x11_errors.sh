#!/usr/bin/env bash
# x11_errors under its own Xvfb (no window manager needed).
#   e2e_x11_errors.sh PROGRAM OUTDIR
set -u
program=$1
out=$2
mkdir -p "$out"
export VORA_E2E_NO_WM=1
. "$(dirname "$0")/../e2e_display.sh"
e2e_require_tools
fail() { echo "FAIL: $*"; cat "$out/x11_errors.log" 2>/dev/null; exit 1; }
e2e_start_display "$out"
"$program" >"$out/x11_errors.log" 2>&1
status=$?
[ "$status" -eq 77 ] && { echo "SKIPPED: no sdl display"; exit 77; }
[ "$status" -eq 0 ] && grep -q survived "$out/x11_errors.log" || fail "exit $status"
echo "a vanished window's error left the program running"
