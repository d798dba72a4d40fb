// Sliders: scale and knob pixels, value/pixel mappings, the mouse and the callback rules.
#include "controls/slider.h"

#include <chrono>
#include <cstring>

#include "controls_fixture.h"

namespace {

// Callback given to the sliders by Make. The user pointer is the fixture's calls_, so the tests
// can compare an exact number of calls.
int Count(SliderControl*, void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

// Fixture that registers the slider class for each test and reads the control back as pixels.
// Expected positions follow from the track: the minimum sits at y = 190, the maximum at y = 40,
// with 150 pixels in between.
class Sliders : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        ASSERT_EQ(SliderModuleInit(nullptr, nullptr, ""), 1);
        calls_ = 0;
    }
    // Creation already runs the callback once, so tests that count later calls set calls_ back to
    // 0 after this. Pending messages are pumped here so that the control is painted before its
    // pixels are read.
    SliderControl* Make(int32_t def, int32_t min, int32_t max, int32_t decimals = 0, const char* unit = "") {
        SliderControl* s = SliderCreate(parent_, 10, 10, "Attn (dB)", def, min, max, decimals, Count, &calls_, unit);
        UiPumpPending();
        return s;
    }
    // The slider window's own pixels (client coordinates).
    static Color At(SliderControl* s, int x, int y) {
        DcHandle dc = WindowGetContext(s->window);
        const Color c = DcGetPixel(dc, x, y);
        WindowReleaseContext(s->window, dc);
        return c;
    }
    // Columns of the scale row at y that are black, from x = 44 to 54 (numbers end left of it).
    static std::string Row(SliderControl* s, int y) {
        std::string r;
        for (int x = 44; x <= 54; ++x) r += At(s, x, y) == BLACK ? '#' : '.';
        return r;
    }
    // Bounding box of black ink in a client rectangle.
    static Rect Ink(SliderControl* s, int left, int top, int right, int bottom) {
        // The box starts inside out. If no black pixel is found, right stays -1, which callers can
        // test for. Right and bottom are exclusive, hence the + 1 when a pixel widens the box.
        Rect box{1000, 1000, -1, -1};
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (At(s, x, y) == BLACK) {
                    box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
                    box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
                }
        return box;
    }
    int calls_ = 0;
};

// One character per column from x = 44. All ticks end at the track column x = 54 and differ in how
// far left they reach: 10, 7 or 5 black pixels.
constexpr const char* LONG_TICK = ".##########";  // (54, y) to (44, y), end left out
constexpr const char* MEDIUM_TICK = "....#######";
constexpr const char* SHORT_TICK = "......#####";
constexpr const char* TRACK_ONLY = "..........#";

TEST_F(Sliders, RangeOfTenHasEveryValueAMediumAtFifteenAndNumbersAtTheEnds) {
    SliderControl* s = Make(15, 10, 20);
    ASSERT_NE(s, nullptr);
    for (int v = 10; v <= 20; ++v) {
        // Ten units share 150 pixels, so each takes 15: value 12 is at 190 - 30 = 160. The knob
        // starts at x = 55 and so does not cover the columns that Row reads.
        const int y = 190 - 15 * (v - 10);
        const char* expected = v % 10 == 0 ? LONG_TICK : v % 5 == 0 ? MEDIUM_TICK : SHORT_TICK;
        EXPECT_EQ(Row(s, y), expected) << "value " << v;
        if (v < 20) {
            // Seven pixels above a tick is about midway to the next one, where just the track
            // column may be black.
            EXPECT_EQ(Row(s, y - 7), TRACK_ONLY) << "between " << v << " and " << v + 1;
        }
    }
    EXPECT_EQ(Row(s, 191), "..........."); // the track is 40..189
    EXPECT_EQ(Row(s, 40), LONG_TICK);
}

TEST_F(Sliders, RangeOfFortyTicksEveryEvenValueWithoutMediumTicks) {
    SliderControl* s = Make(0, -30, 10);
    ASSERT_NE(s, nullptr);
    for (int v = -30; v <= 10; ++v) {
        const int y = 190 - MulDiv(v + 30, 150, 40);
        // Compared with 0 and not with 1, because the remainder of a negative odd number is -1 in
        // C++. Odd values get no tick here, as a unit is just 3.75 pixels high.
        if (v % 2 != 0) continue;
        EXPECT_EQ(Row(s, y), v % 10 == 0 ? LONG_TICK : SHORT_TICK) << "value " << v;
    }
    // A multiple of five gets a medium tick in the range of ten, but here it falls between the
    // ticks of -26 and -24.
    EXPECT_EQ(Row(s, 190 - MulDiv(5, 150, 40)), TRACK_ONLY);  // -25 is off the grid
}

