#!/usr/bin/env python3
"""Continuity of a steady tone recorded from a sink's monitor: every period between two
upward zero crossings of a steady tone is the same length; a gap, a repeated or a skipped
piece of audio breaks that rhythm. Counts the irregular intervals, grouped into breaks
(irregular intervals closer than 50 ms to each other are one break).

usage: tone_check.py RAW [--rate 44100] [--freq 1000] [--tolerance 1.0] [--max-breaks 0]
                     [--skip SECONDS] [--skip-end SECONDS] [--min-seconds SECONDS]
RAW: signed 16-bit little-endian stereo (parec --raw --format=s16le --channels=2); the left
channel is looked at. Exit 0 when the breaks are at most --max-breaks, 1 when more or when
the tone lasts less than --min-seconds, 2 when the recording holds no tone. Prints one summary line, then the times of the first breaks.
"""
import argparse
import array
import sys


def crossings(samples, start):
    """Upward zero crossings as fractional sample positions, from sample start on."""
    out = []
    prev = samples[start]
    for i in range(start + 1, len(samples)):
        cur = samples[i]
        if prev < 0 <= cur:
            out.append(i - 1 + (-prev) / (cur - prev))
        prev = cur
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("raw")
    ap.add_argument("--rate", type=int, default=44100)
    ap.add_argument("--freq", type=float, default=1000.0)
    ap.add_argument("--tolerance", type=float, default=1.0, help="samples an interval may be off")
    ap.add_argument("--max-breaks", type=int, default=0)
    ap.add_argument("--skip", type=float, default=0.0, help="seconds at the start not looked at")
    ap.add_argument("--skip-end", type=float, default=0.0,
                    help="seconds at the end not looked at (a recorder stopped by a signal)")
    ap.add_argument("--min-seconds", type=float, default=0.0, help="seconds of tone needed")
    a = ap.parse_args()

    data = array.array("h")
    with open(a.raw, "rb") as f:
        data.frombytes(f.read())
    if sys.byteorder != "little":
        data.byteswap()
    left = data[0::2]
    if a.skip_end > 0:
        left = left[:max(0, len(left) - int(a.skip_end * a.rate))]
    start = int(a.skip * a.rate)
    # A tone well above the noise: its peak over the recording, a tenth of it as the floor.
    peak = max((abs(v) for v in left[start:]), default=0)
    if peak < 300:
        print("tone_check: no tone in %s (peak %d)" % (a.raw, peak))
        return 2
    times = crossings(left, start)
    period = a.rate / a.freq
    irregular = []
    for t0, t1 in zip(times, times[1:]):
        if abs(t1 - t0 - period) > a.tolerance:
            irregular.append(t0)
    # A tone that stops before the end (a stalled stream) is a break too.
    tail = (len(left) - times[-1]) if times else len(left)
    if tail > 2 * period + a.tolerance:
        irregular.append(times[-1] if times else start)
    breaks = []
    for t in irregular:
        if not breaks or t - breaks[-1][-1] > 0.05 * a.rate:
            breaks.append([t])
        else:
            breaks[-1].append(t)
    seconds = (len(left) - start) / a.rate
    print("tone_check: %.1f s, %d periods, %d irregular intervals in %d breaks, peak %.1f dBFS" %
          (seconds, max(len(times) - 1, 0), len(irregular), len(breaks),
           20 * __import__("math").log10(peak / 32768.0)))
    for b in breaks[:10]:
        print("  break at %.3f s (%d irregular intervals)" % (b[0] / a.rate, len(b)))
    covered = (times[-1] - times[0]) / a.rate if len(times) > 1 else 0.0
    if covered < a.min_seconds:
        print("tone_check: only %.1f s of tone, %.1f s needed" % (covered, a.min_seconds))
        return 1
    return 0 if len(breaks) <= a.max_breaks else 1


sys.exit(main())
