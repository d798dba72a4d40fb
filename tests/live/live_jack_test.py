#!/usr/bin/env python3
"""vora-live as a client of a private JACK server (jackd, dummy driver, its own name).

 1. A test client plays the test programme (then a click) into VORA's inputs and records
    VORA's outputs: after the start, the recording is vora-process --raw of what VORA captured
    (silence, then the programme), bit for bit, over the whole programme: no break. The
    status lines count no xrun; the click gives the latency client to client.
 2. (--kill) jackd is killed while vora-live records: the device-lost message, a valid
    recording; jackd started again: vora-live back on air by itself, timed from the server's
    start.

usage: live_jack_test.py VORA_LIVE VORA_PROCESS RENDER_TEST_SIGNAL JACK_TEST_CLIENT
                         [--period N] [--seconds S] [--kill] [--keep DIR]
Exit 77 (skipped) without jackd.
"""
import argparse
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import wave

RATE = 44100            # --rate
CLICK_AFTER_SECONDS = 2  # silence between the programme and the click
CLICK_FRAMES = 44        # 1 ms at half scale
failures = []


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text, flush=True)
    if not condition:
        failures.append(text)
    return condition


def end_with_parent():
    """In the child: SIGTERM when the test goes (a timeout), so that the server ends cleanly."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Process:
    """A program in the background with its output lines gathered."""

    def __init__(self, args, env, stdin=False, name=""):
        self.name = name
        self.p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True,
                                  stdin=subprocess.PIPE if stdin else subprocess.DEVNULL, bufsize=1,
                                  preexec_fn=end_with_parent)
        self.out, self.err = [], []
        self.cv = threading.Condition()
        for stream, into in ((self.p.stdout, self.out), (self.p.stderr, self.err)):
            threading.Thread(target=self._read, args=(stream, into), daemon=True).start()

    def _read(self, stream, into):
        for line in stream:
            with self.cv:
                into.append(line.rstrip("\n"))
                self.cv.notify_all()

    def wait_for(self, text, seconds, stream="err", after=0):
        end = time.monotonic() + seconds
        lines = self.err if stream == "err" else self.out
        with self.cv:
            while True:
                for line in lines[after:]:
                    if text in line:
                        return line
                left = end - time.monotonic()
                if left <= 0 or (self.p.poll() is not None and not any(text in l for l in lines[after:])):
                    return None
                self.cv.wait(min(left, 0.1))

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def finish(self):
        """The test client: told to stop, it leaves the server as a client should."""
        if self.p.poll() is None:
            try:
                self.send("stop")
            except BrokenPipeError:
                pass
        return self.stop(seconds=10)

    def stop(self, sig=signal.SIGTERM, seconds=20):
        if self.p.poll() is None:
            self.p.send_signal(sig)
        try:
            return self.p.wait(seconds)
        except subprocess.TimeoutExpired:
            self.p.kill()
            return self.p.wait()


class Server:
    """jackd with the dummy driver under a name of its own. A server killed hard keeps its
    entry in the shared registry of servers (at most 8), which only a server of the same name
    takes again: one killed is always started again and ended with SIGTERM."""

    def __init__(self, env, period, log, sync):
        self.env, self.period, self.log, self.sync = env, period, log, sync
        self.p = None

    def start(self):
        sync = ["-S"] if self.sync else []
        self.p = subprocess.Popen(["jackd", "-n", self.env["JACK_DEFAULT_SERVER"], "--no-realtime", *sync, "-d", "dummy",
                                   "-r", str(RATE), "-p", str(self.period)],
                                  stdout=open(self.log, "a"), stderr=subprocess.STDOUT, env=self.env,
                                  preexec_fn=end_with_parent)
        for _ in range(100):
            if subprocess.run(["jack_lsp"], env=self.env, capture_output=True).returncode == 0:
                return True
            time.sleep(0.05)
        return False

    def kill(self):
        """Killed as by a crash."""
        if self.p and self.p.poll() is None:
            self.p.kill()
            self.p.wait()

    def stop(self):
        if self.p and self.p.poll() is None:
            self.p.terminate()
            try:
                self.p.wait(10)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()


def read_raw(path):
    with open(path, "rb") as f:
        return f.read()


def wave_frames(path):
    with wave.open(path) as w:
        return w.getnframes(), w.readframes(w.getnframes())


def write_wave(path, data):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


def programme(args, work, seconds):
    source = os.path.join(work, "source.wav")
    subprocess.run([args.render, source, "0", str(seconds * RATE), str(RATE)], check=True)
    _, data = wave_frames(source)
    click = (16384).to_bytes(2, "little", signed=True) * 2 * CLICK_FRAMES
    return data + bytes(4 * CLICK_AFTER_SECONDS * RATE) + click + bytes(4 * RATE)


def describe_break(recording, chain, offset, at, last, period):
    """What a difference is: silence or not, how many periods differ after it, and whether the
    recording follows the chain again shifted (frames lost when positive, repeated when negative)."""
    def frames(data, a, b):
        return data[4 * a:4 * b]
    bad, total, j = 0, 0, at - at % period
    while j < last:
        end = min(j + period, last)
        bad += frames(recording, j, end) != frames(chain, j - offset, end - offset)
        total += 1
        j = end
    silent = frames(recording, at, at + period) == bytes(4 * period)
    print("  %d of %d periods from there differ; the recording's period there is %s"
          % (bad, total, "silence" if silent else "not silence"))
    probe, length = at + 4 * period, 4800
    for shift in sorted(range(-16 * period, 16 * period + 1), key=abs):
        if probe + length > last or probe - offset + shift < 0:
            continue
        if frames(recording, probe, probe + length) == frames(chain, probe - offset + shift, probe - offset + shift + length):
            print("  after it the recording follows the chain shifted by %d frames" % shift)
            return
    print("  after it the recording follows the chain at no shift within 16 periods")


def find_alignment(args, work, recording, prog, start, connected, period):
    """The silence L VORA captured before the programme, and where its chain output sits in the
    recording: tries every whole period between the connection and half a second later."""
    probe_at = start + 2 * RATE  # well after the start, inside the programme
    probe = recording[4 * probe_at:4 * (probe_at + 512)]
    first = max(0, connected - period) // period * period
    for s in range(first, min(start, connected + RATE // 2) + 1, period):
        silence = start - s
        data = bytes(4 * silence) + prog + bytes(4 * 4 * RATE)
        source, processed = os.path.join(work, "candidate.wav"), os.path.join(work, "chain.wav")
        write_wave(source, data)
        subprocess.run([args.process, "--raw", "--quiet", source, processed], check=True)
        _, chain = wave_frames(processed)
        at = chain.find(probe)
        while at >= 0 and at % 4:
            at = chain.find(probe, at + 1)
        if at >= 0:
            return s, chain, probe_at - at // 4
    return None, None, None


def cpu_share(pid, seconds):
    """User + system time of all the process's threads over the span, as a share of one core."""
    tick = os.sysconf("SC_CLK_TCK")

    def ticks():
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    a, t0 = ticks(), time.monotonic()
    time.sleep(seconds)
    b, t1 = ticks(), time.monotonic()
    return 100.0 * (b - a) / tick / (t1 - t0), t1 - t0


