/*
 * Pins the arithmetic that turns equaliser slider values into fixed-point filter coefficients and
 * a response in dB. A section is filled first, then EqComputeCoefficients returns the integer
 * triple and writes the centre frequency and Q back into the section, and only then is
 * EqSectionResponse asked for the level at a frequency. The last tests cover the limits on loaded
 * values and the table of frequency ranges.
 */
#include "eq/eq_coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

EqSectionValues Section(int32_t range, int32_t amp, int32_t qTenths, int32_t freqValue) {
    EqSectionValues s{};
    s.range = range;
    s.qTenths = qTenths;
    s.freqValue = freqValue;
    EqAmpChanged(&s, amp);
    return s;
}

// Read as Q31, the expected values are about -0.0333, 0.4334 and 0.9239. With t = tan(pi * 1000 /
// 44100) = 0.0714, beta is 0.5 * (1 - t) / (1 + t), alpha's magnitude is (0.5 - beta) / 2, and
// gamma is (0.5 + beta) * cos(2 * pi * 1000 / 44100).
TEST(EqCoefficients, ThousandHertzAtQOneAt44100HzToTheLastUnit) {
    EqSectionValues s = Section(4, 0, 10, 10);  // 10 x 100 Hz
    const EqCoefficientTriple t = EqComputeCoefficients(&s, 44100);
    EXPECT_DOUBLE_EQ(s.centreFrequency, 1000.0);
    EXPECT_DOUBLE_EQ(s.q, 1.0);
    // A last-unit difference from the rounding of intermediates is acceptable.
    EXPECT_LE(std::abs(t.alphaNeg - -71517411), 1);
    EXPECT_LE(std::abs(t.beta - 930706999), 1);
    EXPECT_LE(std::abs(t.gamma - 1984138690), 1);
}

// The boost is 10^(amp / 20) - 1 in units of 2^-29: 6 dB gives 0.99526 * 2^29 = 534327386, and a
// cut comes out negative.
TEST(EqCoefficients, BoostFromAmp) {
    const struct { int32_t amp; int32_t boost; } cases[] = {
        {0, 0}, {6, 534327386}, {-10, -367097422}};
    for (const auto& c : cases) {
        EqSectionValues s{};
        EXPECT_LE(std::abs(EqAmpChanged(&s, c.amp) - c.boost), 1) << c.amp;
        EXPECT_EQ(s.amp, c.amp);
    }
}

TEST(EqCoefficients, CentreFrequencyUsesTheRangeMultiplier) {
    const struct { int32_t range; int32_t value; double hz; } cases[] = {
        {0, 80, 80}, {1, 15, 150}, {3, 70, 700}, {4, 15, 1500}, {6, 75, 7500}, {7, 15, 15000}};
    for (const auto& c : cases) {
        EqSectionValues s = Section(c.range, 0, 50, c.value);
        EqComputeCoefficients(&s, 48000);
        EXPECT_DOUBLE_EQ(s.centreFrequency, c.hz);
    }
}

// Gamma carries the cosine of the centre's angle, which changes sign at 11025 Hz for this rate.
TEST(EqCoefficients, HighCentreGivesNegativeGamma) {
    EqSectionValues s = Section(7, 0, 50, 15);  // 15 kHz, above a quarter of 44100
    EXPECT_LT(EqComputeCoefficients(&s, 44100).gamma, 0);
}

TEST(EqCoefficients, SectionWithoutQGivesZeroCoefficientsAndFlatResponse) {
    EqSectionValues s = Section(0, 0, 0, 80);
    const EqCoefficientTriple t = EqComputeCoefficients(&s, 44100);
    EXPECT_EQ(t.alphaNeg, 0);
    EXPECT_EQ(t.beta, 0);
    EXPECT_EQ(t.gamma, 0);
    EXPECT_EQ(EqSectionResponse(s, 1000.0, 44100), 0.0);
}

TEST(EqCoefficients, ResponseAtCentreIsTheAmp) {
    for (int32_t amp : {-10, -3, 0, 6, 10}) {
        EqSectionValues s = Section(4, amp, 37, 15);
        EqComputeCoefficients(&s, 44100);
        EXPECT_NEAR(EqSectionResponse(s, 1500.0, 44100), amp, 1e-9) << amp;
        // Far from the centre the section adds little.
        EXPECT_LT(std::fabs(EqSectionResponse(s, 20.0, 44100)), 0.5);
    }
}

TEST(EqCoefficients, ResponseIsFlatAtZeroAmp) {
    EqSectionValues s = Section(2, 0, 50, 30);
    EqComputeCoefficients(&s, 48000);
    // 23999 Hz sits just under half the sample rate. The comparison is exact, so even a rounding
    // residue would fail.
    for (double f : {10.0, 300.0, 5000.0, 23999.0}) EXPECT_EQ(EqSectionResponse(s, f, 48000), 0.0);
}

TEST(EqCoefficients, LoadLimits) {
    // Too large a Q is not clamped to the nearest limit: 100 is accepted, but 150 falls back to
    // 10, a Q of 1.
    EXPECT_EQ(EqLimitQTenths(150), 10);
    EXPECT_EQ(EqLimitQTenths(5), 1);
    EXPECT_EQ(EqLimitQTenths(10), 10);
    EXPECT_EQ(EqLimitQTenths(100), 100);
    EXPECT_EQ(EqClampToSlider(EqLimitQTenths(5), EQ_Q_MIN, EQ_Q_MAX), 10);  // the slider holds 1 at 10
    EXPECT_EQ(EqLimitRange(9), 7);
    EXPECT_EQ(EqLimitRange(-1), 0);
    EXPECT_EQ(EqLimitAmp(-25), -10);
    EXPECT_EQ(EqLimitAmp(11), 10);
    // Frequency limits are in slider units, so they depend on the range's multiplier.
    EXPECT_EQ(EqLimitFreq(1, 5), 10);  // 100 Hz
    EXPECT_EQ(EqLimitFreq(0, 15), 50);
    EXPECT_EQ(EqLimitFreq(7, 99), 20);
}

TEST(EqCoefficients, RangesCoverFiftyHertzToTwentyKilohertz) {
    EXPECT_EQ(FREQ_RANGES[0].minimum * FREQ_RANGES[0].multiplier, 50);
    // Each range must end at the frequency where the next begins, leaving neither gap nor overlap.
    for (int r = 0; r + 1 < EQ_FREQ_RANGES; ++r) {
        EXPECT_EQ(FREQ_RANGES[r].maximum * FREQ_RANGES[r].multiplier,
                  FREQ_RANGES[r + 1].minimum * FREQ_RANGES[r + 1].multiplier);
    }
    EXPECT_EQ(FREQ_RANGES[7].maximum * FREQ_RANGES[7].multiplier, 20000);
}

}  // namespace
