#!/usr/bin/env python3
"""Checks a recording made through vora on the sound server, read with Python's wave.

check_pulse_recording.py REC.wav STEADY.wav MONITOR.raw TONE_S MIN_S MAX_S

REC.wav      what vora recorded while a tone of TONE_S seconds was played into its capture
             source; its length must lie between MIN_S and MAX_S seconds
STEADY.wav   the same tone, longer, through the chain offline (vora-process): its last
             second is the level the chain settles at, which the recording must show
MONITOR.raw  what the output sink played meanwhile (parec, s16le stereo): it must hold the
             recorded audio itself
"""
import array
import math
import sys
import wave

RATE = 44100
SILENT = 64          # |sample| at or below this is silence (about -54 dBFS)
GAP_FRAMES = 441     # 10 ms of silence inside the tone is a dropout
BLOCK_BYTES = 4096


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def read_wave(path):
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, RATE):
            fail("%s: %d channels, %d bytes, %d Hz" % (path, w.getnchannels(), w.getsampwidth(), w.getframerate()))
        data = w.readframes(w.getnframes())
    samples = array.array("h")
    samples.frombytes(data)
    if sys.byteorder == "big":
        samples.byteswap()
    return data, samples


def frame_peaks(samples):
    return [max(abs(samples[i]), abs(samples[i + 1])) for i in range(0, len(samples) - 1, 2)]


def rms(samples, first_frame, frames):
    part = samples[2 * first_frame:2 * (first_frame + frames)]
    return math.sqrt(sum(s * s for s in part) / max(1, len(part))) / 32768.0


def main():
    rec_path, steady_path, monitor_path = sys.argv[1:4]
    tone_s, min_s, max_s = (float(v) for v in sys.argv[4:7])
    data, rec = read_wave(rec_path)
    frames = len(rec) // 2
    if len(data) % BLOCK_BYTES:
        fail("%d bytes are not whole blocks" % len(data))
    seconds = frames / RATE
    if not min_s <= seconds <= max_s:
        fail("recording of %.2f s, expected %.2f to %.2f s" % (seconds, min_s, max_s))

    peaks = frame_peaks(rec)
    loud = [i for i, p in enumerate(peaks) if p > SILENT]
    if not loud:
        fail("the recording is silent")
    first, last = loud[0], loud[-1]
    tone = (last + 1 - first) / RATE
    if abs(tone - tone_s) > 0.05:
        fail("the tone lasts %.3f s in the recording, %.3f s were played" % (tone, tone_s))
    run = longest = 0
    for p in peaks[first:last + 1]:
        run = run + 1 if p <= SILENT else 0
        longest = max(longest, run)
    if longest >= GAP_FRAMES:
        fail("a dropout of %d frames inside the tone" % longest)

    _, steady = read_wave(steady_path)
    want = rms(steady, len(steady) // 2 - RATE, RATE)
    got = rms(rec, last - RATE - RATE // 10, RATE)
    db = 20 * math.log10(got / want)
    if abs(db) > 1.0:
        fail("tone level %.4f, the chain settles at %.4f (%.2f dB)" % (got, want, db))

    with open(monitor_path, "rb") as f:
        monitor = f.read()
    middle = ((first + last) // 2 * 4) // BLOCK_BYTES * BLOCK_BYTES
    if monitor.find(data[middle:middle + BLOCK_BYTES]) < 0:
        fail("the output sink did not play the recorded block at byte %d (%d bytes heard)" % (middle, len(monitor)))

    print("recording %.2f s; tone %.3f s at RMS %.4f (offline %.4f, %+.2f dB), no dropout; "
          "its middle block heard on the output sink" % (seconds, tone, got, want, db))


if __name__ == "__main__":
    main()
