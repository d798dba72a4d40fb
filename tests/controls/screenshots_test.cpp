// Pictures of the controls, written into the build tree for people to look at.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "controls/bypass_switch.h"
#include "controls/level_meter.h"
#include "controls/meter_sink.h"
#include "controls/push_button.h"
#include "controls/slider.h"
#include "meter_fixture.h"

namespace {

std::string Output(const char* name) {
    mkdir(VORA_SCREENSHOT_DIR, 0755);
    return std::string(VORA_SCREENSHOT_DIR) + "/" + name;
}

class Screenshots : public MetersTest {
protected:
    void SetUp() override {
        MetersTest::SetUp();
        ASSERT_EQ(ButtonModuleInit(nullptr), 1);
        ASSERT_EQ(SliderModuleInit(nullptr, nullptr, ""), 1);
        ASSERT_EQ(SwitchModuleInit(nullptr, nullptr, ""), 1);
    }
};

int Nothing(PushButton*, void*) { return 0; }
int NothingSlider(SliderControl*, void*) { return 0; }

TEST_F(Screenshots, ButtonsInEveryState) {
    const char* texts[] = {"PLAY", "STOP", "RECORD", "PAUSE", "REV"};
    const Color lamps[] = {Rgb(0, 255, 0), Rgb(255, 255, 0), Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(0, 255, 0)};
    PushButton* lit[5] = {};
    for (int lamp = 0; lamp < 2; ++lamp) {
        for (int32_t state = BUTTON_UP; state <= BUTTON_BLANK; ++state) {
            ButtonSettings s{};
            s.x = 10 + 90 * state;
            s.y = 10 + 40 * lamp;
            s.width = 80;
            s.height = 25;
            std::strcpy(s.text, texts[state]);
            if (lamp == 0) std::strcpy(s.activeText, "Controls");
            s.lampColor = lamps[state];
            s.lamp = lamp;
            s.type = BUTTON_LATCHING;
            s.callbackMode = BUTTON_CALL_ON_PRESS;
            s.callback = Nothing;
            PushButton* b = ButtonCreate(parent_, &s);
            ASSERT_NE(b, nullptr);
            ButtonSetState(b, state);
            if (lamp) lit[state] = b;
        }
    }
    int32_t flags[2] = {};
    SwitchCreate(parent_, 10, 100, 80, 25, &flags[0], "EQ Bypass");
    BypassSwitch* out = SwitchCreate(parent_, 100, 100, 80, 25, &flags[1], "AGC Bypass");
    Click(out->button->window, 40, 12);
    UiPumpPending();
    EXPECT_EQ(UiSavePng(parent_, Output("buttons.png").c_str()), 1);
    // The lamp's middle: dim (half) while up, lit when pressed or on, where each face has it.
    EXPECT_EQ(Pixel(lit[BUTTON_UP]->window, 11, 11), Rgb(0, 128, 0));
    EXPECT_EQ(Pixel(lit[BUTTON_PRESSED]->window, 13, 13), lamps[BUTTON_PRESSED]);
    EXPECT_EQ(Pixel(lit[BUTTON_ON]->window, 12, 12), lamps[BUTTON_ON]);
    // The clicked switch is out: its lamp dims.
    EXPECT_EQ(Pixel(out->button->window, 11, 11), Rgb(0, 128, 0));
}

TEST_F(Screenshots, Sliders) {
    SliderCreate(parent_, 0, 0, "Attn Left(dB)", 0, -30, 10, 0, NothingSlider, nullptr, "");
    SliderCreate(parent_, 125, 0, "Attack", 16, 5, 20, 0, NothingSlider, nullptr, "");
    SliderControl* moved = SliderCreate(parent_, 250, 0, "Freq", 15, 10, 20, -1, NothingSlider, nullptr, "k");
    SliderCreate(parent_, 375, 0, "Wide", 75, 0, 150, 1, NothingSlider, nullptr, "");
    SliderCreate(parent_, 0, 210, "Top", 10, 0, 10, 0, NothingSlider, nullptr, "");
    SliderCreate(parent_, 125, 210, "Bottom", 0, 0, 10, 0, NothingSlider, nullptr, "");
    UiPumpPending();
    SliderSetValue(moved, 18);  // moved by block transfers after painting
    UiPumpPending();
    EXPECT_EQ(UiSavePng(parent_, Output("sliders.png").c_str()), 1);
    // The knob's white top edge at 18 (y 70 - 12), the plain face where it stood at 15.
    EXPECT_EQ(Pixel(moved->window, 80, 58), Rgb(255, 255, 255));
    EXPECT_EQ(Pixel(moved->window, 80, 115 - 12), Rgb(192, 192, 192));
}

TEST_F(Screenshots, MetersOfEachKind) {
    MeterBank bank{};
    ASSERT_EQ(MakeBank(&bank, 44100), 1);
    UiPumpPending();
    // Feed 17 blocks so that the delay line has passed: levels, reductions, a lit lamp.
    for (int k = 0; k < 17; ++k) {
        AudioLockGuard guard(&lock_);
        int32_t l = 32768, r = 3277, l2 = 16384, r2 = 1000, l3 = 9000, r3 = 20000;
        MeterShowStereoPeak(bank.meters[DSP_METER_INPUT], &l, &r);
        MeterShowStereoPeak(bank.meters[DSP_METER_EQ], &l2, &r2);
        MeterShowStereoPeak(bank.meters[DSP_METER_OUTPUT], &l3, &r3);
        const int32_t gains[] = {0x7FFFFFFF, 0x40000000, 214748364, 21474836, 0x60000000};
        const DspMeterId ids[] = {DSP_METER_AGC, DSP_METER_HF, DSP_METER_MID1, DSP_METER_MID2, DSP_METER_BASS};
        for (int i = 0; i < 5; ++i) {
            int32_t g = gains[i];
            MeterShowGain(bank.meters[ids[i]], &g);
        }
        int32_t peak = 0x30000000;
        MeterShowLimiterGain(bank.meters[DSP_METER_LIMITER], &peak, 0x10000000);
        MeterShowLamp(bank.meters[DSP_METER_GATE], 1);
    }
    UiPumpPending();
    EXPECT_EQ(UiSavePng(parent_, Output("meters.png").c_str()), 1);
    // Input: left at full scale lit to the top, right at -20 dB lit about halfway.
    LevelMeter* in = bank.meters[DSP_METER_INPUT];
    const int top = in->barBottom - in->barHeight + 2, bottom = in->barBottom - 1;
    EXPECT_EQ(At(in, in->barX + 5, top), Rgb(255, 0, 0));
    EXPECT_NE(At(in, in->secondBarX + 5, top), Rgb(255, 0, 0));
    EXPECT_EQ(At(in, in->secondBarX + 5, bottom), Rgb(255, 0, 0));
    const int rightLit = Count(in, in->secondBarX + 5, in->barBottom - in->barHeight, in->barBottom, Rgb(255, 0, 0));
    EXPECT_GT(rightLit, in->barHeight * 4 / 10);
    EXPECT_LT(rightLit, in->barHeight * 6 / 10);
    // No AGC reduction: its bar is unlit; half gain on HF lights part of it.
    LevelMeter* agc = bank.meters[DSP_METER_AGC];
    EXPECT_EQ(Count(agc, agc->barX + 5, agc->barBottom - agc->barHeight, agc->barBottom, Rgb(255, 0, 0)), 0);
    LevelMeter* hf = bank.meters[DSP_METER_HF];
    EXPECT_GT(Count(hf, hf->barX + 5, hf->barBottom - hf->barHeight, hf->barBottom, Rgb(255, 0, 0)), 10);
}

}  // namespace
