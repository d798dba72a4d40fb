/*
 * Tests the elapsed time displays on the headless window system by drawing them and reading back
 * pixels and lastSeconds. The fixture opens the system, a parent window and the timer module, and
 * sends message boxes into a list. A typical test creates a display, binds a hand-made WaveFile,
 * pumps the pending paint and only then calls TimerUpdate, because a paint wipes the bar back to
 * grey. Moving the file's position and updating again stands for audio passing through.
 */
#include "app/elapsed_timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/message_box.h"
#include "platform/ui/ui.h"

namespace {

constexpr Color GREY = Rgb(192, 192, 192);
constexpr Color BAR = Rgb(128, 128, 255);
constexpr Color REST = Rgb(255, 255, 255);

intptr_t PlainProcedure(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    return WindowDefaultProc(w, m, wp, lp);
}

struct Shown {
    std::vector<std::string> texts;
};
// Answers a message box at once, so no test waits for a click, and keeps its text for comparison.
int Record(WindowHandle, const char* text, const char*, unsigned, void* user) {
    static_cast<Shown*>(user)->texts.push_back(text);
    return MB_ANSWER_OK;
}

class ElapsedTimers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(UiInit("headless"), 1);
        WindowClassInfo info{};
        info.procedure = PlainProcedure;
        info.name = "TimerTestParent";
        WindowClassRegister(&info);
        parent_ = WindowCreate(0, "TimerTestParent", "parent", STYLE_POPUP | STYLE_VISIBLE, 0, 0, 500, 100,
                               nullptr, 0, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        // The module gets the address of rate_, so a test can still change the rate after this
        // call.
        ASSERT_EQ(TimersModuleInit(nullptr, &lock_, "", &rate_), 1);
        MessageBoxSetResponder(Record, &shown_);
    }
    void TearDown() override {
        // Record writes through a pointer to shown_, so it is taken out before the fixture goes
        // away.
        MessageBoxSetResponder(nullptr, nullptr);
        UiShutdown();
    }

    // A file record as the wave module keeps it; only the positions matter here.
    WaveFile File(uint32_t position, uint32_t dataEnd, uint32_t spaceLimit) {
        // The arguments count from the start of the data: a position of 176399 is stored as
        // 176457.
        WaveFile f{};
        f.dataStart = 58;
        f.position = 58 + position;
        f.dataEnd = 58 + dataEnd;
        f.spaceLimit = 58 + spaceLimit;
        return f;
    }

    // Composed pixel of the timer's client area.
    Color Pixel(ElapsedTimer* t, int x, int y) {
        UiComposeNow(parent_);
        return UiReadPixel(t->window, x, y);
    }

    AudioLock lock_;
    int32_t rate_ = 44100;
    WindowHandle parent_ = nullptr;
    Shown shown_;
};

}  // namespace

TEST(TimerFormat, ShowsHoursMinutesAndSeconds) {
    // 3725 is 1 * 3600 + 2 * 60 + 5. The last pair shows that the hours run on past 99 and do not
    // wrap.
    struct Case { uint32_t seconds; const char* text; } cases[] = {
        {0, "000:00:00"}, {3725, "001:02:05"}, {24347, "006:45:47"}, {359999, "099:59:59"}, {360000, "100:00:00"},
    };
    char text[10];
    for (const Case& c : cases) {
        TimerFormatSeconds(c.seconds, text);
        EXPECT_STREQ(text, c.text) << c.seconds;
    }
}

TEST_F(ElapsedTimers, UnboundDisplayIsPlainGrey) {
    ElapsedTimer* t = TimerCreate(10, 10, 377, 25, "Input Timer", parent_, TIMER_KIND_INPUT);
    ASSERT_NE(t, nullptr);
    UiPumpPending();
    TimerUpdate(t);
    EXPECT_EQ(Pixel(t, 0, 0), GREY);
    EXPECT_EQ(Pixel(t, t->clientRect.right - 1, t->clientRect.bottom - 1), GREY);
}

