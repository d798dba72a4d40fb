#include "offline/meter_recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

TEST(MeterRecorder, KeepsHandOverAndSetsValuesBackAsMetersDo) {
    MeterRecorder r;
    MeterRecorderInit(&r);
    const DspMeterSink& s = r.sink;
    int32_t l = 100, rr = 200, gain = 12345, level = 999;
    s.showStereoPeak(s.user, DSP_METER_EQ, &l, &rr);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(rr, 0);
    s.showGain(s.user, DSP_METER_MID2, &gain);
    EXPECT_EQ(gain, 0x7FFFFFFF);
    s.showLimiterGain(s.user, DSP_METER_LIMITER, &level, 0x00FFFFFF);
    EXPECT_EQ(level, 0);
    s.showLamp(s.user, DSP_METER_GATE, 1);
    EXPECT_EQ(r.record.eqLeft, 100);
    EXPECT_EQ(r.record.eqRight, 200);
    EXPECT_EQ(r.record.bandMinGain[2], 12345);
    EXPECT_EQ(r.record.limiterLevel, 999);
    EXPECT_EQ(r.record.gateFlag, 1);
    EXPECT_EQ(r.record.inLeft, 0);

    char line[256] = {};
    FILE* f = fmemopen(line, sizeof line, "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MeterRecordWrite(f, 7, r.record), 1);
    std::fclose(f);
    EXPECT_STREQ(line, "7,0,0,100,200,0,0,0,0,0,12345,0,999,1\n");

    MeterRecorderClear(&r);
    EXPECT_EQ(r.record.eqLeft, 0);
}

}  // namespace
