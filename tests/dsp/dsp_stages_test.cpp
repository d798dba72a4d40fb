// Worked numbers of the individual stages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/dsp_stages.h"

using namespace dsp;

namespace {

DspState FreshState() {
    DspState s;
    std::memset(&s, 0, sizeof(s));
    s.agcEnvelope = AGC_INITIAL_ENVELOPE;
    return s;
}

}  // namespace

TEST(FixedPoint, PrimitivesRoundAndSaturateAsNamed) {
    EXPECT_EQ(fx::MulHiQ31(-1, 1), -1);  // floor, not truncation
    EXPECT_EQ(fx::MulHiQ31(0x7FFFFFFF, 0x7FFFFFFF), 0x3FFFFFFF);
    EXPECT_EQ(fx::MulHiQ31(INT32_MIN, INT32_MIN), 0x40000000);
    EXPECT_EQ(fx::AddWrap32(0x7FFFFFFF, 1), INT32_MIN);
    EXPECT_EQ(fx::ShlWrap32(0x40000000, 1), INT32_MIN);
    EXPECT_EQ(fx::ShlSat32(0x10000000, 4), 0x7FFFFFFF);
    EXPECT_EQ(fx::ShlSat32(-0x10000001, 4), INT32_MIN);
    EXPECT_EQ(fx::ShlSat32(-3, 7), -384);
    EXPECT_EQ(fx::AbsWrap32(INT32_MIN), INT32_MIN);
    EXPECT_EQ(fx::ShrMod32(-1024, 33), -512);  // counts modulo 32
    EXPECT_EQ(fx::AddSat16(30000, 30000), 32767);
    EXPECT_EQ(fx::SubSat16(-30000, 30000), -32768);
    EXPECT_EQ(fx::FirOutput16(0xFFFFFFFFu), -2);
    EXPECT_EQ(fx::FirOutput16(0x40000000u), 32767);
}

// The checking build (the sanitizer run's) stops at a primitive used outside its range;
// the values come through volatiles so that nothing is decided at compile time.
TEST(FixedPointDeathTest, CheckingBuildStopsAtBrokenPreconditions) {
#if !defined(VORA_FIXED_CHECKS)
    GTEST_SKIP() << "built without VORA_FIXED_CHECKS";
#else
    volatile int32_t top = INT32_MAX, bottom = INT32_MIN, shift = 32, half = BAND_THRESHOLD / 2;
    EXPECT_DEATH(fx::ShlWrap32(1, shift), "fixed-point check failed: s >= 0 && s <= 31");
    EXPECT_DEATH(fx::ShlSat32(1, -shift), "fixed-point check failed: s >= 0 && s <= 31");
    EXPECT_DEATH(fx::Add32(top, 1), "fixed-point check failed: r >= INT32_MIN");
    EXPECT_DEATH(fx::Sub32(bottom, 1), "fixed-point check failed: r >= INT32_MIN");
    // D = 2 * half would give exactly 2^31, which wraps; D = 2 * half + 1 is the least allowed.
    EXPECT_DEATH(fx::Q31Quotient(half, 2 * int64_t{half}), "fixed-point check failed: halfThreshold >= 0");
    EXPECT_EQ(fx::Q31Quotient(half, 2 * int64_t{half} + 1), 0x7FFFFFDF);
#endif
}

TEST(InputConditioning, DcRemovalFirstSampleAndDecay) {
    int32_t mean = 0;
    EXPECT_EQ(DcRemove(&mean, 10000), 9999);
    EXPECT_EQ(mean, 5000);
    int16_t d = 0;
    for (int n = 1; n < 65536; ++n) d = DcRemove(&mean, 10000);
    // One time constant: about 10000/e.
    EXPECT_NEAR(d, 3679, 10);
}

TEST(InputConditioning, DcRemovalSaturatesOnFullScaleStep) {
    int32_t mean = 0;
    for (int n = 0; n < 2000000; ++n) DcRemove(&mean, -32768);
    EXPECT_EQ(DcRemove(&mean, 32767), 32767);
    EXPECT_EQ(InputPeakMagnitude(-32768), 32767);
    EXPECT_EQ(InputPeakMagnitude(-5), 5);
}

