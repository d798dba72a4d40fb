#!/usr/bin/env python3
"""vora-live on the virtual devices: JSON status lines, SIGHUP with a changed and with a
bad settings file, SIGTERM ending with a valid recording, and the refusals at start.

usage: live_virtual_test.py VORA_LIVE WORK_DIR VORA_PROCESS RENDER_TEST_SIGNAL
"""
import array
import json
import math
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
# The virtual devices are used only when named.
VIRTUAL = ["--in", "Virtual Test Signal", "--out", "Virtual Null Output"]
failures = []


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    if not condition:
        failures.append(text)


class Live:
    """vora-live in the background; its JSON lines and its standard error gathered."""

    def __init__(self, *args):
        self.process = subprocess.Popen([LIVE, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=ENV, text=True)
        self.lines, self.errors, self.events = [], [], []
        self.bad_lines = []
        self.lock = threading.Condition()
        self.readers = [threading.Thread(target=self._read, args=(self.process.stdout, True), daemon=True),
                        threading.Thread(target=self._read, args=(self.process.stderr, False), daemon=True)]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, status):
        for line in stream:
            with self.lock:
                if status:
                    try:
                        item = json.loads(line)
                    except ValueError:
                        self.bad_lines.append(line)
                        item = {}
                    if item.get("type") == "status":
                        self.lines.append(item)
                    elif "type" in item and "text" in item:
                        # An event: its text as it reads without --json.
                        self.events.append(item)
                        self.errors.append(item["text"])
                    else:
                        self.bad_lines.append(line)
                else:
                    self.errors.append(line.rstrip("\n"))
                self.lock.notify_all()

    def wait_for(self, condition, seconds=20):
        end = time.monotonic() + seconds
        with self.lock:
            while not condition():
                left = end - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    return condition()
                self.lock.wait(min(left, 0.2))
            return True

    def wait_lines(self, count):
        return self.wait_for(lambda: len(self.lines) >= count)

    def wait_error(self, text):
        return self.wait_for(lambda: any(text in e for e in self.errors))

    def stop(self, sig=signal.SIGTERM):
        """The exit status (None when it had to be killed), once the readers took every line."""
        self.process.send_signal(sig)
        try:
            status = self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = None
        # The pipes reach end of file once the process is gone; the last lines may still be
        # on their way into self.lines and self.errors until the readers end.
        for reader in self.readers:
            reader.join(10)
        return status


def out_peak(lines):
    """The loudest output channel over these status lines, in dBFS."""
    peaks = [p for line in lines for p in line["out_peak_dbfs"] if p is not None]
    return max(peaks) if peaks else None


def write_settings(path, output_db):
    with open(path, "w") as f:
        f.write("[CONTROLS]\nOutput Level Control=%d\n" % output_db)


