// The band split and recombination measured as a filter bank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/dsp_stages.h"

using namespace dsp;

namespace {

constexpr double PI = 3.14159265358979323846;

// Split -> each band delayed by its look-ahead length at unity -> recombination, one channel.
struct Bank {
    BankRings rings;
    std::vector<int16_t> delay[BANDS];
    int index[BANDS] = {0, 0, 0, 0};
    uint32_t pos = 0;

    Bank() {
        std::memset(&rings, 0, sizeof(rings));
        for (int b = 0; b < BANDS; ++b) delay[b].assign(LOOKAHEAD_LENGTH[b], 0);
    }
    int16_t Run(int16_t x, SplitOutput* split = nullptr) {
        const SplitOutput so = BandSplit(&rings, pos, x);
        if (split) *split = so;
        const int16_t in[BANDS] = {so.hf, so.mid1, so.mid2, so.bass};
        int16_t out[BANDS];
        for (int b = 0; b < BANDS; ++b) {
            out[b] = delay[b][index[b]];
            delay[b][index[b]] = in[b];
            index[b] = (index[b] + 1) % LOOKAHEAD_LENGTH[b];
        }
        const int16_t y = BandMerge(&rings, pos, out[0], out[1], out[2], out[3]);
        ++pos;
        return y;
    }
};

// Gain in dB of the bank for a sine of the given frequency at 44100 Hz.
double BankGainDb(double hz) {
    Bank bank;
    const double amplitude = 8000;
    const int settle = 8192, window = 44100;  // whole cycles for integer frequencies
    double sumSin = 0, sumCos = 0;
    for (int n = 0; n < settle + window; ++n) {
        const int16_t x = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * PI * hz * n / 44100)));
        const int16_t y = bank.Run(x);
        if (n >= settle) {
            sumSin += y * std::sin(2 * PI * hz * n / 44100);
            sumCos += y * std::cos(2 * PI * hz * n / 44100);
        }
    }
    const double a = 2.0 / window * std::hypot(sumSin, sumCos);
    return 20 * std::log10(a / amplitude);
}

}  // namespace

TEST(FilterBank, TablesHaveTheirSumsAndMirrors) {
    int split = 0, merge = 0, hf = 0;
    for (int16_t t : SPLIT_LOWPASS) split += t;
    for (int16_t t : MERGE_LOWPASS) merge += t;
    for (int16_t t : HF_MERGE_HIGHPASS) hf += t;
    EXPECT_EQ(split, 32260);
    EXPECT_EQ(merge, 32746);
    EXPECT_EQ(hf, 110);
    for (int k = 0; k < PEAK_TAPS; ++k) {
        EXPECT_EQ(PEAK_INTERPOLATORS[3][k], PEAK_INTERPOLATORS[1][PEAK_TAPS - 1 - k]);
        EXPECT_EQ(PEAK_INTERPOLATORS[4][k], PEAK_INTERPOLATORS[0][PEAK_TAPS - 1 - k]);
    }
}

TEST(FilterBank, SplitThenMergeIsFlatTo18kHz) {
    for (double hz : {20.0, 50.0, 100.0, 176.0, 316.0, 704.0, 1264.0, 2815.0, 5055.0, 8000.0, 12000.0, 15000.0, 18000.0}) {
        const double db = BankGainDb(hz);
        EXPECT_LE(std::abs(db), 1.0) << hz << " Hz: " << db << " dB";
    }
    EXPECT_NEAR(BankGainDb(1000.0), -0.9, 0.25);
    EXPECT_NEAR(BankGainDb(20000.0), -5.3, 0.5);
}

TEST(FilterBank, LowpassDcGainAndBandSum) {
    // A constant input settles in Bass at the DC gain 0.9845 of the three low-passes in turn
    // (16-bit rounding on the way); the other bands settle near zero.
    Bank bank;
    SplitOutput so{};
    for (int n = 0; n < 4000; ++n) bank.Run(16000, &so);
    EXPECT_NEAR(so.bass, 16000 * std::pow(32260.0 / 32768.0, 3), 8);
    EXPECT_NEAR(so.mid2, 16000 * std::pow(32260.0 / 32768.0, 2) * (1 - 32260.0 / 32768.0), 8);
}

TEST(FilterBank, HfPeakEstimateReachesCrestsBetweenSamples) {
    Bank bank;
    // 5512.5 Hz: crests fall exactly between samples at this phase.
    int maxSample = 0, maxPeak = 0;
    for (int n = 0; n < 4000; ++n) {
        const int16_t x = static_cast<int16_t>(std::lround(16384 * std::sin(2 * PI * (n + 0.5) / 8)));
        SplitOutput so;
        bank.Run(x, &so);
        if (n > 1000) {
            maxSample = std::max(maxSample, std::abs(int{so.hf}));
            maxPeak = std::max(maxPeak, std::abs(int{so.hfPeak}));
            ASSERT_TRUE(so.hf >= 0 ? so.hfPeak >= so.hf : so.hfPeak <= so.hf);
        }
    }
    EXPECT_GT(maxPeak, maxSample + 500);
}

TEST(FilterBank, SilenceStaysExactSilence) {
    Bank bank;
    for (int n = 0; n < 3000; ++n) bank.Run(static_cast<int16_t>((n * 7919) % 30000 - 15000));
    for (int n = 0; n < 2000; ++n) bank.Run(0);
    for (int n = 0; n < 2000; ++n) ASSERT_EQ(bank.Run(0), 0) << n;
}
