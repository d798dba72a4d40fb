// Bypass switches: the starting position, a click, and the SWITCHES section.
#include "controls/bypass_switch.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "controls_fixture.h"
#include "platform/core/profile.h"

namespace {

class Switches : public ControlsTest {
protected:
    // The base class comes first because it starts the window system, and the button module
    // precedes the switch module because each switch owns a button. The process id in the file
    // name keeps test processes that run side by side apart, and the removal drops a file left by
    // an earlier run.
    void SetUp() override {
        ControlsTest::SetUp();
        ASSERT_EQ(ButtonModuleInit(nullptr), 1);
        ASSERT_EQ(SwitchModuleInit(nullptr, nullptr, ""), 1);
        std::snprintf(path_, sizeof path_, "switches_%d.set", static_cast<int>(getpid()));
        std::remove(path_);
    }
    void TearDown() override {
        std::remove(path_);
        ControlsTest::TearDown();
    }
    // The face the button shows: the text of the state's face and its lamp colour.
    static bool ShowsIn(BypassSwitch* s) { return ButtonGetState(s->button) == BUTTON_ON; }
    static Color Lamp(BypassSwitch* s) { return Pixel(s->button->window, 12, 12); }
    // The default "(none)" tells a key that was not written from one that holds FALSE.
    std::string Saved(const char* key) {
        char text[64];
        ProfileGetString("SWITCHES", key, "(none)", text, sizeof text, path_);
        return text;
    }

    char path_[64];
};

// The flag starts at 1, so finding 0 afterwards proves that creating the switch writes through the
// pointer.
TEST_F(Switches, NewSwitchIsInUseWithABrightLamp) {
    int32_t flag = 1;
    BypassSwitch* s = SwitchCreate(parent_, 92, 170, 80, 25, &flag, "EQ Bypass");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(ShowsIn(s));
    EXPECT_EQ(Lamp(s), Rgb(0, 255, 0));
    EXPECT_STREQ(s->button->settings.text, "Out");
    EXPECT_STREQ(s->button->settings.activeText, "In");
    EXPECT_STREQ(s->button->settings.spareText, "EQ Bypass");
    EXPECT_STREQ(s->key, "EQ Bypass");
}

// The flag and the face change at different moments: the press flips the flag while the button
// still reports a pressed form of its old state, and the release settles it in the new one.
TEST_F(Switches, ClickSetsTheFlagAtThePressAndShowsOutAfterTheRelease) {
    int32_t flag = 0;
    BypassSwitch* s = SwitchCreate(parent_, 92, 170, 80, 25, &flag, "EQ Bypass");
    ASSERT_NE(s, nullptr);
    Press(s->button->window, 40, 12);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(ButtonGetState(s->button), BUTTON_PRESSED_ON);
    Release(s->button->window, 40, 12);
    EXPECT_EQ(ButtonGetState(s->button), BUTTON_UP);
    EXPECT_EQ(Lamp(s), Rgb(0, 128, 0));
    Click(s->button->window, 40, 12);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(ShowsIn(s));
    // Released outside, a switch still toggles: the flag changed at the press.
    Press(s->button->window, 40, 12);
    // The point 300, 300 lies far outside the 80 by 25 button.
    Release(s->button->window, 300, 300);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(ButtonGetState(s->button), BUTTON_UP);
}

TEST_F(Switches, SaveWritesTrueOnlyForBypassedStages) {
    int32_t flags[3] = {0, 0, 0};
    BypassSwitch* a = SwitchCreate(parent_, 0, 0, 80, 25, &flags[0], "EQ Bypass");
    SwitchCreate(parent_, 90, 0, 80, 25, &flags[1], "AGC Bypass");
    SwitchCreate(parent_, 180, 0, 80, 25, &flags[2], "Comp Bypass");
    // A real click takes the first flag from 0 to 1, the second stays 0, and the third is set by
    // hand below, which gives the three cases that saving must tell apart.
    Click(a->button->window, 40, 12);
    flags[2] = 7;  // only exactly 1 counts as bypassed
    EXPECT_EQ(SwitchesSave(path_), 1);
    EXPECT_EQ(Saved("EQ Bypass"), "TRUE");
    EXPECT_EQ(Saved("AGC Bypass"), "FALSE");
    EXPECT_EQ(Saved("Comp Bypass"), "FALSE");
}

TEST_F(Switches, LoadBypassesForAnythingButExactlyFalse) {
    struct Case { const char* text; int32_t flag; int32_t state; };
    // Each row gives the stored text, then the flag and button state expected after loading. The
    // comparison is case-sensitive, so "false" bypasses; the null row stands for an absent key,
    // which loads like FALSE.
    const Case cases[] = {{"TRUE", 1, BUTTON_UP},  {"FALSE", 0, BUTTON_ON}, {"false", 1, BUTTON_UP},
                          {"", 1, BUTTON_UP},      {"yes", 1, BUTTON_UP},   {nullptr, 0, BUTTON_ON}};
    int32_t flags[6] = {};
    BypassSwitch* switches[6];
    for (int i = 0; i < 6; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "Switch %d", i);
        switches[i] = SwitchCreate(parent_, 0, 30 * i, 80, 25, &flags[i], label);
        ASSERT_NE(switches[i], nullptr);
        if (cases[i].text) ProfileWriteString("SWITCHES", label, cases[i].text, path_);
        flags[i] = 1 - cases[i].flag;  // the opposite, so that loading must change it
        // The face is set to the wrong state too, so loading has to correct the button as well as
        // the flag.
        ButtonSetState(switches[i]->button, cases[i].state == BUTTON_ON ? BUTTON_UP : BUTTON_ON);
    }
    EXPECT_EQ(SwitchesLoad(path_), 1);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(flags[i], cases[i].flag) << (cases[i].text ? cases[i].text : "(absent)");
        EXPECT_EQ(ButtonGetState(switches[i]->button), cases[i].state);
    }
}

// The click bypasses the stage first, so the load has something to undo. An unreadable path still
// returns 1 and acts as if each key were absent.
TEST_F(Switches, MissingFileLeavesEveryStageInUse) {
    int32_t flag = 0;
    BypassSwitch* s = SwitchCreate(parent_, 0, 0, 80, 25, &flag, "EQ Bypass");
    Click(s->button->window, 40, 12);
    ASSERT_EQ(flag, 1);
    EXPECT_EQ(SwitchesLoad("no/such/dir/file.set"), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(ShowsIn(s));
}

// The flag array has one entry more than the ten switches allowed. Equal labels do not matter to
// creation, and the refusal shows in the null result alone, without a message box.
TEST_F(Switches, EleventhSwitchIsRefused) {
    int32_t flags[11] = {};
    for (int i = 0; i < MAX_SWITCHES; ++i)
        ASSERT_NE(SwitchCreate(parent_, 0, 0, 20, 10, &flags[i], "s"), nullptr) << i;
    EXPECT_EQ(SwitchCreate(parent_, 0, 0, 20, 10, &flags[10], "s"), nullptr);
    EXPECT_TRUE(shown_.empty());
}

}  // namespace
