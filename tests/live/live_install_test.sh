#!/usr/bin/env bash
# cmake --install into a staging prefix: the three programs, the man pages (each renders
# with man -l without a warning), the unit template (systemd-analyze verify passes on an
# instance of it, when systemd-analyze is there), its system user and the example settings
# file, which the installed vora-live takes.
#   live_install_test.sh BUILD_DIR
set -u
build=$1
fail() { echo "FAIL: $*"; exit 1; }
stage=$(mktemp -d "${TMPDIR:-/tmp}/vora-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >"$stage.log" 2>&1 || { cat "$stage.log"; rm -f "$stage.log"; fail "cmake --install failed"; }
rm -f "$stage.log"
for f in bin/vora bin/vora-process bin/vora-live share/man/man1/vora.1 share/man/man1/vora-process.1 \
  share/man/man1/vora-live.1 share/man/man5/vora-settings.5 lib/systemd/system/vora-live@.service \
  lib/sysusers.d/vora.conf share/doc/vora/examples/station.set share/vora/presets/fm-dense.set \
  share/vora/presets/broadcast-r128.set share/vora/presets/podcast.set share/vora/presets/streaming.set; do
  [ -e "$stage/$f" ] || fail "not installed: $f"
done
for f in bin/vora bin/vora-process bin/vora-live; do [ -x "$stage/$f" ] || fail "not executable: $f"; done

if command -v man >/dev/null; then
  for page in man1/vora.1 man1/vora-process.1 man1/vora-live.1 man5/vora-settings.5; do
    text=$(MANWIDTH=80 man -l --warnings=w "$stage/share/man/$page" 2>"$stage/warnings") || fail "man -l $page failed"
    [ -s "$stage/warnings" ] && { cat "$stage/warnings"; fail "man -l $page warns"; }
    name=$(basename "$page" | sed 's/\.[0-9]$//')
    echo "$text" | grep -q "^NAME" || fail "$page: no NAME section"
    echo "$text" | grep -q "$name" || fail "$page does not name $name"
    echo "ok   man -l $page renders ($(echo "$text" | wc -l) lines)"
  done
else
  echo "SKIPPED: man is not installed (apt-get install man-db)"
fi

unit=$stage/lib/systemd/system/vora-live@.service
grep -q "^ExecStart=$stage/bin/vora-live " "$unit" || fail "the unit does not start the installed vora-live"
for line in "Type=notify" "WatchdogSec=" "Restart=on-failure" "User=vora" "AssertPathExists=/etc/vora/%i.set" \
  "StateDirectory=vora/%i"; do
  grep -q -- "$line" "$unit" || fail "the unit lacks $line"
done
if command -v systemd-analyze >/dev/null; then
  cp "$unit" "$stage/vora-live@station.service"
  MANPATH=$stage/share/man systemd-analyze verify "$stage/vora-live@station.service" || fail "systemd-analyze verify"
  echo "ok   systemd-analyze verify passes on vora-live@station.service"
else
  echo "SKIPPED: systemd-analyze is not installed (apt-get install systemd)"
fi

# The example settings are a settings file the installed program takes.
VORA_WAVE_BACKENDS=virtual "$stage/bin/vora-live" --settings "$stage/share/doc/vora/examples/station.set" \
  --in "Virtual Test Signal" --out "Virtual Null Output" 2>"$stage/live.log" &
pid=$!
for _ in $(seq 100); do grep -q "on air: capture" "$stage/live.log" && break; sleep 0.1; done
kill -TERM "$pid"
wait "$pid" || { cat "$stage/live.log"; fail "the installed vora-live with the example settings"; }
grep -q "on air: capture" "$stage/live.log" || { cat "$stage/live.log"; fail "not on air with the example settings"; }
echo "ok   the installed vora-live runs with the example settings"

# A preset is found beside the installed program and brings its ceiling.
VORA_WAVE_BACKENDS=virtual "$stage/bin/vora-live" --preset podcast --in "Virtual Test Signal" --out "Virtual Null Output" \
  2>"$stage/preset.log" &
pid=$!
for _ in $(seq 100); do grep -q "on air: capture" "$stage/preset.log" && break; sleep 0.1; done
kill -TERM "$pid"
wait "$pid" || { cat "$stage/preset.log"; fail "the installed vora-live with --preset podcast"; }
grep -q "on air: capture.*true-peak ceiling -1.0 dBTP" "$stage/preset.log" ||
  { cat "$stage/preset.log"; fail "--preset podcast: not on air with its ceiling"; }
echo "ok   the installed vora-live runs with --preset podcast and its ceiling"
echo PASS
