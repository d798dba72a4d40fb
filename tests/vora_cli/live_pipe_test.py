#!/usr/bin/env python3
"""The virtual capture's programme, paced as a device delivers it, through `vora-process - -`
into sox for 20 s: every block arrives in time (no gap) and sox's file holds exactly what
vora-process makes of the same frames from a file.

live_pipe_test.py STREAM_TEST_SIGNAL RENDER_TEST_SIGNAL VORA_PROCESS [SECONDS]"""
import os
import subprocess
import sys
import tempfile
import time

stream_bin, render_bin, vora = sys.argv[1:4]
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
rate = 44100
block_s = 1024 / rate

with tempfile.TemporaryDirectory() as tmp:
    source = subprocess.Popen([stream_bin, str(rate), str(seconds)], stdout=subprocess.PIPE)
    proc = subprocess.Popen([vora, "--quiet", "-", "-"], stdin=source.stdout, stdout=subprocess.PIPE)
    source.stdout.close()
    got = os.path.join(tmp, "got.wav")
    sox = subprocess.Popen(["sox", "-q", "-t", "wav", "-", got], stdin=subprocess.PIPE)
    start = time.monotonic()
    arrivals = []  # (time, bytes so far)
    total = 0
    while True:
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        total += len(chunk)
        arrivals.append((time.monotonic() - start, total))
        sox.stdin.write(chunk)
        sox.stdin.flush()
    sox.stdin.close()
    assert proc.wait() == 0 and source.wait() == 0 and sox.wait() == 0, "a stage of the pipe failed"

    # No gap: after the first block, audio arrives at least once every few blocks, and each
    # byte arrives at most the chain's delay plus two blocks after its frame was captured.
    first = arrivals[0][0]
    gaps = [b[0] - a[0] for a, b in zip(arrivals, arrivals[1:])]
    worst_gap = max(gaps) if gaps else 0.0
    late = 0.0
    for t, count in arrivals:
        frames_out = (count - 44) // 4
        captured_at = (frames_out + 1151) / rate  # when the source had sent what made them
        late = max(late, t - captured_at)
    print(f"first audio after {first * 1000:.0f} ms, {len(arrivals)} reads, longest pause "
          f"{worst_gap * 1000:.0f} ms, latest byte {late * 1000:.0f} ms behind its capture")
    assert worst_gap < 6 * block_s, f"a gap of {worst_gap * 1000:.0f} ms"
    assert late < 0.25, f"audio {late * 1000:.0f} ms late"

    # Exactly what a file of the same frames gives.
    rendered = os.path.join(tmp, "rendered.wav")
    frames = int(seconds * rate)
    subprocess.run([render_bin, rendered, "0", str(frames), str(rate)], check=True)
    want = os.path.join(tmp, "want.wav")
    subprocess.run([vora, "--quiet", rendered, want], check=True)
    raw = lambda path: subprocess.run(["sox", path, "-t", "raw", "-"], check=True, capture_output=True).stdout
    a, b = raw(got), raw(want)
    assert a == b, f"sox's file differs: {len(a)} and {len(b)} bytes"
    print(f"{len(a) // 4} frames, equal to the file's result")
