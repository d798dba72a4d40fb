#!/usr/bin/env python3
"""Counts the breaks of a steady tone: raw 16-bit little-endian stereo at RATE, the left
channel. A break is a rising zero crossing whose distance from the last one differs from
the tone's period by more than TOLERANCE samples (a dropped or padded block moves the phase;
silence leaves a long gap). Crossings come from linear interpolation between samples.

  tone_breaks.py FILE [--rate 44100] [--freq 1000] [--skip S] [--tolerance 1.5] [--min-seconds N]

Prints the count, the seconds covered and where the breaks are; exit 0 when there are none
and at least N seconds of tone (default 1), 1 when there are breaks or too little tone, 2 on
bad input."""
import argparse
import array
import sys


def main():
    p = argparse.ArgumentParser()
    p.add_argument("file")
    p.add_argument("--rate", type=int, default=44100)
    p.add_argument("--freq", type=float, default=1000.0)
    p.add_argument("--skip", type=float, default=0.5, help="seconds left out at the start")
    p.add_argument("--tolerance", type=float, default=1.5, help="samples")
    p.add_argument("--min-seconds", type=float, default=1.0)
    a = p.parse_args()
    try:
        with open(a.file, "rb") as f:
            data = f.read()
    except OSError as e:
        print(f"tone_breaks: {e}", file=sys.stderr)
        return 2
    samples = array.array("h")
    samples.frombytes(data[: len(data) // 4 * 4])
    if sys.byteorder != "little":
        samples.byteswap()
    left = samples[0::2]
    start = int(a.skip * a.rate)
    period = a.rate / a.freq
    last = None
    breaks = []
    crossings = 0
    prev = left[start] if start < len(left) else 0
    for i in range(start + 1, len(left)):
        cur = left[i]
        if prev < 0 <= cur:
            at = i - 1 + (-prev) / (cur - prev)
            if last is not None and abs(at - last - period) > a.tolerance:
                breaks.append((last / a.rate, (at - last) / period))
            last = at
            crossings += 1
        prev = cur
    seconds = crossings / a.freq
    print(f"{len(breaks)} breaks in {seconds:.2f} s of tone ({crossings} periods)")
    for t, periods in breaks[:20]:
        print(f"  at {t:.3f} s: {periods:.2f} periods")
    if seconds < a.min_seconds:
        print(f"tone_breaks: only {seconds:.2f} s of tone, {a.min_seconds} wanted", file=sys.stderr)
        return 1
    return 1 if breaks else 0


if __name__ == "__main__":
    sys.exit(main())