TEST(InputConditioning, DcMeanStopsShortOfZeroFromBelow) {
    // The floored update moves a negative mean no closer than -65535, which still reads as a
    // DC-free sample of 1; from above the mean reaches 0.
    int32_t below = -65535, above = 65535;
    for (int n = 0; n < 100000; ++n) {
        ASSERT_EQ(DcRemove(&below, 0), 1);
        DcRemove(&above, 0);
    }
    EXPECT_EQ(below, -65535);
    EXPECT_EQ(above, 0);
    EXPECT_EQ(DcRemove(&above, 0), 0);
}

TEST(InputConditioning, InputLevelTable) {
    struct Case { int16_t d; int32_t gain; int32_t out; };
    const Case cases[] = {
        {8192, 0x7FFFFFFF, 2147483640},   // four times, one step short
        {8192, 0x1FFFFFFF, 536870904},    // unity at one quarter
        {16384, 0x7FFFFFFF, 0x7FFFFFFF},  // beyond the range: saturates
        {-32768, 0x7FFFFFFF, INT32_MIN},
        {-1, 0x7FFFFFFF, -262144},
        {1000, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(InputLevel(c.d, c.gain), c.out) << c.d << " " << c.gain;
}

TEST(Equaliser, ZeroBoostPassesInput) {
    EqHistory h{};
    const auto& c = DSP_INITIAL_PARAMETERS.eqSections[0];
    for (int n = 0; n < 1000; ++n) {
        const int32_t x = (n * 7919 % 2001 - 1000) * 1000000;
        ASSERT_EQ(EqSection(&h, c.alphaNeg, c.beta, c.gamma, 0, x), x);
    }
}

TEST(Equaliser, OverflowZeroesSampleAndRestartsHistory) {
    EqHistory h{};
    h.y1 = 12345;
    h.y2 = 678;
    // a = 2: the band-pass output 4 * 2^29 leaves the 32-bit range at the second doubling.
    EXPECT_EQ(EqSection(&h, INT32_MIN, 0, 0, 0, 1 << 30), 0);
    EXPECT_EQ(h.y1, 0);
    EXPECT_EQ(h.y2, 0);
    EXPECT_EQ(h.x1, 1 << 30);
    EXPECT_EQ(h.x2, 0);
    // The next sample is processed normally: y = 4 * (0 - hi(-2^31 * 1000)) = 2000.
    EXPECT_EQ(EqSection(&h, INT32_MIN, 0, 0, 0, 1000), 1000);
    EXPECT_EQ(h.y1, 2000);
    EXPECT_EQ(h.y2, 0);
}

TEST(Equaliser, OverflowInBoostPathZeroesSample) {
    EqHistory h{};
    // y = 2000 as above; boost 2^30 gives o = 500 * 8, fine; a huge x makes out overflow.
    EXPECT_EQ(EqSection(&h, INT32_MIN, 0, 0, 1 << 30, 1000), 1000 + 4000);
    EqHistory h2{};
    EXPECT_EQ(EqSection(&h2, -(1 << 20), 0, 0, 0x7FFFFFFF, 0x7FFFFFF0), 0);
    EXPECT_EQ(h2.y1, 0);
}

TEST(Equaliser, BandPassMatchesDifferenceEquation) {
    // y[n] = a (x[n] - x[n-2]) + c y[n-1] - b y[n-2] in real numbers, with floors on each product.
    EqHistory h{};
    const int32_t alphaNeg = -6982026, beta = 1059776737, gamma = 2115266883, boost = 1 << 27;
    double y1 = 0, y2 = 0, x1 = 0, x2 = 0;
    for (int n = 0; n < 200; ++n) {
        const int32_t x = n == 0 ? 1 << 28 : 0;
        const int32_t out = EqSection(&h, alphaNeg, beta, gamma, boost, x);
        const double y = -alphaNeg / 1073741824.0 * (x - x2) + gamma / 1073741824.0 * y1 - beta / 1073741824.0 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        // Each product floors; the pole radius near 0.99 lets those errors add up to a few 1000.
        EXPECT_NEAR(h.y1, y, 4096.0) << n;
        EXPECT_NEAR(out, x + boost / 536870912.0 * y, 1024.0) << n;
    }
}

TEST(Agc, FirstLevelFromFreshState) {
    DspState s = FreshState();
    const DspParameters& p = DSP_INITIAL_PARAMETERS;
    AgcGate(&s, 1 << 30, p.gateAttackShift, p.gateDecayShift, p.gateThreshold);
    EXPECT_EQ(s.gateEnvelope, 16777216);
    EXPECT_EQ(s.gateFlag, 1);
    AgcEnvelope(&s, 1 << 30, p.agcAttackShift, p.agcDecayShift, p.agcRestingLevel, p.gatedDriftShift);
    EXPECT_EQ(s.agcEnvelope, 134232063);
    EXPECT_EQ(AgcGain(s.agcEnvelope), 1073627124);
}

TEST(Agc, GainTable) {
    struct Case { int32_t envelope; int32_t gain; };
    const Case cases[] = {
        {AGC_TARGET, 0x7FFFFFDF}, {0, 0x7FFFFFDF}, {-5, 0x7FFFFFDF},
        {AGC_INITIAL_ENVELOPE, 0x3FFFFFE7}, {0x1FFFFFFF, 0x0FFFFFF8}, {0x7FFFFFFF, 0x03FFFFFE},
    };
    for (const Case& c : cases) EXPECT_EQ(AgcGain(c.envelope), c.gain) << c.envelope;
}

TEST(Agc, GateThresholdAndEnvelopeBranches) {
    DspState s = FreshState();
    s.gateEnvelope = 1000;
    AgcGate(&s, 1000, 6, 13, 1000);  // equal level: attack branch adds 0; at the threshold: open
    EXPECT_EQ(s.gateEnvelope, 1000);
    EXPECT_EQ(s.gateFlag, 0);
    AgcGate(&s, 0, 6, 13, 1000);
    EXPECT_EQ(s.gateEnvelope, 1000 - (1000 >> 13));
    EXPECT_EQ(s.gateFlag, 0);  // 1000 >> 13 is 0
    AgcGate(&s, 0, 6, 3, 1000);
    EXPECT_EQ(s.gateEnvelope, 1000 - 125);
    EXPECT_EQ(s.gateFlag, 1);

    // Gated: a level equal to the envelope still takes the attack branch.
    s.agcEnvelope = 5000;
    AgcEnvelope(&s, 5000, 16, 20, 0x1FFFFFFF, 0);
    EXPECT_EQ(s.agcEnvelope, 5000);
    // Gated and below: drift shift 0 jumps to the resting level.
    AgcEnvelope(&s, 0, 16, 20, 0x1FFFFFFF, 0);
    EXPECT_EQ(s.agcEnvelope, 0x1FFFFFFF);
    // Drift downward uses an arithmetic shift.
    AgcEnvelope(&s, 0, 16, 20, 0x0FFFFFFF, 4);
    EXPECT_EQ(s.agcEnvelope, 0x1FFFFFFF + ((0x0FFFFFFF - 0x1FFFFFFF) >> 4));
    // Open gate: decay toward zero.
    s.gateFlag = 0;
    s.agcEnvelope = 1 << 20;
    AgcEnvelope(&s, 0, 16, 4, 0x1FFFFFFF, 0);
    EXPECT_EQ(s.agcEnvelope, (1 << 20) - (1 << 16));
}

TEST(Agc, SilenceDriftsTowardRestingGain) {
    DspState s = FreshState();
    const DspParameters& p = DSP_INITIAL_PARAMETERS;
    int32_t previous = AgcGain(s.agcEnvelope);
    EXPECT_EQ(previous, 0x3FFFFFE7);  // four times
    for (int n = 0; n < 44100 * 20; ++n) {
        AgcGate(&s, 0, p.gateAttackShift, p.gateDecayShift, p.gateThreshold);
        AgcEnvelope(&s, 0, p.agcAttackShift, p.agcDecayShift, p.agcRestingLevel, p.gatedDriftShift);
        ASSERT_EQ(s.gateFlag, 1);
        const int32_t g = AgcGain(s.agcEnvelope);
        ASSERT_LE(g, previous);
        previous = g;
    }
    EXPECT_NEAR(previous, 0x10000000, 0x10000000 / 200);  // unity: hi(a*G)*16 with G = 2^28
}

TEST(BandCompressor, GainTable) {
    struct Case { int32_t level; int32_t gain; };
    const Case cases[] = {
        {BAND_THRESHOLD, 0x7FFFFFC0},
        {2 * BAND_THRESHOLD + 1, 0x3FFFFFE0},
        {0x7FFFFFFF, 0x03FFFFFE},  // level + 1 is taken exactly
    };
    for (const Case& c : cases) EXPECT_EQ(BandGainForLevel(c.level), c.gain) << c.level;
    // Both bypasses: full band gain times one quarter.
    EXPECT_EQ(fx::ShlWrap32(fx::MulHiQ31(Q31_ONE, LIMITER_BYPASS_GAIN), 1), 0x1FFFFFFE);
}

TEST(BandCompressor, ZeroAfterNegativeStartsCycleAndEnvelopesFollowLatched) {
    BandChannelState b{};
    const BandTiming t = DSP_INITIAL_PARAMETERS.bandTiming[0];
    EXPECT_EQ(BandCompressor(&b, t, 1000, 1 << 28), BandGainForLevel(1 << 28));  // running peak counts
    EXPECT_EQ(b.latchedPeak, 0);
    b.previousSample = -1;
    BandCompressor(&b, t, 0, 5);
    EXPECT_EQ(b.latchedPeak, 1 << 28);
    EXPECT_EQ(b.runningPeak, 5);
    EXPECT_EQ(b.primaryEnvelope, (1 << 28) >> 4);
    EXPECT_EQ(b.secondaryEnvelope, (1 << 28) >> 13);
    b.previousSample = 0;  // zero after zero: no new cycle
    BandCompressor(&b, t, 0, 7);
    EXPECT_EQ(b.latchedPeak, 1 << 28);
    EXPECT_EQ(b.runningPeak, 7);
    // Decay moves toward zero once the latched peak is below the envelope.
    b.latchedPeak = 0;
    const int32_t env = b.primaryEnvelope;
    BandCompressor(&b, t, 0, 0);
    EXPECT_EQ(b.primaryEnvelope, env - (env >> 13));
}

TEST(Lookahead, CycleGainArrivesWithItsFirstSample) {
    LookaheadLine line{};
    BandChannelState b{};
    b.appliedGain = Q31_ONE;
    const int length = 8;
    // Cycles of 4 samples: -, +, +, - ... starting upward at n = 1, 5, 9, ...
    // The gain falls during the second cycle; its mark holds the cycle minimum.
    const int32_t gains[] = {100, 200, 300, 250, 260, 90, 80, 95, 300, 300, 300, 300};
    const int32_t xs[] = {-1, 1, 2, -3, -1, 1, 2, -3, -1, 1, 2, -3};
    int idx = 0;
    std::vector<int32_t> applied;
    for (int n = 0; n < 24; ++n) {
        b.bandGain = gains[n % 12] + (n >= 12 ? 1000 : 0);
        LookaheadStep(&line, &b, 0, idx, xs[n % 12] << 20);
        applied.push_back(b.appliedGain);
        idx = idx + 1 == length ? 0 : idx + 1;
    }
    // First mark (record 1, cycle n = 1..4, min 200) emerges at n = 9.
    for (int n = 0; n < 9; ++n) EXPECT_EQ(applied[n], Q31_ONE) << n;
    EXPECT_EQ(applied[9], 200);
    EXPECT_EQ(applied[12], 200);
    EXPECT_EQ(applied[13], 80);  // cycle n = 5..8
    EXPECT_EQ(applied[17], 300);   // cycle n = 9..12
    EXPECT_EQ(applied[21], 1200);  // cycle n = 13..16
}

TEST(Lookahead, OutputScalesDelayedSampleBy128AndSaturates) {
    LookaheadLine line{};
    BandChannelState b{};
    b.appliedGain = 0x1FFFFFFE;
    b.bandGain = 0x1FFFFFFE;
    line.sample[0][0] = 1 << 24;
    EXPECT_EQ(LookaheadStep(&line, &b, 0, 0, 0), fx::MulHiQ31(1 << 24, 0x1FFFFFFE) * 128);
    line.sample[0][1] = 1 << 30;
    b.appliedGain = Q31_ONE;
    EXPECT_EQ(LookaheadStep(&line, &b, 0, 1, 0), 0x7FFFFFFF);
}

TEST(Lookahead, NoUpwardCrossingKeepsAppliedGain) {
    LookaheadLine line{};
    BandChannelState b{};
    b.appliedGain = 12345;
    for (int n = 0; n < 5000; ++n) {
        b.bandGain = 1000 + n;
        LookaheadStep(&line, &b, 1, n % 876, 1 << 28);
    }
    EXPECT_EQ(b.appliedGain, 12345);
}

TEST(Limiter, GainAndHalfCycles) {
    EXPECT_EQ(LimiterGainForLevel(LIMITER_THRESHOLD), 0x7FFFFF7F);
    EXPECT_EQ(LimiterGainForLevel(0x7FFFFFFF), 16777214);
    // Below the threshold the band gains lose about one part in 2^24.
    EXPECT_EQ(fx::ShlWrap32(fx::MulHiQ31(0x7FFFFFC0, 0x7FFFFF7F), 1), 0x7FFFFF3E);

    DspState s = FreshState();
    s.limiterRunningPeak[0] = 10;
    LimiterHalfCycle(&s, 0, 0);  // zero after zero: no change of sign
    EXPECT_EQ(s.limiterLatchedPeak[0], 0);
    LimiterHalfCycle(&s, 0, -20);
    EXPECT_EQ(s.limiterLatchedPeak[0], 10);
    EXPECT_EQ(s.limiterRunningPeak[0], 20);
    LimiterHalfCycle(&s, 0, 0);  // zero after negative: a change
    EXPECT_EQ(s.limiterLatchedPeak[0], 20);
    EXPECT_EQ(s.limiterRunningPeak[0], 0);
    EXPECT_EQ(LimiterHalfCycle(&s, 0, INT32_MIN), INT32_MIN);  // |-2^31| never becomes a peak
    EXPECT_EQ(s.limiterRunningPeak[0], 0);
}

TEST(Limiter, WindowCoversLast433To480Samples) {
    for (int at : {0, 47}) {
        DspState s = FreshState();
        for (int n = 0; n < at; ++n) LimiterWindow(&s, 0);
        int visible = 0;
        for (int n = at; n < at + 1000; ++n) visible += LimiterWindow(&s, n == at ? 777 : 0) == 777;
        EXPECT_EQ(visible, at == 0 ? 480 : 433);
    }
}

TEST(OutputStage, ClampsBeforeShift) {
    struct Case { int16_t x; int32_t level; int16_t out; };
    const Case cases[] = {
        {16383, 0x7FFFFFFF, 32765}, {16384, 0x7FFFFFFF, 32767}, {-32768, 0x7FFFFFFF, -32768},
        {12345, 0x3FFFFFFF, 12344}, {-12345, 0x3FFFFFFF, -12345}, {0, 0x7FFFFFFF, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::Narrow32To16(OutputStage(c.x, c.level)), c.out) << c.x << " " << c.level;
    }
}
