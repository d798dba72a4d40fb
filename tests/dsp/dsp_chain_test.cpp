// Whole-chain behaviour: silence, determinism, continuity, parameter timing, meters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "dsp/dsp_processor.h"
#include "dsp/dsp_stages.h"
#include "meter_call_log.h"
#include "signal.h"

namespace {

std::unique_ptr<DspProcessor> Fresh() {
    auto p = std::make_unique<DspProcessor>();
    DspProcessorInit(p.get());
    return p;
}

bool SameBlock(const AudioBlock& a, const AudioBlock& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

}  // namespace

TEST(Chain, InitSetsParametersStateAndZeroMeters) {
    auto p = Fresh();
    EXPECT_EQ(std::memcmp(&p->parameters, &DSP_INITIAL_PARAMETERS, sizeof(DspParameters)), 0);
    EXPECT_EQ(p->state.agcEnvelope, 0x07FFFFFF);
    EXPECT_EQ(p->state.band[3][1].appliedGain, 0x7FFFFFFF);
    EXPECT_EQ(p->state.gateFlag, 0);
    const DspMeterValues zero{};
    EXPECT_EQ(std::memcmp(&p->meters, &zero, sizeof(zero)), 0);
    EXPECT_EQ(p->sink, nullptr);
}

TEST(Chain, SilenceFromFreshStateAndAfterMaterialIsSilence) {
    auto p = Fresh();
    AudioBlock b;
    AudioBlock silent;
    FillBlock(&silent, 0, 0);
    b = silent;
    DspProcessorRun(p.get(), &b);
    EXPECT_TRUE(SameBlock(b, silent));

    // Material with a positive offset, so that the DC mean decays all the way to 0 in the
    // silence (from below, the floored update stops at -65535, which still reads as 1).
    TestSignal sig;
    for (int i = 0; i < 40; ++i) {
        sig.Programme(&b, 0.7);
        for (int16_t& v : b.samples) v = static_cast<int16_t>(v + 3000);
        DspProcessorRun(p.get(), &b);
    }
    for (int i = 0; i < 600; ++i) {
        b = silent;
        DspProcessorRun(p.get(), &b);
    }
    for (int i = 0; i < 4; ++i) {
        b = silent;
        DspProcessorRun(p.get(), &b);
        EXPECT_TRUE(SameBlock(b, silent)) << i;
    }
}

TEST(Chain, SameInputFromFreshStateGivesSameBytes) {
    auto p1 = Fresh();
    auto p2 = Fresh();
    TestSignal s1, s2;
    bool anyNonZero = false;
    for (int i = 0; i < 20; ++i) {
        AudioBlock a, b;
        s1.Programme(&a);
        s2.Programme(&b);
        DspProcessorRun(p1.get(), &a);
        DspProcessorRun(p2.get(), &b);
        ASSERT_TRUE(SameBlock(a, b)) << i;
        for (int16_t v : a.samples) anyNonZero |= v != 0;
    }
    EXPECT_TRUE(anyNonZero);
}

TEST(Chain, StateContinuesAcrossBlocks) {
    // Block B after A is not block B from a fresh start; the state is never reset.
    TestSignal sig;
    AudioBlock a[4];
    for (auto& blk : a) sig.Programme(&blk);
    auto continued = Fresh();
    AudioBlock out[4];
    for (int i = 0; i < 4; ++i) {
        out[i] = a[i];
        DspProcessorRun(continued.get(), &out[i]);
    }
    auto fresh = Fresh();
    AudioBlock late = a[3];
    DspProcessorRun(fresh.get(), &late);
    EXPECT_FALSE(SameBlock(late, out[3]));
    // The output lags the input by about 1150 frames: the first block is silence plus the
    // start of the first frames' response, continuing smoothly into the second.
    EXPECT_EQ(out[0].samples[0], 0);
    EXPECT_NE(out[2].samples[2 * 100], 0);
}

TEST(Chain, ParameterChangeBetweenBlocksActsFromFirstSample) {
    // The output level has no state, so a change before block 2 must give exactly the block 2
    // of a processor that had the new value all along.
    TestSignal s1, s2;
    auto changed = Fresh();
    auto always = Fresh();
    always->parameters.outputLevel = 0x1FFFFFFF;
    AudioBlock a, b;
    for (int i = 0; i < 3; ++i) {
        s1.Programme(&a);
        s2.Programme(&b);
        DspProcessorRun(changed.get(), &a);
        DspProcessorRun(always.get(), &b);
    }
    EXPECT_FALSE(SameBlock(a, b));
    DspParamStore(changed->parameters.outputLevel, 0x1FFFFFFF);
    s1.Programme(&a);
    s2.Programme(&b);
    DspProcessorRun(changed.get(), &a);
    DspProcessorRun(always.get(), &b);
    EXPECT_TRUE(SameBlock(a, b));

    DspParamStore(changed->parameters.outputLevel, 0);
    s1.Programme(&a);
    DspProcessorRun(changed.get(), &a);
    for (int16_t v : a.samples) ASSERT_EQ(v, 0);
}

TEST(Chain, LookaheadStepAtTheBypassGainGivesSixteenTimesTheDelayedBand) {
    // One look-ahead step with the band gain that compressor and limiter bypassed leave
    // (0x1FFFFFFE): at unity drives the output is hi(x * 0x1FFFFFFE) * 128, about 16 times
    // the delayed band value. No bypass flag is involved: the gain is set directly.
    DspState s{};
    LookaheadLine& line = s.lookahead[0];
    BandChannelState& bc = s.band[0][0];
    bc.appliedGain = 0x1FFFFFFE;
    line.sample[0][0] = 1 << 20;
    EXPECT_EQ(dsp::LookaheadStep(&line, &bc, 0, 0, 0), ((1 << 20) >> 3) * 128 - 128);
}

TEST(Meters, HandOverOrderAndValues) {
    auto p = Fresh();
    MeterCallLog rec;
    p->sink = &rec.sink;
    AudioBlock b;
    FillBlock(&b, -32768, 1000);
    DspProcessorRun(p.get(), &b);
    ASSERT_EQ(rec.calls.size(), 10u);
    const DspMeterId order[] = {DSP_METER_INPUT, DSP_METER_EQ, DSP_METER_OUTPUT, DSP_METER_AGC, DSP_METER_HF,
                                DSP_METER_MID1, DSP_METER_MID2, DSP_METER_BASS, DSP_METER_LIMITER, DSP_METER_GATE};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(rec.calls[i].meter, order[i]);
    EXPECT_EQ(rec.calls[0].a, 32767);  // -32768 counts as 32767
    EXPECT_EQ(rec.calls[0].b, 999);    // first DC-free sample of a constant 1000
    // Post-equaliser peak: the left input level saturates at -2^31, which is never a peak.
    EXPECT_EQ(rec.calls[1].a, 0);
    EXPECT_EQ(rec.calls[1].b, (dsp::InputLevel(999, 0x7FFFFFFF) >> 16));
    // First block: the minimum gains start at 0.
    for (int i = 3; i < 8; ++i) EXPECT_EQ(rec.calls[i].a, 0) << i;
    EXPECT_GE(rec.calls[8].a, LIMITER_THRESHOLD);
    EXPECT_EQ(rec.calls[8].b, LIMITER_THRESHOLD);
    EXPECT_EQ(rec.calls[9].a, p->state.gateFlag);
    // Reset by the sink: the lane peaks, peaks and level are 0, gains full scale.
    EXPECT_EQ(p->meters.inputLanePeaks[0], 0);
    EXPECT_EQ(p->meters.agcMinGain, 0x7FFFFFFF);

    // Second block: gains now start from 0x7FFFFFFF and show real values.
    rec.calls.clear();
    FillBlock(&b, 0, 0);
    DspProcessorRun(p.get(), &b);
    EXPECT_GT(rec.Last(DSP_METER_AGC)->a, 0);
    EXPECT_GT(rec.Last(DSP_METER_HF)->a, 0);
    EXPECT_EQ(rec.Last(DSP_METER_INPUT)->a, 508);  // the DC blocker's answer to the step back to 0
    EXPECT_EQ(rec.Last(DSP_METER_GATE)->a, p->state.gateFlag);
}

TEST(Meters, BypassesKeepMetersMoving) {
    auto p = Fresh();
    MeterCallLog rec;
    p->sink = &rec.sink;
    p->parameters.agcBypass = 1;
    p->parameters.compressorBypass = 1;
    p->parameters.limiterBypass = 1;
    TestSignal sig;
    AudioBlock b;
    for (int i = 0; i < 30; ++i) {
        sig.Programme(&b);
        DspProcessorRun(p.get(), &b);
    }
    EXPECT_LT(rec.Last(DSP_METER_AGC)->a, 0x7FFFFFDF);  // the gain the AGC would apply
    for (int m = DSP_METER_HF; m <= DSP_METER_BASS; ++m) {
        EXPECT_EQ(rec.Last(static_cast<DspMeterId>(m))->a, 0x7FFFFFFF);
    }
    EXPECT_GT(rec.Last(DSP_METER_LIMITER)->a, LIMITER_THRESHOLD);
}

TEST(Meters, AgcBypassPassesStageInputUnchanged) {
    // With the AGC bypassed, agcInputLevel has no effect on the audio.
    TestSignal s1, s2;
    auto p1 = Fresh();
    auto p2 = Fresh();
    p1->parameters.agcBypass = p2->parameters.agcBypass = 1;
    p2->parameters.agcInputLevel = 0x0FFFFFFF;
    for (int i = 0; i < 6; ++i) {
        AudioBlock a, b;
        s1.Programme(&a);
        s2.Programme(&b);
        DspProcessorRun(p1.get(), &a);
        DspProcessorRun(p2.get(), &b);
        ASSERT_TRUE(SameBlock(a, b)) << i;
    }
}

TEST(Meters, WithoutSinkValuesKeepCollecting) {
    auto p = Fresh();
    AudioBlock b;
    FillBlock(&b, -32768, 0);
    DspProcessorRun(p.get(), &b);
    FillBlock(&b, 0, 0);
    DspProcessorRun(p.get(), &b);
    EXPECT_EQ(p->meters.inputLanePeaks[0], 32767);
    EXPECT_EQ(p->meters.agcMinGain, 0);
    EXPECT_EQ(p->meters.bandMinGain[2], 0);
    EXPECT_GT(p->meters.eqPeakLeft, 1 << 24);  // still the 32-bit value

    // A sink that leaves values alone: the peaks have been shifted and keep collecting.
    MeterCallLog rec;
    rec.resetValues = false;
    p->sink = &rec.sink;
    DspProcessorRun(p.get(), &b);
    EXPECT_EQ(rec.Last(DSP_METER_INPUT)->a, 32767);
    EXPECT_EQ(p->meters.inputLanePeaks[0], 0);  // the lanes are combined and cleared
    EXPECT_EQ(p->meters.inputLeft, 32767);
    EXPECT_EQ(rec.Last(DSP_METER_AGC)->a, 0);
}

TEST(Chain, ProgramInstanceProcessesInPlace) {
    AudioBlock b;
    FillBlock(&b, 0, 0);
    DspProcessBlock(&b);
    for (int16_t v : b.samples) ASSERT_EQ(v, 0);
    EXPECT_EQ(DspProgramProcessor()->parameters.limiterBypass, 1);
}
