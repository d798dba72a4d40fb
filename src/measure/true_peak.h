// 4x oversampled peak detection of 16-bit stereo: the peaks a reconstruction of the signal
// reaches between its samples, as true peak is measured. Float arithmetic in a fixed order
// (fused multiply-adds, in software where the machine has none), so that the same input
// gives the same peaks on every machine.
#pragma once

#include <cstdint>

// Taps on each side of an interpolated point (a 4x windowed-sinc interpolator of
// 4 * 2 * TRUE_PEAK_HALF_TAPS taps). Long enough to reconstruct content up to 0.9 of the
// Nyquist frequency: shorter ones read peaks of dense, bright programme 0.3 dB low.
constexpr int TRUE_PEAK_HALF_TAPS = 16;
// A frame's peak is known this many frames after the frame came in.
constexpr int TRUE_PEAK_DELAY_FRAMES = TRUE_PEAK_HALF_TAPS;
// The most frames one call takes.
constexpr int TRUE_PEAK_MAX_FRAMES = 1024;

struct TruePeakDetector {
    // Per channel: the last 2 * HALF_TAPS - 1 input frames, then the frames of the call, then
    // room for a last group of the vector loop to read past them.
    float x[2][2 * TRUE_PEAK_HALF_TAPS - 1 + TRUE_PEAK_MAX_FRAMES + 32];
    // The same frames as they came, for the integer bound of TruePeakDetectAbove.
    int16_t s[2][2 * TRUE_PEAK_HALF_TAPS - 1 + TRUE_PEAK_MAX_FRAMES + 32];
};

// The largest magnitude at a frame and at the three points after it, from one channel's
// 2 * TRUE_PEAK_HALF_TAPS samples around it (frames -HALF_TAPS + 1 .. HALF_TAPS, full scale 1).
float TruePeakOfFrame(const float* around);

// Starts from silence.
void TruePeakInit(TruePeakDetector* detector);

// Takes n (<= TRUE_PEAK_MAX_FRAMES) interleaved stereo frames and gives, for each of the n
// frames TRUE_PEAK_DELAY_FRAMES earlier (silence before the first), the largest magnitude of
// both channels at the frame and at the three points after it, in full scale (32768 = 1.0).
void TruePeakDetect(TruePeakDetector* detector, const int16_t* stereo, int n, float* framePeaks);

// The same, but only the peaks above `floor` (full scale 1): framePeaks gets each frame's
// peak where it is above the floor and 0 where it is not, bit for bit on every build, and
// the call returns whether any was above. Stretches that cannot pass the floor are not
// interpolated: by the largest nearby sample times the interpolator's largest gain, then by
// the exact integer sums of the taps rounded to 14 bits, which are within 0.001 of full
// scale of the float sums. When the whole call cannot pass it, framePeaks is left untouched
// and the call returns false.
bool TruePeakDetectAbove(TruePeakDetector* detector, const int16_t* stereo, int n, float floor, float* framePeaks);

// For tests: the widest instruction set the detector may use (2 AVX-512, 1 AVX2, 0 neither);
// it never uses one the machine lacks. Not for use while detectors run on other threads.
void TruePeakLimitBuild(int widest);
