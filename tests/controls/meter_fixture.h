// Meters in a headless parent window, with the settings every meter of the main window uses.
#pragma once

#include <cstring>

#include "controls/level_meter.h"
#include "controls/meter_sink.h"
#include "controls_fixture.h"

class MetersTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        ASSERT_EQ(MeterModuleInit(nullptr, &lock_, ""), 1);
    }
    LevelMeter* Make(int32_t kind, const char* label, int width = 80, int height = 300, int32_t rate = 44100) {
        MeterSetRow row{DSP_METER_INPUT, label, 10, 10, width, height, kind, kind == METER_LAMP ? 100 : 70};
        const MeterSettings s = MeterSettingsOfRow(row, rate);
        LevelMeter* m = MeterCreate(parent_, &s);
        UiPumpPending();
        return m;
    }
    static Color At(LevelMeter* m, int x, int y) { return DcGetPixel(m->context, x, y); }
    // Rows of column x from top to bottom - 1 that have the colour.
    static int Count(LevelMeter* m, int x, int top, int bottom, Color c) {
        int n = 0;
        for (int y = top; y < bottom; ++y) n += At(m, x, y) == c;
        return n;
    }
    void Gain(LevelMeter* m, int32_t gain) {
        AudioLockGuard guard(&lock_);
        MeterShowGain(m, &gain);
    }
    void Stereo(LevelMeter* m, int32_t left, int32_t right) {
        AudioLockGuard guard(&lock_);
        MeterShowStereoPeak(m, &left, &right);
    }
    void Lamp(LevelMeter* m, int32_t flag) {
        AudioLockGuard guard(&lock_);
        MeterShowLamp(m, flag);
    }

    AudioLock lock_;
};