def run_reload_and_record():
    settings = os.path.join(WORK, "live.set")
    recording = os.path.join(WORK, "live.wav")
    write_settings(settings, 0)
    live = Live(*VIRTUAL, "--settings", settings, "--record", recording, "--status", "0.5", "--json")
    check(live.wait_lines(4), "four JSON status lines within 20 s")
    keys = {"time", "on_air", "blocks", "in_peak_dbfs", "out_peak_dbfs", "agc_gr_db", "band_gr_db", "gate_pct",
            "limiter_gr_db", "queue", "latency_ms", "pads", "drops", "cpu_pct", "outages", "xruns", "short_term_lufs"}
    first = live.lines[0] if live.lines else {}
    check(keys <= set(first), "a status line holds every figure: %s" % sorted(keys - set(first)))
    # What a block waits in the queue (15 blocks, less what of the oldest has played), the
    # one being captured and the chain's 1151 frames: about 386 ms, the level anywhere in its
    # window (+-4 blocks), held within a block (23.2 ms); the virtual devices buffer nothing
    # beyond the slots.
    latencies = [line["latency_ms"] for line in live.lines]
    check(all(300 < v < 495 for v in latencies) and max(latencies) - min(latencies) <= 23.5,
          "latency near 398 ms and steady within a block: %s" % latencies)
    check(all(line["on_air"] and line["outages"] == 0 for line in live.lines), "on air, no outage")
    check(not live.bad_lines, "every line on standard output is JSON: %r" % live.bad_lines[:2])
    # The chain settles within the first second: the levels are compared after it.
    live.wait_lines(6)
    before = out_peak(live.lines[3:6])

    # A quieter output level from the next block on.
    write_settings(settings, -12)
    seen = len(live.lines)
    live.process.send_signal(signal.SIGHUP)
    check(live.wait_error("settings reloaded"), "SIGHUP: the settings are reloaded")
    live.wait_lines(seen + 4)
    after = out_peak(live.lines[seen + 1:seen + 4])
    check(before is not None and after is not None and 9.0 < before - after < 15.0,
          "Output Level -12 dB lowers the output peak by about 12 dB (%s -> %s dBFS)" % (before, after))

    # Settings that cannot be read are refused; the running ones stay.
    with open(settings, "wb") as f:
        f.write(b"[CONTROLS]\x00\x01garbage")
    seen = len(live.lines)
    live.process.send_signal(signal.SIGHUP)
    check(live.wait_error("running settings are kept"), "SIGHUP with a bad file: reported, running settings kept")
    live.wait_lines(seen + 4)
    kept = out_peak(live.lines[seen + 1:seen + 4])
    check(kept is not None and abs(kept - after) < 2.0, "the output level stays (%s dBFS)" % kept)
    check(live.process.poll() is None, "still running after the bad reload")

    status = live.stop()
    check(status == 0, "SIGTERM ends with exit status 0 (%s)" % status)
    check(any("recording closed at" in e for e in live.errors), "the recording is closed")
    types = [e["type"] for e in live.events]
    wanted = ["started", "on_air", "reload_done", "reload_refused", "stopping", "recording_closed"]
    check(all(t in types for t in wanted), "with --json every event is a typed JSON line: %s" % types)
    refused = [e for e in live.events if e["type"] == "reload_refused"]
    check(refused and refused[0].get("reason") == "is not a text file", "a refusal holds its reason: %s" % refused[:1])
    check(not live.process.stderr or not [e for e in live.errors if e not in [v["text"] for v in live.events]],
          "nothing but the JSON stream")
    check(live.lines[-1]["blocks"] > 0 if live.lines else False, "blocks were processed")

    with wave.open(recording) as w:
        frames = w.getnframes()
        check((w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, 44100),
              "Python's wave reads 16-bit stereo at 44100 Hz")
        check(frames % 1024 == 0 and frames > 44100 * 3, "whole blocks, more than 3 s (%d frames)" % frames)
        audio = w.readframes(frames)
    check(len(audio) == frames * 4, "the data is all there")
    samples = array.array("h", audio)
    early = max(abs(v) for v in samples[2 * 44100:4 * 44100])  # the second second, at 0 dB
    late = max(abs(v) for v in samples[-2 * 44100:])            # the last, at -12 dB
    ratio = 20 * math.log10(max(late, 1) / max(early, 1))
    check(-15.0 < ratio < -9.0, "the recording follows the reload: %.1f dB from its start to its end" % ratio)
    if shutil.which("soxi"):
        soxi = subprocess.run(["soxi", "-s", recording], capture_output=True, text=True)
        check(soxi.returncode == 0 and int(soxi.stdout) == frames, "sox reads the same length")


def run_text_status():
    """Without --json: readable status lines under 120 characters, no figures before the
    first block and no reading left over from before the start (the chain's meters begin
    at zero gain, which read as 99 dB of reduction)."""
    live = Live(*VIRTUAL, "--status", "0.1")
    check(live.wait_for(lambda: sum("queue" in e for e in live.errors) >= 5), "five text status lines")
    live.stop(signal.SIGINT)
    status = [e for e in live.errors if "vora-live:" not in e]
    check(status and all(len(e) < 120 for e in live.errors), "every line under 120 characters: %s" %
          [e for e in live.errors if len(e) >= 120][:1])
    check(not any("99.0" in e for e in status), "no 99 dB reduction before the chain ran: %s" %
          [e for e in status if "99.0" in e][:1])
    check(all("dB" in e or "no audio" in e or "blocks" in e for e in status), "units on every status line: %s" %
          [e for e in status if not ("dB" in e or "no audio" in e or "blocks" in e)][:2])


def run_stalled_reader():
    """A --json reader that stops reading (a FIFO nobody reads) holds up neither the audio
    nor the signals: SIGHUP and SIGTERM are handled, the exit comes within 2 s."""
    import fcntl
    fifo = os.path.join(WORK, "events.fifo")
    recording = os.path.join(WORK, "stalled.wav")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    writer = os.open(fifo, os.O_WRONLY)
    fcntl.fcntl(writer, 1031, 4096)  # F_SETPIPE_SZ: full after a dozen lines
    started = time.monotonic()
    process = subprocess.Popen([LIVE, *VIRTUAL, "--json", "--status", "0.1", "--record", recording], stdout=writer,
                               stderr=subprocess.DEVNULL, env=ENV)
    os.close(writer)
    time.sleep(3)  # the pipe filled long ago
    process.send_signal(signal.SIGHUP)
    time.sleep(0.5)
    stop = time.monotonic()
    process.send_signal(signal.SIGTERM)
    try:
        status = process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        status = None
    took = time.monotonic() - stop
    on_air = stop - started
    os.close(reader)
    check(status == 0 and took < 2.0, "stalled reader: SIGTERM -> exit %s in %.2f s" % (status, took))
    with wave.open(recording) as w:
        seconds = w.getnframes() / 44100
    check(on_air - 1.5 < seconds <= on_air + 0.5, "the audio went on meanwhile: %.1f s recorded in %.1f s" %
          (seconds, on_air))


