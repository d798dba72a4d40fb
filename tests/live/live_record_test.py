#!/usr/bin/env python3
"""vora-live's recordings that roll over, on the virtual devices (whose capture is a pure
function of the frame index, so a recording can be compared with vora-process of the same
input, bit for bit):
  1. --record PATTERN --record-split 5 for about 60 s: one file per 5 s of the clock, and the
     files joined are exactly one continuous recording of the run (no frame lost or twice).
  2. A file at the size limit (lowered by a test hook) rolls to the next free name; a name
     already taken is left alone; joined, again one recording.
  3. A disk that fills (a small tmpfs; root only): disk_full, then disk_space_back once there
     is room, and the file is valid.

usage: live_record_test.py VORA_LIVE WORK_DIR VORA_PROCESS RENDER_TEST_SIGNAL
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import wave

LIVE, WORK, PROCESS, RENDER = sys.argv[1:5]
ENV = dict(os.environ, VORA_WAVE_BACKENDS="virtual")
failures = []


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    if not condition:
        failures.append(text)


class Live:
    def __init__(self, *args, env=ENV):
        # The virtual devices are used only when named.
        self.process = subprocess.Popen([LIVE, "--in", "Virtual Test Signal", "--out", "Virtual Null Output",
                                         "--json", "--status", "1", *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env, text=True)
        self.events = []
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.events.append(json.loads(line))
                self.lock.notify_all()

    def wait_for(self, kind, seconds):
        end = time.monotonic() + seconds
        with self.lock:
            while not any(e["type"] == kind for e in self.events):
                left = end - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    return False
                self.lock.wait(min(left, 0.2))
            return True

    def of(self, kind):
        with self.lock:
            return [e for e in self.events if e["type"] == kind]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None


def frames_of(path):
    with wave.open(path) as w:
        return w.readframes(w.getnframes())


def is_one_recording(joined, what):
    """The joined audio is vora-process of the virtual capture from its first frame (or
    after a few silent blocks made before the stream started)."""
    frames = len(joined) // 4
    for silent in range(4):
        start = silent * 1024
        source, processed = os.path.join(WORK, "source.wav"), os.path.join(WORK, "processed.wav")
        subprocess.run([RENDER, source, str(start), str(frames), "44100"], check=True)
        subprocess.run([PROCESS, "--raw", "--quiet", source, processed], check=True)
        with wave.open(processed) as w:
            w.setpos(start)
            if w.readframes(frames) == joined:
                check(True, "%s: joined, %d frames, bit-exact one continuous recording" % (what, frames))
                return
    check(False, "%s: the joined files are not one continuous recording (%d frames)" % (what, frames))


def ordered_files(live, first):
    """The files in the order recorded: the first, then each roll's next."""
    return [first] + [e["next"] for e in live.of("recording_rolled")]


def run_split():
    pattern = os.path.join(WORK, "split", "air-%Y%m%d-%H%M%S.wav")
    os.makedirs(os.path.dirname(pattern))
    live = Live("--record", pattern, "--record-split", "5")
    check(live.wait_for("on_air", 20), "on air")
    time.sleep(60)
    check(live.stop() == 0, "SIGTERM: exit status 0")
    first = live.of("on_air")[0]["recording"]
    files = ordered_files(live, first)
    on_disk = sorted(glob.glob(os.path.join(WORK, "split", "*.wav")))
    check(sorted(files) == on_disk and 12 <= len(files) <= 14,
          "a file per 5 s: %d files, all of them named by the events" % len(files))
    lengths = [len(frames_of(f)) // 4 / 44100 for f in files]
    middle = lengths[1:-1]
    # The cut follows the clock's multiple within a check's wake-up (a busy machine: later).
    check(middle and all(abs(s - 5.0) < 0.5 for s in middle),
          "the files between the first and the last hold 5 s each: %s" % ["%.2f" % s for s in middle])
    check(all(e["reason"] == "split" for e in live.of("recording_rolled")), "every roll says why: split")
    is_one_recording(b"".join(frames_of(f) for f in files), "--record-split 5 over 60 s")


def run_limit():
    os.makedirs(os.path.join(WORK, "limit"))
    first = os.path.join(WORK, "limit", "long.wav")
    taken = os.path.join(WORK, "limit", "long-1.wav")
    with open(taken, "wb") as f:
        f.write(b"someone else's file")
    env = dict(ENV, VORA_LIVE_RECORD_LIMIT_BYTES=str(700000))  # about 4 s a file
    live = Live("--record", first, env=env)
    check(live.wait_for("on_air", 20), "on air")
    time.sleep(11)
    check(live.stop() == 0, "SIGTERM: exit status 0")
    files = ordered_files(live, first)
    check(files[1:] == [os.path.join(WORK, "limit", "long-%d.wav" % k) for k in range(2, len(files) + 1)] and
          len(files) >= 3, "at the size limit the next free names: %s" % [os.path.basename(f) for f in files])
    check(all(e["reason"] == "size limit" for e in live.of("recording_rolled")), "every roll says why: size limit")
    with open(taken, "rb") as f:
        check(f.read() == b"someone else's file", "a name already taken is left alone")
    is_one_recording(b"".join(frames_of(f) for f in files), "rolled at the size limit")


def run_disk_full():
    disk = os.path.join(WORK, "disk")
    os.makedirs(disk)
    if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "vora-test", disk],
                                           capture_output=True).returncode != 0:
        print("SKIPPED: the disk-full case needs root to mount a small tmpfs")
        return
    try:
        filler = os.path.join(disk, "filler")
        with open(filler, "wb") as f:
            f.write(b"\0" * (2 * 1024 * 1024 - 700 * 1024))  # room for about 4 s
        recording = os.path.join(disk, "air.wav")
        live = Live("--record", recording)
        check(live.wait_for("disk_full", 20), "the disk fills: a disk_full event")
        time.sleep(1)
        os.unlink(filler)
        check(live.wait_for("disk_space_back", 10), "room again: a disk_space_back event")
        time.sleep(2)
        check(live.stop() == 0, "SIGTERM: exit status 0")
        full, back = live.of("disk_full")[0], live.of("disk_space_back")[0]
        with wave.open(recording) as w:
            seconds = w.getnframes() / 44100
        check(seconds > back["seconds"] >= full["seconds"] > 2,
              "the recording went on after the room came back: full at %.1f s, on again at %.1f s, %.1f s in all" %
              (full["seconds"], back["seconds"], seconds))
    finally:
        subprocess.run(["umount", "-l", disk])


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    run_limit()
    run_disk_full()
    run_split()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("PASS")
    return 0


sys.exit(main())