TEST_F(Sliders, RangeOfHundredFiftyTicksEveryTenAndLabelsHundreds) {
    SliderControl* s = Make(0, 0, 150);
    ASSERT_NE(s, nullptr);
    for (int v = 0; v <= 150; v += 10) {
        const char* expected = v % 100 == 0 ? LONG_TICK : v % 50 == 0 ? MEDIUM_TICK : SHORT_TICK;
        // With a range of 150 one unit is exactly one pixel, so the value is subtracted directly.
        // The row at 185 below stands for value 5, between two ticks.
        EXPECT_EQ(Row(s, 190 - v), expected) << "value " << v;
    }
    EXPECT_EQ(Row(s, 185), TRACK_ONLY);
}

TEST_F(Sliders, NumbersAndCaptionSitWhereTheLayoutPutsThem) {
    SliderControl* s = Make(10, 10, 20, -1);
    ASSERT_NE(s, nullptr);
    // "100" at the bottom, "200" at the top: left edge 45 - 8 * 3, top y - 8.
    for (int y : {190, 40}) {
        // The search stops before x = 44 because a long tick begins at 45 and would be taken for
        // part of the number. The left edge may vary by a few pixels, since a glyph need not fill
        // its 8-pixel cell.
        const Rect ink = Ink(s, 0, y - 8, 44, y + 9);
        ASSERT_GE(ink.right, 0) << "no number at " << y;
        EXPECT_GE(ink.left, 21);
        EXPECT_LE(ink.left, 24);
        EXPECT_LE(ink.right, 44);
        EXPECT_GE(ink.top, y - 8);
    }
    // Caption "Attn (dB)" (9 characters) from x = (15 - 9) * 4 = 24, top 4.
    const Rect caption = Ink(s, 0, 0, 120, 22);
    EXPECT_GE(caption.left, 24);
    EXPECT_LE(caption.left, 27);
    EXPECT_GE(caption.top, 4);
}

TEST_F(Sliders, KnobPictureAtBothEndsOfTheTrack) {
    for (int32_t def : {20, 10}) {
        // The default sets the starting position, so 20 puts the knob at the top of the track and
        // 10 at the bottom.
        SliderControl* s = Make(def, 10, 20);
        ASSERT_NE(s, nullptr);
        const int y = def == 20 ? 40 : 190;
        EXPECT_EQ(s->knobPosition, y);
        const int top = y - 12;
        // Highlight (0,12)-(10,0)-(59,0), shadow (0,13)-(10,24)-(59,24)-(59,0); end points left out.
        EXPECT_EQ(At(s, 55, top + 12), WHITE);
        EXPECT_EQ(At(s, 65, top), WHITE);
        EXPECT_EQ(At(s, 113, top), WHITE);
        EXPECT_EQ(At(s, 114, top), GREY);
        EXPECT_EQ(At(s, 66, top + 1), WHITE);
        EXPECT_EQ(At(s, 55, top + 13), BLACK);
        EXPECT_EQ(At(s, 65, top + 24), BLACK);
        EXPECT_EQ(At(s, 114, top + 24), BLACK);
        EXPECT_EQ(At(s, 114, top + 1), BLACK);
        EXPECT_EQ(At(s, 113, top + 2), BLACK);
        EXPECT_EQ(At(s, 113, top + 1), GREY);
        EXPECT_EQ(At(s, 55, top), GREY);  // outside the pointer's tip
        EXPECT_EQ(At(s, 115, top + 12), GREY);
        // The value text "20" or "10": left edge 90 - 4 * 2, top y - 8.
        const Rect ink = Ink(s, 70, top + 3, 110, top + 22);
        EXPECT_GE(ink.left, 82);
        EXPECT_LE(ink.left, 85);
        EXPECT_LE(ink.right, 98);
        EXPECT_GE(ink.top, y - 8);
        // Make places every slider at the same spot in the parent, so the first is removed before
        // the next one is drawn there.
        WindowDestroy(s->window);
    }
}

TEST_F(Sliders, PixelAndValueMappingsAreInversesBelowHundredFiftyUnits) {
    // Up to 150 units each value has a pixel of its own, so going to the pixel and back must give
    // the same value. 149 covers a step that is not a whole number of pixels.
    for (int32_t range : {10, 20, 40, 100, 149, 150}) {
        SliderControl* s = Make(0, 0, range);
        ASSERT_NE(s, nullptr);
        for (int32_t v = 0; v <= range; ++v) {
            const int32_t y = SliderPixelOfValue(s, v);
            EXPECT_GE(y, 40);
            EXPECT_LE(y, 190);
            EXPECT_EQ(SliderValueOfPixel(s, y), v) << "range " << range;
        }
        WindowDestroy(s->window);
    }
    SliderControl* wide = Make(-30, -30, 270);  // R = 300: two values a pixel
    EXPECT_EQ(SliderValueOfPixel(wide, 190), -30);
    // One pixel above the bottom is 1 * 300 / 150 = 2 units, giving -30 + 2 = -28. Odd offsets
    // cannot be reached by pixel in this range.
    EXPECT_EQ(SliderValueOfPixel(wide, 189), -28);
    EXPECT_EQ(SliderValueOfPixel(wide, 40), 270);
}

