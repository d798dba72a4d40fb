#!/usr/bin/env python3
"""vora-live under a notify socket of the test's own (a datagram socket standing in for the
service manager), on a PulseAudio server the caller started and whose process id it gives:
READY=1 once audio reaches the output, WATCHDOG=1 twice per WATCHDOG_USEC while on air,
none while the server is stopped (SIGSTOP), pings again once it runs on (SIGCONT),
RELOADING=1 then READY=1 around a reload, STOPPING=1 and exit 0 at SIGTERM.

usage: live_notify_test.py VORA_LIVE WORK_DIR PULSE_PID
"""
import os
import signal
import socket
import subprocess
import sys
import threading
import time

LIVE, WORK, PULSE_PID = sys.argv[1], sys.argv[2], int(sys.argv[3])
WATCHDOG_S = 1.0
failures = []


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    if not condition:
        failures.append(text)


class Manager:
    """The datagrams received, each with its arrival time."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        self.sock.settimeout(0.1)
        self.messages = []
        self.lock = threading.Lock()
        self.running = True
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while self.running:
            try:
                data = self.sock.recv(4096).decode()
            except socket.timeout:
                continue
            with self.lock:
                self.messages.append((time.monotonic(), data))

    def times(self, key, since=0.0, until=float("inf")):
        with self.lock:
            return [t for t, m in self.messages if key in m.split("\n") and since <= t < until]

    def wait(self, key, since, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            found = self.times(key, since)
            if found:
                return found[0]
            time.sleep(0.05)
        return None


def main():
    os.makedirs(WORK, exist_ok=True)
    path = os.path.join(WORK, "notify.sock")
    if os.path.exists(path):
        os.unlink(path)
    manager = Manager(path)
    settings = os.path.join(WORK, "station.set")
    with open(settings, "w") as f:
        f.write("[CONTROLS]\nOutput Level Control=0\n")
    env = dict(os.environ, NOTIFY_SOCKET=path, WATCHDOG_USEC=str(int(WATCHDOG_S * 1e6)))
    log = open(os.path.join(WORK, "live.log"), "w")
    start = time.monotonic()
    live = subprocess.Popen([LIVE, "--in", "VORA Capture", "--out", "VORA Null Output", "--settings", settings,
                             "--status", "1"], env=env, stderr=log)
    ready = manager.wait("READY=1", start, 15)
    check(ready is not None, "READY=1 once the first block reached the output (%.2f s after the start)" %
          ((ready or start) - start))
    check(not manager.times("WATCHDOG=1", 0, ready or start), "no WATCHDOG=1 before READY=1")

    time.sleep(4.2)
    pings = manager.times("WATCHDOG=1", ready + 0.1, ready + 4.1)
    gaps = [b - a for a, b in zip(pings, pings[1:])]
    # Twice per interval; a busy machine may delay one, never past the interval itself.
    check(6 <= len(pings) <= 9 and max(gaps, default=9) < WATCHDOG_S,
          "on air: %d pings in 4 s, gaps up to %.2f s (twice per %.1f s watchdog)" % (len(pings), max(gaps, default=0),
                                                                                     WATCHDOG_S))
    check(manager.times("STATUS=on air", start) != [] or any("STATUS=" in m for _, m in manager.messages),
          "STATUS= lines")

    # The sound server stops: no frame is played, so no ping once the last played frames
    # are seen (within one check interval).
    os.kill(PULSE_PID, signal.SIGSTOP)
    stopped = time.monotonic()
    time.sleep(5)
    # A ping already on its way, or one more check that saw the last frames played, may come.
    during = manager.times("WATCHDOG=1", stopped + WATCHDOG_S * 1.1, time.monotonic())
    os.kill(PULSE_PID, signal.SIGCONT)
    resumed = time.monotonic()
    check(not during, "server stopped: no WATCHDOG=1 from 1.1 s after the stop to 5 s (%d pings)" % len(during))
    again = manager.wait("WATCHDOG=1", resumed, 20)
    check(again is not None, "server running again: the pings come back (%.1f s later)" % ((again or resumed) - resumed))

    # A reload: RELOADING=1, then READY=1 again.
    with open(settings, "w") as f:
        f.write("[CONTROLS]\nOutput Level Control=-6\n")
    hup = time.monotonic()
    live.send_signal(signal.SIGHUP)
    reloading = manager.wait("RELOADING=1", hup, 5)
    ready_again = manager.wait("READY=1", hup, 5)
    check(reloading is not None and ready_again is not None and reloading <= ready_again,
          "SIGHUP: RELOADING=1 then READY=1")
    with manager.lock:
        stamped = [m for _, m in manager.messages if "RELOADING=1" in m]
    check(stamped and "MONOTONIC_USEC=" in stamped[0], "RELOADING=1 comes with MONOTONIC_USEC")

    term = time.monotonic()
    live.send_signal(signal.SIGTERM)
    try:
        status = live.wait(10)
    except subprocess.TimeoutExpired:
        live.kill()
        status = None
    check(manager.wait("STOPPING=1", term, 2) is not None, "SIGTERM: STOPPING=1")
    check(status == 0, "exit status 0 (%s)" % status)
    manager.running = False
    log.close()
    if failures:
        print(open(os.path.join(WORK, "live.log")).read())
        print("%d check(s) failed" % len(failures))
        return 1
    print("PASS")
    return 0


sys.exit(main())