def run_refusals(args, env):
    """The server's rate is the rate: another one is refused with a message naming it."""
    done = subprocess.run([args.live, "--rate", "48000", "--in", "JACK: unconnected ports", "--out",
                           "JACK: unconnected ports"], env=env, capture_output=True, text=True, timeout=30)
    check(done.returncode != 0 and "runs at 44100 Hz" in done.stderr,
          "--rate 48000 on a 44100 Hz server: refused, naming the server's rate: " + done.stderr.strip()[-160:])


def connections(env):
    return subprocess.run(["jack_lsp", "-c"], env=env, capture_output=True, text=True).stdout


def connected(listing, a, b):
    """Whether port a lists b among its connections in jack_lsp -c output."""
    current = None
    for line in listing.splitlines():
        if not line.startswith(" "):
            current = line.strip()
        elif current == a and line.strip() == b:
            return True
    return False


def run_exact(args, env, work, server):
    seconds = args.seconds
    prog = programme(args, work, seconds)
    prog_frames = len(prog) // 4
    raw = os.path.join(work, "programme.raw")
    with open(raw, "wb") as f:
        f.write(prog)
    recorded = os.path.join(work, "recorded.raw")
    client = Process([args.client, "vora_tester", raw, recorded, str(seconds + 40)], env, stdin=True)
    if not check(client.wait_for("ready", 10, "out"), "the test client runs on the server"):
        print("--- the test client's output:\n" + "\n".join(client.out[-20:] + client.err[-20:]))
        client.finish()
        return
    # Measured, it reports as it would on a station (every 10 s); tested, every second.
    status = "10" if args.cpu else "1"
    queue = ["--queue", str(args.queue)] if args.queue else []
    live = Process([args.live, "--in", "JACK: vora_tester", "--out", "JACK: vora_tester", "--rate", str(RATE),
                    "--status", status, "--json", *queue], env, name="vora-live")
    # With --json the events come on standard output too.
    if not check(live.wait_for('"type":"on_air"', 15, "out"), "vora-live goes on air on the JACK devices"):
        print("\n".join(live.err + live.out))
        client.finish()
        return
    listed = subprocess.run([args.live, "--list-devices"], env=env, capture_output=True, text=True, timeout=30).stdout
    wanted = ["JACK: vora_tester", "JACK: unconnected ports"]
    if server:
        wanted += ["JACK: system capture", "JACK: system playback"]
    check(all(n in listed for n in wanted), "--list-devices lists the JACK devices:\n" + listed)
    # The engine settles its queue once in its first seconds (a short queue: by one correction).
    time.sleep(3.0)
    settled = len(live.out)
    client.send("start")
    cpu = None
    if args.cpu:
        time.sleep(2.0)
        cpu = cpu_share(live.p.pid, args.cpu)
        time.sleep(max(0.0, prog_frames / RATE - 2.0 - args.cpu) + 2.0)
    else:
        time.sleep(prog_frames / RATE + 2.0)
    client.send("stop")
    done = client.wait_for("recorded", 20, "out")
    client.p.wait(20)
    lines = [json.loads(l) for l in live.out[settled:] if l.startswith("{")]
    lines = [l for l in lines if l.get("type", "status") == "status"]
    check(live.stop() == 0, "vora-live stopped with exit status 0")
    if not check(done is not None, "the test client wrote its recording"):
        print("--- the test client's output:\n" + "\n".join(client.out[-20:] + client.err[-20:]))
        return
    events = {l.split()[0]: l.split()[1:] for l in client.out}
    start, connected = int(events["programme"][0]), int(events["connected"][0])
    recording = read_raw(recorded)
    s, chain, offset = find_alignment(args, work, recording, prog, start, connected, args.period)
    if not check(s is not None, "the recording holds the chain's output of the captured programme"):
        return
    # The whole programme and the click, bit for bit, from the first processed frame of it on.
    first = start + 1024
    last = start + prog_frames
    same = recording[4 * first:4 * last] == chain[4 * (first - offset):4 * (last - offset)]
    check(same, "the recording is bit-exact to vora-process --raw of the capture over %.1f s (period %d)"
          % ((last - first) / RATE, args.period))
    if not same:
        for i in range(first, last):
            if recording[4 * i:4 * i + 4] != chain[4 * (i - offset):4 * (i - offset) + 4]:
                print("first difference at recording frame %d (%.3f s after the programme's start)"
                      % (i, (i - start) / RATE))
                describe_break(recording, chain, offset, i, last, args.period)
                break
    on_air = [l for l in lines if l.get("on_air")]
    # A server without real-time scheduling on a busy machine may miss a period now and then;
    # every client is told. VORA adds none of its own (no ring ran over or dry).
    server_xruns = int(events["recorded"][2])
    live_xruns = on_air[-1].get("xruns", -1) if on_air else -1
    check(0 <= live_xruns <= server_xruns, "vora-live's status counts no xrun beyond the server's (%d, server %d)"
          % (live_xruns, server_xruns))
    print("figure: server xruns during the run: %d" % server_xruns)
    if on_air and on_air[-1].get("latency_ms") is not None:
        print("figure: latency in vora-live's status: %s ms" % on_air[-1]["latency_ms"])
    if args.cpu:
        print("figure: vora-live CPU %.2f %% of one core (user + system, all threads, %.1f s, period %d)"
              % (cpu[0], cpu[1], args.period))
    if not check(on_air and all(l.get("pads") == 0 and l.get("drops") == 0 for l in on_air[1:]),
                 "the drift rule never acts while the programme plays: no pads or drops"):
        print("pads/drops/queue per status line:", [(l.get("pads"), l.get("drops"), l.get("queue")) for l in on_air])
    # The click: where it was played and where its processed onset is heard.
    click_at = start + prog_frames - RATE - CLICK_FRAMES
    heard = None
    for i in range(click_at, len(recording) // 4):
        left = int.from_bytes(recording[4 * i:4 * i + 2], "little", signed=True)
        if abs(left) > 2000:
            heard = i
            break
    if check(heard is not None, "the click comes through VORA"):
        print("figure: latency client to client %.1f ms (%d frames) at period %d%s; chain input captured "
              "%d frames after the connection" % ((heard - click_at) * 1000.0 / RATE, heard - click_at, args.period,
                                                  ", queue %d" % args.queue if args.queue else "", s - connected))


def run_kill(args, env, work, server):
    seconds = 30
    prog = programme(args, work, seconds)
    raw = os.path.join(work, "programme.raw")
    with open(raw, "wb") as f:
        f.write(prog)
    client = Process([args.client, "vora_tester", raw, os.path.join(work, "kill.raw"), "120"], env, stdin=True)
    if not check(client.wait_for("ready", 10, "out"), "the test client runs"):
        print("--- the test client's output:\n" + "\n".join(client.out[-20:] + client.err[-20:]))
    record = os.path.join(work, "live.wav")
    settings = os.path.join(work, "live.set")
    with open(settings, "w") as f:
        f.write("[CONTROLS]\nOutput Level Control=0\n")
    live = Process([args.live, "--in", "JACK: vora_tester", "--out", "JACK: vora_tester", "--record", record,
                    "--settings", settings, "--status", "1"], env)
    if not check(live.wait_for("on air: capture", 15), "vora-live on air, recording"):
        client.finish()
        return
    client.send("start")
    # Connections the user makes in a patchbay survive a settings reload.
    for a, b in (("system:capture_1", "VORA:in_1"), ("VORA:out_2", "system:playback_2")):
        subprocess.run(["jack_connect", a, b], env=env, check=False)
    live.p.send_signal(signal.SIGHUP)
    check(live.wait_for("settings reloaded", 10), "SIGHUP reloads the settings")
    listing = connections(env)
    check(connected(listing, "VORA:in_1", "system:capture_1") and connected(listing, "VORA:out_2", "system:playback_2")
          and connected(listing, "VORA:in_1", "vora_tester:out_1") and connected(listing, "VORA:out_1", "vora_tester:in_1"),
          "the user's connections and VORA's own are there after the reload")
    time.sleep(4)
    server.kill()
    check(live.wait_for("Device Lost", 10), "jackd killed: the device-lost message")
    check(live.wait_for("recording closed", 10), "the recording is closed while the server is away")
    frames, _ = wave_frames(record)
    check(frames > 3 * RATE, "a valid recording with the audio up to the loss (%.1f s)" % (frames / RATE))
    client.stop(signal.SIGKILL)
    time.sleep(1.5)
    mark = len(live.err)
    check(server.start(), "jackd started again")
    up = time.monotonic()
    client = Process([args.client, "vora_tester", raw, os.path.join(work, "kill2.raw"), "120"], env, stdin=True)
    client.wait_for("ready", 10, "out")
    back = live.wait_for("back on air", 15, after=mark)
    took = time.monotonic() - up
    check(back is not None and took <= 3.0, "back on air by itself %.1f s after jackd started" % took)
    time.sleep(2)
    check(live.stop() == 0, "vora-live stopped")
    client.finish()
    frames2, _ = wave_frames(record)
    check(frames2 > frames, "the recording continued after the outage (%.1f s)" % (frames2 / RATE))


def run_external(args):
    work = tempfile.mkdtemp(prefix="vora-jack-")
    env = dict(os.environ, VORA_WAVE_BACKENDS="jack")
    try:
        if check(subprocess.run(["jack_lsp"], env=env, capture_output=True).returncode == 0,
                 "a JACK server answers (period %d, %d Hz)" % (args.period, RATE)):
            run_exact(args, env, work, None)
    finally:
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("live")
    parser.add_argument("process")
    parser.add_argument("render")
    parser.add_argument("client")
    parser.add_argument("--period", type=int, default=1024)
    parser.add_argument("--seconds", type=int, default=40)
    parser.add_argument("--kill", action="store_true")
    parser.add_argument("--keep")
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--queue", type=int, default=0, help="vora-live --queue BLOCKS (default: its own)")
    parser.add_argument("--sync", action="store_true", help="jackd -S: the server waits for every client each period")
    parser.add_argument("--external", action="store_true",
                        help="a JACK server the caller runs (PipeWire's JACK layer under pw-jack): no jackd, no --kill")
    parser.add_argument("--cpu", type=float, default=0.0, help="measure vora-live's CPU over this many seconds")
    args = parser.parse_args()
    global RATE
    RATE = args.rate
    if args.external:
        return run_external(args)
    if not shutil.which("jackd") or not shutil.which("jack_lsp"):
        print("SKIPPED: jackd is not installed")
        return 77
    work = tempfile.mkdtemp(prefix="vora-jack-")
    name = "vora%d_%d" % (os.getpid(), args.period)
    env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_START_SERVER="1", VORA_WAVE_BACKENDS="jack")
    server = Server(env, args.period, os.path.join(work, "jackd.log"), args.sync)
    try:
        if not check(server.start(), "jackd %s runs at period %d" % (name, args.period)):
            with open(server.log) as f:
                print(f.read()[-2000:])  # "Too many servers": hard-killed servers hold the registry's 8 entries
            return 1
        run_refusals(args, env)
        run_exact(args, env, work, server)
        if args.kill:
            run_kill(args, env, work, server)
    finally:
        server.stop()
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