TEST_F(Sliders, CreationCallsBackOnceWithTheDefault) {
    SliderControl* s = Make(13, 10, 20);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(SliderGetValue(s), 13);
    // Value 13 is three units above the minimum, at 15 pixels each.
    EXPECT_EQ(s->knobPosition, 190 - 45);
}

TEST_F(Sliders, TrackPressJumpsToTheClampedPixel) {
    SliderControl* s = Make(15, 10, 20);
    calls_ = 0;
    // x = 50 is left of the knob, which begins at 55, so this presses the track. y = 195 lies
    // below its end and is clamped to 190.
    Click(s->window, 50, 195);
    EXPECT_EQ(s->knobPosition, 190);
    EXPECT_EQ(SliderGetValue(s), 10);
    Click(s->window, 45, 35);
    EXPECT_EQ(s->knobPosition, 40);
    EXPECT_EQ(SliderGetValue(s), 20);
    EXPECT_EQ(calls_, 2);
    // A track press does not follow the mouse.
    Press(s->window, 50, 100);
    const int32_t y = s->knobPosition;
    MoveTo(s->window, 50, 150);
    EXPECT_EQ(s->knobPosition, y);
    Release(s->window, 50, 150);
    EXPECT_EQ(WindowGetCapture(), nullptr);
}

TEST_F(Sliders, DragAboveTheTrackStopsAtTheTopAndCallsOncePerValue) {
    SliderControl* s = Make(10, 10, 20);
    calls_ = 0;
    Press(s->window, 90, 195);  // knob body, 5 pixels below the centre line
    EXPECT_EQ(WindowGetCapture(), s->window);
    // Single-pixel steps pass through every value, 15 pixels apiece, so no change can be skipped.
    // The moves go on above the window with negative y, which reach the slider because it holds
    // the capture.
    for (int y = 195; y >= -60; --y) MoveTo(s->window, 90, y);
    EXPECT_EQ(s->knobPosition, 40);
    EXPECT_EQ(SliderGetValue(s), 20);
    // The value goes from 10 to 20, so the calls are for 11 up to 20. Moves that stay within one
    // value, or push against the top, add none.
    EXPECT_EQ(calls_, 10);  // one per integer value, not one per pixel
    Release(s->window, 90, -60);
    EXPECT_EQ(WindowGetCapture(), nullptr);
    MoveTo(s->window, 90, 150);  // no drag after the release
    EXPECT_EQ(s->knobPosition, 40);
}

TEST_F(Sliders, DragCutOffByHidingItsPanelDoesNotFollowTheMouseLater) {
    SliderControl* s = Make(10, 10, 20);
    Press(s->window, 90, 190);  // the knob body at the bottom
    MoveTo(s->window, 90, 150);
    const int32_t held = s->knobPosition;
    WindowShow(parent_, SHOW_HIDE);  // Esc on the panel while the button is down
    // Hiding the parent must end the drag by itself, because the button release below goes to no
    // window of the program and the slider does not see it.
    EXPECT_EQ(WindowGetCapture(), nullptr);
    const Point away = Screen(parent_, 900, 900);
    UiInjectMouseButton(away.x, away.y, 0);  // released over no window of ours
    UiPumpPending();
    WindowShow(parent_, SHOW_NORMAL);
    MoveTo(s->window, 90, 60);  // the pointer crosses the slider, button up
    EXPECT_EQ(s->knobPosition, held);
    Click(s->window, 60, 10);  // a new press still works
    // The drag to y = 150 had moved the value off its default of 10, so reading 10 again shows
    // that the caption press was handled.
    EXPECT_EQ(SliderGetValue(s), 10);
}

TEST_F(Sliders, CaptionPressReturnsToTheDefault) {
    SliderControl* s = Make(12, 10, 20);
    SliderSetValue(s, 18);
    calls_ = 0;
    Click(s->window, 60, 10);
    EXPECT_EQ(SliderGetValue(s), 12);
    EXPECT_EQ(calls_, 1);
    Click(s->window, 60, 10);  // already there
    // The value is already the default, so the second press changes nothing and must not call
    // back.
    EXPECT_EQ(calls_, 1);
}

