#!/usr/bin/env python3
"""No audible break in a steady tone: raw s16le stereo at 44100 Hz from a sink's monitor.
Every positive-going zero crossing of the left channel follows the one before by one period
of the tone (within 5 %), and no 10 ms stretch is much quieter than the rest.

usage: live_tone_check.py RAW HZ [SKIP_SECONDS]
"""
import array
import statistics
import sys

RATE = 44100


def main():
    path, hz = sys.argv[1], float(sys.argv[2])
    skip = float(sys.argv[3]) if len(sys.argv) > 3 else 0.5
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    left = samples[0::2][int(skip * RATE):]
    if len(left) < RATE:
        print("FAIL: less than a second of audio (%d frames)" % len(left))
        return 1
    period = RATE / hz
    crossings = [i for i in range(1, len(left)) if left[i - 1] < 0 <= left[i]]
    gaps = [(crossings[k], crossings[k] - crossings[k - 1]) for k in range(1, len(crossings))
            if abs(crossings[k] - crossings[k - 1] - period) > 0.05 * period]
    window = RATE // 100
    levels = [max(abs(v) for v in left[i:i + window]) for i in range(0, len(left) - window, window)]
    typical = statistics.median(levels)
    quiet = [i * 10 for i, v in enumerate(levels) if v < typical / 4]
    print("%.1f s, %d periods, level %d; off-period crossings %s; quiet 10 ms stretches at ms %s"
          % (len(left) / RATE, len(crossings), typical, gaps[:10], quiet[:10]))
    return 0 if not gaps and not quiet and typical > 1000 else 1


if __name__ == "__main__":
    sys.exit(main())