def run_refusals():
    cases = [
        ([], 1, "no sound server or sound device found: the default capture and output are virtual test devices"),
        (["--in", "Virtual Test Signal"], 1, "the default output is a virtual test device"),
        (["--queue", "0"], 2, "--queue takes 1 to 24 blocks"),
        (["--out", "No Such Device"], 1, "no output device No Such Device"),
        (["--in", "7"], 1, "no capture device 7"),
        (["--settings", os.path.join(WORK, "missing.set")], 1, "no such file"),
        (["--settings", os.path.join(WORK, "empty.set")], 1, "the file is empty"),
        (["--record", os.path.join(WORK, "no-dir", "x.wav")], 1, "does not exist"),
        (["--record", WORK], 1, "not a regular file"),
        (["--rate", "22050"], 2, "44100 or 48000"),
        (["--status", "0"], 2, "--status takes seconds"),
        (["--bogus"], 2, "unknown option --bogus"),
        (["--silence-db", "5"], 2, "--silence-db takes dBFS"),
        (["--ceiling", "1"], 2, "--ceiling takes a true peak"),
        (["--record-split", "60"], 2, "--record-split needs --record"),
        (["--record", os.path.join(WORK, "%Y", "x.wav")], 1, "only in the file name"),
        (["--silence-after", "0"], 2, "--silence-after takes seconds"),
        (["--on-alarm", "no-such-program --flag"], 1, "not an executable file"),
        (["--on-alarm", WORK], 1, "not an executable file"),
    ]
    for args, status, text in cases:
        done = subprocess.run([LIVE, *args], capture_output=True, text=True, env=ENV, timeout=30)
        check(done.returncode == status and text in done.stderr,
              "%s: exit %d with \"%s\" (got %d: %s)" % (" ".join(args), status, text, done.returncode,
                                                       done.stderr.strip().splitlines()[:2]))
    listed = subprocess.run([LIVE, "--list-devices"], capture_output=True, text=True, env=ENV, timeout=30)
    check(listed.returncode == 0 and "0  Virtual Test Signal" in listed.stdout and "0  Virtual Null Output" in
          listed.stdout, "--list-devices names the virtual devices")
    by_name = Live("--in", "Virtual Test Signal", "--out", "0", "--status", "0.5", "--queue", "4")
    check(by_name.wait_error("on air: capture 0"), "devices by name and by number")
    check(by_name.wait_error("on air: in "), "without --json the status line goes to standard error")
    # The level settles within 1.5 s: then 5 blocks and the chain's delay, about 142 ms.
    short = lambda: [e for e in by_name.errors if "   queue " in e]
    by_name.wait_for(lambda: len(short()) >= 6)
    settled = short()[4:]
    check(len(settled) >= 2 and all("latency 1" in e and "pads 0," in e and "drops 0," in e for e in settled),
          "--queue 4: 100..199 ms, no correction once settled: %s" % settled)
    check(by_name.stop(signal.SIGINT) == 0, "SIGINT ends with exit status 0")
    check(not os.path.exists(os.path.join(WORK, "no-dir")), "nothing made for a refused recording")
    waiting = Live("--out", "Studio Link", "--wait", "--record", os.path.join(WORK, "waiting.wav"))
    check(waiting.wait_error("waiting for the devices"), "--wait: a missing device is waited for")
    check(waiting.stop() == 0, "SIGTERM while waiting ends with exit status 0")
    check(not os.path.exists(os.path.join(WORK, "waiting.wav")), "no recording made while no device opened")
    # A file of another rate is not recorded over.
    other = os.path.join(WORK, "other.wav")
    with wave.open(other, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"\x01\x00" * 4000)
    with open(other, "rb") as f:
        original = f.read()
    done = subprocess.run([LIVE, *VIRTUAL, "--record", other], capture_output=True, text=True, env=ENV, timeout=30)
    check(done.returncode == 1 and "cannot record into this file" in done.stderr and "Sample Rate" in done.stderr,
          "a 48000 Hz file at 44100 Hz: exit 1 with the file module's reason (%s)" % done.stderr.strip())
    with open(other, "rb") as f:
        check(f.read() == original, "the file is left as it was")