TEST_F(Sliders, SetValueCallsBackOnlyOnChangeAndShowAlways) {
    SliderControl* s = Make(12, 10, 20);
    calls_ = 0;
    SliderSetValue(s, 12);
    EXPECT_EQ(calls_, 0);
    // Values outside the range are clamped, not refused: 99 becomes 20 and -99 becomes 10. Both
    // change the value, which makes the two calls counted below.
    SliderSetValue(s, 99);
    EXPECT_EQ(SliderGetValue(s), 20);
    SliderSetValue(s, -99);
    EXPECT_EQ(SliderGetValue(s), 10);
    EXPECT_EQ(calls_, 2);
    EXPECT_EQ(SliderHide(s), 1);
    EXPECT_FALSE(WindowIsVisible(s->window));
    EXPECT_EQ(SliderShow(s), 1);
    EXPECT_TRUE(WindowIsVisible(s->window));
    // The count rises from 2 to 3 across hiding and showing, although the value stays at 10.
    EXPECT_EQ(calls_, 3);
}

TEST_F(Sliders, MovingTheKnobNeverRepaints) {
    SliderControl* s = Make(10, 10, 20);
    DcHandle dc = WindowGetContext(s->window);
    DcSetPixel(dc, 5, 100, RED);  // survives only if nothing repaints the window
    WindowReleaseContext(s->window, dc);
    SliderSetValue(s, 20);
    UiPumpPending();
    EXPECT_EQ(At(s, 5, 100), RED);
    // At the top the knob's centre is y = 40 and its upper edge 12 pixels higher, at 28.
    EXPECT_EQ(At(s, 65, 28), WHITE);  // knob at the top
    // The knob is 25 rows high, so around its old centre 190 it covered 178 to 202, in columns 55
    // to 114.
    for (int y = 178; y <= 202; ++y)   // the old place is plain face again
        for (int x = 55; x < 115; ++x) ASSERT_EQ(At(s, x, y), GREY) << x << "," << y;
}

TEST_F(Sliders, FormatValueTable) {
    // Positive decimals set a decimal point, with zeros filled in as needed: 70 with 3 gives
    // "0.070". Negative ones append zeros: 15 with -1 gives "150". With 4 decimals the expected
    // text is empty, unit included.
    struct Case { int32_t value, decimals; const char* unit; const char* text; };
    const Case cases[] = {
        {15, 0, "", "15"},       {0, 0, "", "0"},          {-30, 0, "", "-30"},    {9999, 0, "", "9999"},
        {15, -1, "", "150"},     {80, -1, "", "800"},      {1, -3, "", "1000"},    {5, 1, "", "0.5"},
        {15, 1, "", "1.5"},      {-5, 1, "", "-0.5"},      {1234, 1, "", "123.4"}, {70, 2, "", "0.70"},
        {1500, 2, "", "15.00"},  {70, 3, "", "0.070"},     {-1234, 3, "", "-1.234"}, {70, 4, "k", ""},
        {12, 0, "k", "12k"},     {5, 1, "k", "0.5k"},
    };
    char text[SLIDER_TEXT_CHARS];
    for (const Case& c : cases) {
        SliderFormatValue(text, c.value, c.decimals, c.unit);
        EXPECT_STREQ(text, c.text) << c.value << " with " << c.decimals;
    }
    SliderFormatValue(text, 5, -1000, "");  // bounded however many zeros are asked for
    // The length must be below the buffer size, not equal to it, to leave room for the terminating
    // zero.
    EXPECT_LT(std::strlen(text), sizeof text);
}

TEST_F(Sliders, FullTableRefusesSilently) {
    for (int i = 0; i < MAX_SLIDERS; ++i)
        ASSERT_NE(SliderCreate(parent_, 0, 0, "x", 0, 0, 10, 0, nullptr, nullptr, ""), nullptr) << i;
    // The table is full, so creation returns null, and unlike the failures tested below it shows
    // no message. The null callback passed here is accepted.
    EXPECT_EQ(SliderCreate(parent_, 0, 0, "x", 0, 0, 10, 0, nullptr, nullptr, ""), nullptr);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(Sliders, ClassInUseCannotBeRegisteredAgain) {
    // A live slider window is needed first, since it is what keeps the class from being registered
    // again.
    ASSERT_NE(Make(0, 0, 10), nullptr);
    EXPECT_EQ(SliderModuleInit(nullptr, nullptr, ""), 0);  // the class is in use
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Failed To Register Class");
    EXPECT_EQ(shown_[0].caption, "Slider Module");
}

TEST_F(Sliders, RefusedWindowSaysSoUnderTheLabel) {
    // This works because the test has not created a slider yet. Without the class the window
    // cannot be created, and the message carries the slider's label as its caption and the parent
    // as its owner.
    ASSERT_EQ(WindowClassUnregister("SLIDER"), 1);
    EXPECT_EQ(SliderCreate(parent_, 0, 0, "HF Drive", 0, 0, 10, 0, nullptr, nullptr, ""), nullptr);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Failed To Create Control Window");
    EXPECT_EQ(shown_[0].caption, "HF Drive");
    EXPECT_EQ(shown_[0].owner, parent_);
}

}  // namespace
