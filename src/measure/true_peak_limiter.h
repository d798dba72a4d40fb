// A true-peak limiter for 16-bit stereo: keeps every 4x oversampled peak at or below a
// ceiling. It looks ahead, lowers the gain in a smooth ramp that reaches its depth before
// the peak and holds it across the interpolator's span, and releases slowly. Where no peak
// exceeds the ceiling the gain is exactly 1 and frames pass unchanged. Double-precision
// arithmetic in a fixed order: the same input always gives the same output.
#pragma once

#include <cstdint>
#include <limits>

#include "measure/true_peak.h"

// Frames of the gain ramp ahead of a peak (about 1.5 ms at 44100 Hz).
constexpr int TRUE_PEAK_LIMITER_ATTACK_FRAMES = 65;
// The limiter's delay: output frame t is input frame t - TRUE_PEAK_LIMITER_DELAY_FRAMES.
constexpr int TRUE_PEAK_LIMITER_DELAY_FRAMES =
    TRUE_PEAK_LIMITER_ATTACK_FRAMES - 1 + TRUE_PEAK_HALF_TAPS + TRUE_PEAK_DELAY_FRAMES;
// Release time constant of the gain, in seconds.
constexpr double TRUE_PEAK_LIMITER_RELEASE_SECONDS = 0.08;
// How far below the ceiling it aims, in dB, for other meters' interpolators and rounding.
constexpr double TRUE_PEAK_LIMITER_MARGIN_DB = 0.1;

struct TruePeakLimiter {
    float ceiling = 1;  // linear, full scale 1
    double preGain = 1; // applied to the input before anything else (TruePeakLimiterSetPreGain)
    float detectFloor = 1;  // ceiling / preGain: the unscaled peaks that can ask for a gain
    double keep = 1;    // per frame, the share of the reduction the release keeps (exp(-1 / (0.08 s * rate)))
    TruePeakDetector detector;
    float framePeaks[TRUE_PEAK_MAX_FRAMES];
    // Sliding minimum of the gains the peaks ask for (Q30), over ATTACK + 2 * HALF_TAPS frames.
    static constexpr int HOLD = TRUE_PEAK_LIMITER_ATTACK_FRAMES + 2 * TRUE_PEAK_HALF_TAPS;
    // Its entries in a ring of a power of two at least HOLD long: positions by a mask.
    static constexpr int RING = 128;
    static_assert(RING >= HOLD && (RING & (RING - 1)) == 0);
    int64_t minIndex[RING];
    int32_t minGain[RING];
    int minHead = 0, minCount = 0;
    int64_t frame = 0;  // gains taken so far
    // The last ATTACK minima and their sum: the ramp is their mean, exact in integers.
    int32_t box[TRUE_PEAK_LIMITER_ATTACK_FRAMES];
    int64_t boxSum = 0;
    double reduction = 0;  // 1 - the gain: the release is one multiplication a frame on it
    // Input frames waiting for their gain.
    int16_t delayLine[2 * TRUE_PEAK_LIMITER_DELAY_FRAMES];
    int delayHead = 0;
    // The frames that make the output; the rest is taken as silence (see TruePeakLimiterSetSpan).
    int64_t begin = 0, end = std::numeric_limits<int64_t>::max();
};

// ceilingDb in dBTP (at most 0); starts from silence.
void TruePeakLimiterInit(TruePeakLimiter* limiter, double ceilingDb, int rate);
// Only input frames [begin, end) (counted from the first frame run) go into the output file;
// the limiter takes the others as silence. At both ends of the span it keeps the peaks low
// for a meter that pads with silence and for one that mirrors the signal at the edge.
void TruePeakLimiterSetSpan(TruePeakLimiter* limiter, int64_t begin, int64_t end);
// A gain (linear, > 0) applied to the input inside the limiter, so that a gain above 1
// cannot clip in 16 bits before the ceiling holds it: the peaks are those of the scaled
// signal and output = lrint(x * preGain * gain). 1 (the default) leaves every bit as it was.
void TruePeakLimiterSetPreGain(TruePeakLimiter* limiter, double preGain);
// n (<= TRUE_PEAK_MAX_FRAMES) interleaved stereo frames in place, delayed by the limiter's delay.
void TruePeakLimiterRun(TruePeakLimiter* limiter, int16_t* stereo, int n);
