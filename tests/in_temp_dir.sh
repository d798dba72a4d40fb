#!/usr/bin/env bash
# Runs one end-to-end test in a work directory of its own, so that runs side by side (two
# ctest runs in one build tree, or in two clones) share no file: every @WORK@ in the
# arguments becomes a fresh directory made with mktemp. The directory goes when the test
# passes or is skipped (77) and is kept, and named, when it fails.
#   in_temp_dir.sh [--pictures DIR] NAME COMMAND [ARG]...
# --pictures DIR: the test's pictures (*.png at the top of the work directory) are copied
# into DIR at the end, for a person to look at; nothing reads them back from there.
set -u
pictures=
if [ "${1:-}" = --pictures ]; then pictures=$2; shift 2; fi
name=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/vora-$name.XXXXXX") || exit 1
args=()
for a in "$@"; do args+=("${a//@WORK@/$work}"); done
"${args[@]}"
status=$?
if [ -n "$pictures" ] && compgen -G "$work/*.png" >/dev/null; then
  mkdir -p "$pictures" && cp "$work"/*.png "$pictures/"
fi
if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
  rm -rf "$work"
else
  echo "work directory kept: $work"
fi
exit "$status"
