// The true-peak detector and limiter on small generated signals.
#include "measure/true_peak_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

namespace {

// Per-frame true peaks of a whole signal, in step with its frames.
std::vector<float> Peaks(const std::vector<int16_t>& stereo) {
    static TruePeakDetector detector;
    TruePeakInit(&detector);
    std::vector<int16_t> padded(stereo);
    padded.resize(padded.size() + 2 * (TRUE_PEAK_DELAY_FRAMES + TRUE_PEAK_MAX_FRAMES), 0);
    const size_t frames = stereo.size() / 2;
    std::vector<float> peaks(frames + TRUE_PEAK_DELAY_FRAMES + TRUE_PEAK_MAX_FRAMES);
    for (size_t i = 0; i + TRUE_PEAK_MAX_FRAMES <= peaks.size(); i += TRUE_PEAK_MAX_FRAMES) {
        TruePeakDetect(&detector, &padded[2 * i], TRUE_PEAK_MAX_FRAMES, &peaks[i]);
    }
    return std::vector<float>(peaks.begin() + TRUE_PEAK_DELAY_FRAMES, peaks.begin() + TRUE_PEAK_DELAY_FRAMES + frames);
}

TEST(TruePeak, FindsThePeakBetweenSamples) {
    // A quarter of the rate at 45 degrees: every sample at 0.707 of the crest.
    std::vector<int16_t> x;
    for (int i = 0; i < 4096; ++i) {
        const int16_t s = static_cast<int16_t>(std::lrint(20000 * std::sin(M_PI / 2 * i + M_PI / 4)));
        x.push_back(s);
        x.push_back(static_cast<int16_t>(-s));
    }
    const std::vector<float> peaks = Peaks(x);
    float middle = 0;
    for (size_t i = 1000; i < 3000; ++i) middle = std::max(middle, peaks[i]);
    EXPECT_NEAR(20 * std::log10(middle * 32768 / 20000), 0.0, 0.02);
}

// Every frame's peak against the frame-by-frame sum of the same taps in the same order: the
// vector loops of every build give its bits, whatever the call sizes. The call that may skip
// interpolating gives those bits for every peak above its floor and 0 for the others, or
// leaves a whole call out when none of its peaks passes the floor.
// Noise in loud and quiet stretches of 3000 frames, then the extremes of 16 bits: full
// scale in both directions with random signs (the integer bounds' largest sums).
// Every build the machine has: AVX-512, AVX2 and the plain one (where the machine has no
// such instructions, the widest it has).
class TruePeakSignals : public testing::TestWithParam<std::tuple<bool, int>> {
  protected:
    void TearDown() override { TruePeakLimitBuild(2); }
};

TEST_P(TruePeakSignals, VectorLoopsGiveTheBitsOfTheFrameByFrameSum) {
    const bool extremes = std::get<0>(GetParam());
    TruePeakLimitBuild(std::get<1>(GetParam()));
    std::vector<int16_t> x(2 * 12000);
    uint32_t r = 7;
    for (size_t i = 0; i < x.size(); ++i) {
        r = r * 1664525u + 1013904223u;
        const int level = (i / 6000) % 2 ? 30000 : 900;
        x[i] = extremes ? static_cast<int16_t>((r >> 31) ? 32767 : -32768)
                        : static_cast<int16_t>(static_cast<int32_t>(r >> 16) % level);
    }
    const size_t frames = x.size() / 2;
    std::vector<float> expected(frames, 0.0f);
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            float around[2 * TRUE_PEAK_HALF_TAPS];
            for (int k = 0; k < 2 * TRUE_PEAK_HALF_TAPS; ++k) {
                const long u = static_cast<long>(f) - TRUE_PEAK_HALF_TAPS + 1 + k;
                around[k] = u >= 0 && u < static_cast<long>(frames) ? x[2 * u + c] / 32768.0f : 0.0f;
            }
            expected[f] = std::max(expected[f], TruePeakOfFrame(around));
        }
    }
    x.resize(x.size() + 2 * TRUE_PEAK_DELAY_FRAMES, 0);
    // No floor (every frame interpolated), one between the quiet and the loud stretches, and
    // two inside the loud ones' peaks, where stretches pass or not by their own points.
    const float top = *std::max_element(expected.begin(), expected.end());
    for (const float floor : {-1.0f, 5000 / 32768.0f, 0.8f * top, 0.95f * top}) {
        const bool skipping = floor >= 0;
        static TruePeakDetector detector;
        TruePeakInit(&detector);
        std::vector<float> got(frames + TRUE_PEAK_DELAY_FRAMES, -1.0f);
        size_t skipped = 0, above = 0;
        for (size_t at = 0, call = 0; at < x.size() / 2; ++call) {
            const int n = static_cast<int>(std::min<size_t>(x.size() / 2 - at, (call * 389) % TRUE_PEAK_MAX_FRAMES + 1));
            if (!skipping) {
                TruePeakDetect(&detector, &x[2 * at], n, &got[at]);
            } else if (!TruePeakDetectAbove(&detector, &x[2 * at], n, floor, &got[at])) {
                skipped += static_cast<size_t>(n);
            }
            at += static_cast<size_t>(n);
        }
        for (size_t f = 0; f < frames; ++f) {
            const float peak = got[f + TRUE_PEAK_DELAY_FRAMES];
            if (skipping && expected[f] <= floor) {
                EXPECT_TRUE(peak == 0 || peak == -1.0f) << "frame " << f << ": " << peak << ", floor " << floor;
            } else {
                EXPECT_EQ(peak, expected[f]) << "frame " << f << ", floor " << floor;
                ++above;
            }
        }
        if (floor == 5000 / 32768.0f && !extremes) {
            EXPECT_GT(skipped, frames / 4);
        }
        if (floor > 0.5f * top) {
            EXPECT_GT(above, 0u);
            EXPECT_LT(above, frames / 4);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, TruePeakSignals, testing::Combine(testing::Bool(), testing::Values(2, 1, 0)));

std::vector<int16_t> Limit(const std::vector<int16_t>& x, double ceilingDb, double preGain = 1) {
    static TruePeakLimiter limiter;
    TruePeakLimiterInit(&limiter, ceilingDb, 44100);
    if (preGain != 1) TruePeakLimiterSetPreGain(&limiter, preGain);
    std::vector<int16_t> y(x);
    y.resize((y.size() / 2 + TRUE_PEAK_LIMITER_DELAY_FRAMES + TRUE_PEAK_MAX_FRAMES) / TRUE_PEAK_MAX_FRAMES *
                 TRUE_PEAK_MAX_FRAMES * 2, 0);
    for (size_t i = 0; i < y.size(); i += 2 * TRUE_PEAK_MAX_FRAMES) TruePeakLimiterRun(&limiter, &y[i], TRUE_PEAK_MAX_FRAMES);
    // In step with x again.
    return std::vector<int16_t>(y.begin() + 2 * TRUE_PEAK_LIMITER_DELAY_FRAMES,
                                y.begin() + 2 * TRUE_PEAK_LIMITER_DELAY_FRAMES + static_cast<long>(x.size()));
}

TEST(TruePeakLimiter, HoldsTheCeilingAndChangesOnlyAroundWhatExceedsIt) {
    // A quiet tone with a full-scale square burst (frames 20000..22000) in the middle.
    constexpr int FRAMES = 80000, BURST = 20000, BURST_END = 22000;
    std::vector<int16_t> x;
    for (int i = 0; i < FRAMES; ++i) {
        int16_t s = static_cast<int16_t>(std::lrint(3000 * std::sin(2 * M_PI * 440 * i / 44100.0)));
        if (i >= BURST && i < BURST_END) s = (i / 37) % 2 ? 32767 : -32768;
        x.push_back(s);
        x.push_back(s);
    }
    const std::vector<int16_t> y = Limit(x, -1.0);
    const std::vector<float> peaks = Peaks(y);
    float top = 0;
    for (float p : peaks) top = std::max(top, p);
    EXPECT_LE(20 * std::log10(top), -1.0);
    // Before the ramp and after the release the frames are the input's, bit for bit.
    const int rampStart = BURST - TRUE_PEAK_LIMITER_ATTACK_FRAMES - 2 * TRUE_PEAK_HALF_TAPS;
    const int released = BURST_END + static_cast<int>(15 * TRUE_PEAK_LIMITER_RELEASE_SECONDS * 44100);
    EXPECT_TRUE(std::equal(x.begin(), x.begin() + 2 * rampStart, y.begin()));
    EXPECT_TRUE(std::equal(x.begin() + 2 * released, x.end(), y.begin() + 2 * released));
    EXPECT_NE(x[2 * BURST], y[2 * BURST]);
    // The same input, the same output.
    EXPECT_EQ(Limit(x, -1.0), y);
}

TEST(TruePeakLimiter, QuietMaterialPassesDelayedAndUnchanged) {
    std::vector<int16_t> x;
    for (int i = 0; i < 5000; ++i) x.push_back(static_cast<int16_t>((i * 7919) % 20001 - 10000));
    EXPECT_EQ(Limit(x, -1.0), x);
}

// A gain above 1 inside the limiter: where the scaled signal stays under the ceiling it is
// lrint(x * gain); where it would pass it (and 16 bits), the ceiling holds instead of clipping.
TEST(TruePeakLimiter, PreGainScalesAndHoldsTheCeilingWithoutClipping) {
    constexpr int FRAMES = 60000, LOUD = 30000;
    std::vector<int16_t> x;
    for (int i = 0; i < FRAMES; ++i) {
        const double level = i < LOUD ? 2000 : 20000;  // x4 keeps the first half under -1 dBTP
        const int16_t s = static_cast<int16_t>(std::lrint(level * std::sin(2 * M_PI * 997 * i / 44100.0)));
        x.push_back(s);
        x.push_back(static_cast<int16_t>(-s));
    }
    const std::vector<int16_t> y = Limit(x, -1.0, 4.0);
    for (int i = 0; i < 2 * (LOUD - 2000); ++i) ASSERT_EQ(y[i], std::lrint(x[i] * 4.0)) << i;
    float top = 0;
    for (float p : Peaks(y)) top = std::max(top, p);
    EXPECT_LE(20 * std::log10(top), -1.0);
    EXPECT_GT(20 * std::log10(top), -1.3);  // limited, not lost
    long clipped = 0;
    for (int16_t s : y) clipped += s == 32767 || s == -32768;
    EXPECT_EQ(clipped, 0);
}

// A long steady rise in the gains the peaks ask for (a full-scale 30 Hz tone far over the
// ceiling: each frame asks for a little less reduction than the one before, for ~250
// frames): the sliding minimum's ring holds at most its window, and the ceiling holds.
TEST(TruePeakLimiter, ALongRiseInTheAskedGainsKeepsTheWindowWhole) {
    constexpr int FRAMES = 8000;
    std::vector<int16_t> x;
    for (int i = 0; i < FRAMES; ++i) {
        const int16_t s = static_cast<int16_t>(std::lrint(32767 * std::sin(2 * M_PI * 30 * i / 44100.0)));
        x.push_back(s);
        x.push_back(s);
    }
    x.resize(x.size() + 2 * TRUE_PEAK_LIMITER_DELAY_FRAMES, 0);
    for (const double ceilingDb : {-6.0, -3.0, -12.0}) {
        SCOPED_TRACE(ceilingDb);
        static TruePeakLimiter limiter;
        TruePeakLimiterInit(&limiter, ceilingDb, 44100);
        std::vector<int16_t> y(x);
        int most = 0;
        for (size_t i = 0; i < y.size(); i += 2) {
            TruePeakLimiterRun(&limiter, &y[i], 1);
            most = std::max(most, limiter.minCount);
        }
        EXPECT_LE(most, TruePeakLimiter::HOLD);
        float top = 0;
        for (float p : Peaks(y)) top = std::max(top, p);
        EXPECT_LE(20 * std::log10(top), ceilingDb);
    }
}

}  // namespace