TEST_F(ElapsedTimers, InputShowsTheSecondFrom176400BytesOn) {
    ElapsedTimer* t = TimerCreate(10, 10, 377, 25, "Input Timer", parent_, TIMER_KIND_INPUT);
    ASSERT_NE(t, nullptr);
    WaveFile f = File(176399, 176400 * 4, 176400 * 4);
    TimerBind(t, &f);
    UiPumpPending();
    TimerUpdate(t);
    EXPECT_EQ(t->lastSeconds, 0);
    // At 44100 Hz with 4 bytes a frame, a second is 176400 bytes, and this one byte completes it.
    // The timer holds the pointer to f, so no new bind is needed.
    f.position += 1;
    TimerUpdate(t);
    EXPECT_EQ(t->lastSeconds, 1);
    // A quarter of the file: the bar covers a quarter of the client width (rounded).
    const int width = t->clientRect.right;
    // Adding 2 before dividing by 4 rounds to the nearest pixel: a width of 375 gives 94, not 93.
    // The bar's last pixel is then d - 1.
    const int d = (width + 2) / 4;
    EXPECT_EQ(Pixel(t, d - 1, 1), BAR);
    EXPECT_EQ(Pixel(t, d, 1), REST);
}

TEST_F(ElapsedTimers, OutputCountsTheSpaceLeftDownAndStartsFull) {
    ElapsedTimer* t = TimerCreate(10, 40, 377, 25, "Output Timer", parent_, TIMER_KIND_OUTPUT);
    ASSERT_NE(t, nullptr);
    WaveFile f = File(0, 0, 3725u * 176400u);
    TimerBind(t, &f);
    UiPumpPending();
    TimerUpdate(t);
    EXPECT_EQ(t->lastSeconds, 3725);
    EXPECT_EQ(Pixel(t, t->clientRect.right - 1, 1), BAR);
    // Five seconds of space are used up, so 3725 - 5 = 3720 remain.
    f.position += 176400 * 5;
    TimerUpdate(t);
    EXPECT_EQ(t->lastSeconds, 3720);
}

TEST_F(ElapsedTimers, OutputPastTheSpaceLimitShowsNoTimeLeft) {
    // Recording does not stop at spaceLimit (a failed free-space question leaves it at dataEnd).
    ElapsedTimer* t = TimerCreate(10, 40, 377, 25, "Output Timer", parent_, TIMER_KIND_OUTPUT);
    ASSERT_NE(t, nullptr);
    // The position is one second past the limit. A bare unsigned subtraction would wrap to
    // 4294790896 bytes and show 24346 seconds.
    WaveFile f = File(176400 * 3, 176400 * 3, 176400 * 2);
    TimerBind(t, &f);
    UiPumpPending();
    TimerUpdate(t);
    EXPECT_EQ(t->lastSeconds, 0);
    EXPECT_EQ(Pixel(t, 0, 1), REST);
    EXPECT_EQ(Pixel(t, t->clientRect.right - 1, 1), REST);
}

TEST_F(ElapsedTimers, RepaintLeavesGreyUntilTheNextBlock) {
    ElapsedTimer* t = TimerCreate(10, 10, 377, 25, "Input Timer", parent_, TIMER_KIND_INPUT);
    WaveFile f = File(176400 * 2, 176400 * 4, 176400 * 4);
    TimerBind(t, &f);
    UiPumpPending();
    TimerUpdate(t);
    EXPECT_EQ(Pixel(t, 1, 1), BAR);
    WindowInvalidate(t->window, nullptr, 1);
    UiPumpPending();
    EXPECT_EQ(Pixel(t, 1, 1), GREY);
    // -1 matches no real second, so the next update draws although the file still stands at second
    // 2.
    EXPECT_EQ(t->lastSeconds, -1);
    TimerUpdate(t);  // same second as before, drawn again after the repaint
    EXPECT_EQ(Pixel(t, 1, 1), BAR);
}

TEST_F(ElapsedTimers, EleventhDisplayIsRefusedWithAMessage) {
    for (int i = 0; i < MAX_TIMERS; ++i) ASSERT_NE(TimerCreate(0, i * 5, 50, 5, "t", parent_, 1), nullptr);
    EXPECT_EQ(TimerCreate(0, 0, 50, 5, "t", parent_, 1), nullptr);
    ASSERT_EQ(shown_.texts.size(), 1u);
    EXPECT_EQ(shown_.texts[0], "Maximum Number Of Timers Has Been Exceeded");
}

TEST_F(ElapsedTimers, ZeroRateShowsNoTimeInsteadOfDividingByZero) {
    rate_ = 0;
    ElapsedTimer* t = TimerCreate(10, 10, 377, 25, "Input Timer", parent_, TIMER_KIND_INPUT);
    WaveFile f = File(1000, 2000, 2000);
    TimerBind(t, &f);
    TimerUpdate(t);
    EXPECT_EQ(t->lastSeconds, 0);
}