def check_bit_exact(recording, settings=None, what="", extra=(), tail=0):
    """The virtual capture is deterministic: the recording is vora-process of the same input
    (but for its last tail frames, where an offline run knows the end of the input)."""
    extra = (["--settings", settings] if settings else []) + list(extra)
    with wave.open(recording) as w:
        frames = w.getnframes()
        recorded = w.readframes(frames)
    # Blocks the engine made before the stream started saw silence and took capture frames
    # along; normally none.
    for silent in range(4):
        start = silent * 1024
        source, processed = os.path.join(WORK, "source.wav"), os.path.join(WORK, "processed.wav")
        subprocess.run([RENDER, source, str(start), str(frames), "44100"], check=True)
        subprocess.run([PROCESS, "--raw", "--quiet", *extra, source, processed], check=True)
        with wave.open(processed) as w:
            w.setpos(start)
            if w.readframes(frames)[:4 * (frames - tail)] == recorded[:4 * (frames - tail)]:
                check(True, "%sthe recording (%d frames) is bit-exact to vora-process of the same capture "
                            "(%d silent blocks first)" % (what, frames, silent))
                return
    check(False, "%sthe recording is not vora-process of the virtual capture" % what)


def run_bit_exact():
    recording = os.path.join(WORK, "exact.wav")
    live = Live(*VIRTUAL, "--record", recording, "--status", "0.5", "--json")
    check(live.wait_lines(5), "a short recording run")
    check(live.stop() == 0, "stopped")
    check_bit_exact(recording)


def run_ceiling():
    """--ceiling with vora-process's limiter: the recording is vora-process --ceiling of the
    same capture, the delay is told, and no frame of the output is above the ceiling."""
    recording = os.path.join(WORK, "ceiling.wav")
    live = Live(*VIRTUAL, "--ceiling", "-1", "--record", recording, "--status", "0.5", "--json")
    check(live.wait_lines(6), "a short run with the ceiling")
    check(live.stop() == 0, "stopped")
    on_air = [e for e in live.events if e["type"] == "on_air"]
    check(on_air and on_air[0].get("ceiling_dbtp") == -1.0 and abs(on_air[0].get("ceiling_delay_ms", 0) - 2.18) < 0.01,
          "on air with the ceiling and its delay: %s" % (on_air[0] if on_air else None))
    overs = [line["true_peak_overs"] for line in live.lines]
    peaks = [p for line in live.lines for p in line["out_peak_dbfs"] if p is not None]
    check(overs and overs[-1] == 0 and peaks and max(peaks) <= -1.0, "no true-peak over, output peaks up to %.1f dBFS"
          % max(peaks or [0]))
    check_bit_exact(recording, None, "with --ceiling -1: ", ["--ceiling", "-1"], tail=2048)


def run_bad_reloads():
    """Files that are not whole settings are refused, each with its reason, and the sound
    does not change: the recording over all of them is vora-process with the first file."""
    settings, running = os.path.join(WORK, "bad.set"), os.path.join(WORK, "running.set")
    write_settings(settings, -12)
    shutil.copy(settings, running)
    recording = os.path.join(WORK, "bad-reloads.wav")
    live = Live(*VIRTUAL, "--settings", settings, "--record", recording, "--status", "0.5", "--json")
    check(live.wait_lines(2), "on air with -12 dB output")
    bad_files = [
        (b"", "empty"),
        (b"\n  \n", "empty"),
        (b"[CONTROLS]\nOutput Level Control=-1", "middle of a line"),  # an editor half-way
        (b"Output Level Control=0\nsome notes\n", "not a settings file"),
        (b"[NOTES]\nOutput Level Control=0\n", "not a settings file"),
        (b"[CONTROLS]\nOutput Level\x00\x01\n", "not a text file"),
    ]
    for content, reason in bad_files:
        with open(settings, "wb") as f:
            f.write(content)
        said = len(live.errors)
        live.process.send_signal(signal.SIGHUP)
        check(live.wait_for(lambda: any("running settings are kept" in e and reason in e for e in live.errors[said:])),
              "SIGHUP with %r: refused (%s), running settings kept" % (content[:24], reason))
    check(not any("settings reloaded" in e for e in live.errors), "no reload reported")
    check(live.stop() == 0, "stopped")
    check_bit_exact(recording, running, "after six refused reloads: ")


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    open(os.path.join(WORK, "empty.set"), "w").close()
    run_refusals()
    run_text_status()
    run_stalled_reader()
    run_reload_and_record()
    run_bit_exact()
    run_bad_reloads()
    run_ceiling()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("PASS")
    return 0


sys.exit(main())
