// Meters in a headless parent window, with the settings every meter of the main window uses.
#pragma once

#include <cstring>

#include "controls/level_meter.h"
#include "controls/meter_sink.h"
#include "controls_fixture.h"

// One meter per hand-over value, in a row: each kind, labelled by what it shows.
constexpr MeterSetRow TEST_METER_ROWS[DSP_METER_COUNT] = {
    {DSP_METER_INPUT, "In", 0, 40, 80, 300, METER_STEREO, 70},
    {DSP_METER_EQ, "EQ", 80, 40, 80, 300, METER_STEREO, 70},
    {DSP_METER_OUTPUT, "Out", 160, 40, 80, 300, METER_STEREO, 70},
    {DSP_METER_AGC, "AGC", 240, 40, 60, 300, METER_BAR, 70},
    {DSP_METER_HF, "HF", 300, 40, 60, 300, METER_BAR, 70},
    {DSP_METER_MID1, "M1", 360, 40, 60, 300, METER_BAR, 70},
    {DSP_METER_MID2, "M2", 420, 40, 60, 300, METER_BAR, 70},
    {DSP_METER_BASS, "Bass", 480, 40, 60, 300, METER_BAR, 70},
    {DSP_METER_LIMITER, "Lim", 540, 40, 60, 300, METER_BAR, 70},
    {DSP_METER_GATE, "Gate", 600, 10, 60, 25, METER_LAMP, 100},
};

// Builds level meters on the parent window and reads back what they drew. Tests make a single
// meter with Make or the whole row with MakeBank, feed it through Gain, Stereo or Lamp, and look
// at the pixels with At and Count. The feeding helpers hold the same lock that was handed to the
// meter module, so a test feeds a meter under the conditions of an audio thread.
class MetersTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // Comes after the base set-up and before the first meter is made; a failure here ends the
        // test before its body runs.
        ASSERT_EQ(MeterModuleInit(nullptr, &lock_, ""), 1);
    }
    // The row goes through MeterSettingsOfRow, as a table row would, and its hand-over value is
    // DSP_METER_INPUT whatever the kind. Pumping lets the messages of the creation run before a
    // test looks at pixels.
    LevelMeter* Make(int32_t kind, const char* label, int width = 80, int height = 300, int32_t rate = 44100) {
        MeterSetRow row{DSP_METER_INPUT, label, 10, 10, width, height, kind, kind == METER_LAMP ? 100 : 70};
        const MeterSettings s = MeterSettingsOfRow(row, rate);
        LevelMeter* m = MeterCreate(parent_, &s);
        UiPumpPending();
        return m;
    }
    int MakeBank(MeterBank* bank, int32_t rate) {
        return MeterBankCreate(parent_, TEST_METER_ROWS, DSP_METER_COUNT, rate, bank);
    }
    // Reads the meter's own drawing context, not the window on the screen, and takes no lock.
    static Color At(LevelMeter* m, int x, int y) { return DcGetPixel(m->context, x, y); }
    // Rows of column x from top to bottom - 1 that have the colour.
    static int Count(LevelMeter* m, int x, int top, int bottom, Color c) {
        int n = 0;
        // The comparison adds 1 or 0; row bottom itself is left out, so top 10 and bottom 12 look
        // at rows 10 and 11.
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

    // A member, so the address given to MeterModuleInit stays valid through the body and TearDown.
    AudioLock lock_;
};
