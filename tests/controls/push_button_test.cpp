// Push buttons: the faces in the face bitmap, painting by state, the state machine and failures.
#include "controls/push_button.h"

#include <chrono>
#include <cstring>

#include "controls_fixture.h"

namespace {

// Checks push buttons from the pixels of their faces to the states and callbacks that mouse input
// leads to. One memory bitmap, twice the button's width and height, holds the faces: up at the top
// left, pressed at the top right, on at the bottom left and blank at the bottom right; painting
// copies the quarter that fits the state. Make creates a button from the record Settings fills in,
// and Record logs the state seen at each callback into calls_, so a missing, extra or mistimed
// call changes the list. The closing tests cover refused creations, whose message boxes are
// collected in shown_.
constexpr Color GREEN = Rgb(0, 255, 0);
constexpr Color DIM_GREEN = Rgb(0, 128, 0);

struct Calls {
    std::vector<int32_t> states;  // state seen by each callback
};
// The state is read from inside the callback, so the log also shows whether the button had already
// changed state when it made the call.
int Record(PushButton* button, void* user) {
    static_cast<Calls*>(user)->states.push_back(ButtonGetState(button));
    return 0;
}

class PushButtons : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        ASSERT_EQ(ButtonModuleInit(nullptr), 1);
    }
    // The record starts zeroed, so auto repeat stays off unless a test turns it on. The size of 80
    // by 25 fixes the pixel positions used throughout: the pressed face starts at x 80 and the on
    // face at y 25.
    ButtonSettings Settings(int32_t type, int32_t mode, int lamp = 1) {
        ButtonSettings s{};
        s.x = 20;
        s.y = 30;
        s.width = 80;
        s.height = 25;
        std::strcpy(s.text, "PLAY");
        s.lampColor = GREEN;
        s.lamp = lamp;
        s.type = type;
        s.callbackMode = mode;
        s.callback = Record;
        s.userData = &calls_;
        return s;
    }
    PushButton* Make(int32_t type, int32_t mode, int lamp = 1) {
        // This record is gone once Make returns, so a button may use it only during creation. The
        // userData pointer refers to calls_, which lives as long as the fixture.
        ButtonSettings s = Settings(type, mode, lamp);
        return ButtonCreate(parent_, &s);
    }
    // Reads the memory bitmap and not the window, so every face can be checked whatever state the
    // button is in and without painting.
    static Color Face(PushButton* b, int x, int y) { return DcGetPixel(b->memoryContext, x, y); }

    Calls calls_;
};

TEST_F(PushButtons, UpFaceIsRaisedWithDimLamp) {
    PushButton* b = Make(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE);
    ASSERT_NE(b, nullptr);
    // Outer black frame (1,1)-(78,23); the corner outside it stays grey.
    EXPECT_EQ(Face(b, 0, 0), GREY);
    for (Point p : {Point{1, 1}, Point{78, 1}, Point{78, 23}, Point{1, 23}, Point{40, 1}, Point{1, 12}})
        EXPECT_EQ(Face(b, p.x, p.y), BLACK) << p.x << "," << p.y;
    EXPECT_EQ(Face(b, 79, 24), GREY);
    // Raised inner frame: white top and left, black bottom and right.
    EXPECT_EQ(Face(b, 2, 2), WHITE);
    EXPECT_EQ(Face(b, 40, 2), WHITE);
    // The edges share out the corners: the white top row runs through x 77 and the black bottom
    // row starts at x 2, so the white left edge ends at y 21 and the black right edge begins at y
    // 3.
    EXPECT_EQ(Face(b, 2, 21), WHITE);
    EXPECT_EQ(Face(b, 77, 2), WHITE);
    EXPECT_EQ(Face(b, 2, 22), BLACK);
    EXPECT_EQ(Face(b, 40, 22), BLACK);
    EXPECT_EQ(Face(b, 77, 3), BLACK);
    EXPECT_EQ(Face(b, 3, 3), GREY);
    // Dim lamp in the box (4,4)-(18,18): 14 pixels across its middle row.
    EXPECT_EQ(Face(b, 11, 11), DIM_GREEN);
    EXPECT_EQ(Face(b, 4, 11), DIM_GREEN);
    EXPECT_EQ(Face(b, 17, 11), DIM_GREEN);
    EXPECT_EQ(Face(b, 3, 11), GREY);
    EXPECT_EQ(Face(b, 18, 11), GREY);
    EXPECT_EQ(Face(b, 4, 4), GREY);  // round, not square
}

// Text that fits: on every face of the transport buttons the label's ink keeps two columns
// from the lamp and from the bevel on the right.
TEST_F(PushButtons, TransportLabelsStayClearOfLampAndEdges) {
    for (const char* text : {"PLAY", "STOP", "RECORD", "PAUSE", "REV", "FWD"}) {
        ButtonSettings s = Settings(BUTTON_LATCHING, BUTTON_CALL_ON_PRESS);
        std::strcpy(s.text, text);
        PushButton* b = ButtonCreate(parent_, &s);
        ASSERT_NE(b, nullptr);
        const Point origins[] = {{0, 0}, {80, 0}, {0, 25}};  // up, pressed, on
        for (int kind = 0; kind < 3; ++kind) {
            const Point o = origins[kind];
            // Starting values that mean nothing was found. The ASSERTs below catch a missing lamp
            // or label; inkLeft needs no check of its own because it is set together with
            // inkRight.
            int lampRight = -1, inkLeft = 1 << 20, inkRight = -1;
            // The scan stays inside the frame and bevel lines, whose black pixels would otherwise
            // be taken for ink.
            for (int y = 4; y < 21; ++y)
                for (int x = 3; x < 77; ++x) {
                    const Color c = Face(b, o.x + x, o.y + y);
                    // A colour holds red in its lowest byte, then green, then blue.
                    const int r = c & 0xFF, g = (c >> 8) & 0xFF, bl = (c >> 16) & 0xFF;
                    // A lead of 40 over red and blue accepts both the bright lamp (0, 255, 0) and
                    // the dim one (0, 128, 0). Ink is any neutral pixel darker than 160, which
                    // takes in softened letter edges as well as pure black.
                    if (g > r + 40 && g > bl + 40) lampRight = std::max(lampRight, x);  // green lamp
                    else if (r == g && g == bl && r < 160) {
                        inkLeft = std::min(inkLeft, x);
                        inkRight = std::max(inkRight, x);
                    }
                }
            ASSERT_GE(lampRight, 0) << text << " face " << kind;
            ASSERT_GE(inkRight, 0) << text << " face " << kind;
            // A distance of 3 leaves two free columns: on the up face the lamp ends at x 17, so
            // ink may start at 20.
            EXPECT_GE(inkLeft, lampRight + 3) << text << " face " << kind;
            // The limit is 74, which keeps columns 75 and 76 free before the bevel at 77.
            EXPECT_LE(inkRight, 80 - 3 - 3) << text << " face " << kind;  // bevel from x 77 (76 sunken)
        }
        WindowDestroy(b->window);
    }
}

TEST_F(PushButtons, PressedFaceIsSunkenAndShiftedOnFaceIsFlat) {
    PushButton* b = Make(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE);
    ASSERT_NE(b, nullptr);
    const int px = 80;  // pressed quarter at (w, 0)
    for (Point p : {Point{2, 2}, Point{77, 2}, Point{77, 22}, Point{2, 22}, Point{40, 2}, Point{2, 12}})
        EXPECT_EQ(Face(b, px + p.x, p.y), BLACK) << p.x << "," << p.y;
    EXPECT_EQ(Face(b, px + 1, 1), BLACK);
    EXPECT_EQ(Face(b, px + 3, 3), GREY);
    // Bright lamp in (6,6)-(20,20).
    EXPECT_EQ(Face(b, px + 13, 13), GREEN);
    // The lamp keeps its 14 pixel width but moves with the face: it starts at x 4 when up, at 6
    // when pressed and at 5 when on.
    EXPECT_EQ(Face(b, px + 6, 13), GREEN);
    EXPECT_EQ(Face(b, px + 19, 13), GREEN);
    EXPECT_EQ(Face(b, px + 5, 13), GREY);
    EXPECT_EQ(Face(b, px + 20, 13), GREY);

    const int oy = 25;  // on quarter at (0, h)
    EXPECT_EQ(Face(b, 1, oy + 1), BLACK);
    EXPECT_EQ(Face(b, 2, oy + 2), GREY);  // no inner frame
    EXPECT_EQ(Face(b, 40, oy + 22), GREY);
    EXPECT_EQ(Face(b, 77, oy + 12), GREY);
    // Bright lamp in (5,5)-(19,19).
    EXPECT_EQ(Face(b, 5, oy + 12), GREEN);
    EXPECT_EQ(Face(b, 18, oy + 12), GREEN);
    EXPECT_EQ(Face(b, 4, oy + 12), GREY);
    EXPECT_EQ(Face(b, 19, oy + 12), GREY);

    // The blank quarter is plain grey.
    for (int y = 25; y < 50; ++y)
        for (int x = 80; x < 160; ++x) ASSERT_EQ(Face(b, x, y), GREY) << x << "," << y;
}

// Ink of the text lies in the cell the layout gives: left = centre - width / 2.
TEST_F(PushButtons, TextSitsInItsCellOnEveryFace) {
    for (int lamp : {1, 0}) {
        PushButton* b = Make(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE, lamp);
        ASSERT_NE(b, nullptr);
        Point size{};
        DcGetTextExtent(b->windowContext, "PLAY", 4, &size);
        const int w = 80, h = 25;
        struct Quarter { int ox, oy, centre, top; };
        // With a lamp the centres come to x 48, 50 and 49 and the tops to y 4, 6 and 5, for up,
        // pressed and on; without a lamp the centres are 38, 40 and 39. The label thus shifts by
        // the same two pixels or one pixel as the lamp does.
        const Quarter quarters[] = {
            {0, 0, lamp ? (w + h - 8) / 2 : (w - 3) / 2, (h - 3) / 2 - 7},
            {w, 0, lamp ? (w + h - 4) / 2 : (w + 1) / 2, (h + 1) / 2 - 7},
            {0, h, lamp ? (w + h - 6) / 2 : (w - 1) / 2, (h - 1) / 2 - 7},
        };
        for (const Quarter& q : quarters) {
            const int left = q.centre - size.x / 2;
            int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
            // With a lamp the scan starts at x 21, past the pressed lamp, whose box reaches
            // furthest right and ends at 20.
            for (int y = 3; y < h - 3; ++y)
                for (int x = lamp ? 21 : 3; x < w - 3; ++x)
                    if (Face(b, q.ox + x, q.oy + y) == BLACK) {
                        minX = std::min(minX, x), maxX = std::max(maxX, x);
                        minY = std::min(minY, y), maxY = std::max(maxY, y);
                    }
            ASSERT_GE(maxX, 0) << "no text drawn";
            EXPECT_GE(minX, left);
            EXPECT_LT(maxX, left + size.x);
            // The first letter may start up to three pixels into its cell, since glyphs carry some
            // blank space at the side. Together with the lower bound this catches a label that is
            // off centre in either direction.
            EXPECT_LE(minX, left + 3);
            EXPECT_GE(minY, q.top);
            EXPECT_LT(maxY, q.top + size.y);
        }
        WindowDestroy(b->window);
    }
}

TEST_F(PushButtons, PaintingCopiesTheQuarterOfTheState) {
    PushButton* b = Make(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE);
    ASSERT_NE(b, nullptr);
    // Indexed by state. The pressed and pressed-on states share the quarter at (80, 0), so a held
    // button looks the same whether it was up or on before.
    const Point quarter[] = {{0, 0}, {80, 0}, {0, 25}, {80, 0}, {80, 25}};
    for (int32_t state = BUTTON_UP; state <= BUTTON_BLANK; ++state) {
        ASSERT_EQ(ButtonSetState(b, state), 1);
        EXPECT_EQ(ButtonGetState(b), state);
        // The repaint waits in the queue, so the window can be compared only after the pending
        // messages have run.
        UiPumpPending();
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 80; ++x)
                ASSERT_EQ(DcGetPixel(b->windowContext, x, y), Face(b, quarter[state].x + x, quarter[state].y + y))
                    << "state " << state << " at " << x << "," << y;
        EXPECT_EQ(Pixel(b->window, 40, 1), Face(b, quarter[state].x + 40, quarter[state].y + 1));  // on screen
    }
}

TEST_F(PushButtons, SetStateRefusesUnknownStatesAndSkipsRedrawWhenUnchanged) {
    PushButton* b = Make(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE);
    ASSERT_NE(b, nullptr);
    ButtonSetState(b, BUTTON_ON);
    // The valid states run from 0 to 4, so 5 and -1 are the nearest values outside; both are
    // refused and the old state stays.
    EXPECT_EQ(ButtonSetState(b, 5), 0);
    EXPECT_EQ(ButtonSetState(b, -1), 0);
    EXPECT_EQ(ButtonGetState(b), BUTTON_ON);
    // A null button with a valid state reports success, so the result does not tell a caller that
    // there was no button.
    EXPECT_EQ(ButtonSetState(nullptr, 2), 1);
    // Flushes the repaint still owed for the change to on; left pending, it would wipe out the
    // mark and make the next check fail.
    UiPumpPending();
    // A mark in the window survives unless the button repaints.
    DcSetPixel(b->windowContext, 40, 12, RED);
    EXPECT_EQ(ButtonSetState(b, BUTTON_ON), 1);
    UiPumpPending();
    EXPECT_EQ(DcGetPixel(b->windowContext, 40, 12), RED);
    EXPECT_EQ(ButtonSetState(b, BUTTON_UP), 1);
    UiPumpPending();
    EXPECT_NE(DcGetPixel(b->windowContext, 40, 12), RED);
    // Setting the state from code runs no callback; only mouse input and repeat ticks do in these
    // tests.
    EXPECT_TRUE(calls_.states.empty());
}

TEST_F(PushButtons, DimLampHalvesEachChannelRoundingUp) {
    // Each channel becomes (c + 1) / 2 in whole numbers: 255 gives 128, 3 gives 2, and 1 stays 1,
    // while 0 stays 0.
    EXPECT_EQ(ButtonDimColor(Rgb(0, 255, 0)), Rgb(0, 128, 0));
    EXPECT_EQ(ButtonDimColor(Rgb(255, 255, 255)), Rgb(128, 128, 128));
    EXPECT_EQ(ButtonDimColor(Rgb(1, 2, 3)), Rgb(1, 1, 2));
    EXPECT_EQ(ButtonDimColor(Rgb(0, 0, 0)), Rgb(0, 0, 0));
}

TEST_F(PushButtons, MomentaryReleasedOutsideCallsNothing) {
    PushButton* b = Make(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE);
    ASSERT_NE(b, nullptr);
    Press(b->window, 40, 12);
    EXPECT_EQ(ButtonGetState(b), BUTTON_PRESSED);
    // The capture is what brings the release to this button although the pointer has left its
    // window; it must be given up again at the release.
    EXPECT_EQ(WindowGetCapture(), b->window);
    Release(b->window, 120, 12);
    EXPECT_EQ(ButtonGetState(b), BUTTON_UP);
    EXPECT_EQ(WindowGetCapture(), nullptr);
    EXPECT_TRUE(calls_.states.empty());
    // Edges count as inside.
    Press(b->window, 40, 12);
    // The last pixel is (79, 24), so (80, 25) is already one past it and still counts as inside; x
    // 81 is the first column outside.
    Release(b->window, 80, 25);
    ASSERT_EQ(calls_.states.size(), 1u);
    EXPECT_EQ(calls_.states[0], BUTTON_UP);  // a release callback sees the new state
    Press(b->window, 40, 12);
    Release(b->window, 81, 12);
    EXPECT_EQ(calls_.states.size(), 1u);
}

TEST_F(PushButtons, LatchingButtonStaysOnAfterEveryPress) {
    PushButton* b = Make(BUTTON_LATCHING, BUTTON_CALL_ON_PRESS);
    ASSERT_NE(b, nullptr);
    Click(b->window, 40, 12);
    EXPECT_EQ(ButtonGetState(b), BUTTON_ON);
    Click(b->window, 40, 12);
    EXPECT_EQ(ButtonGetState(b), BUTTON_ON);
    // The callback runs at the press, before the button settles: the first press starts from up
    // and the second from on, which is why the two logged states differ. The releases add no
    // entry.
    EXPECT_EQ(calls_.states, (std::vector<int32_t>{BUTTON_PRESSED, BUTTON_PRESSED_ON}));
}

TEST_F(PushButtons, ToggleFromOnAlternatesAtEachRelease) {
    PushButton* b = Make(BUTTON_TOGGLE, BUTTON_CALL_ON_PRESS);
    ASSERT_NE(b, nullptr);
    ButtonSetState(b, BUTTON_ON);
    Press(b->window, 40, 12);
    EXPECT_EQ(ButtonGetState(b), BUTTON_PRESSED_ON);
    Release(b->window, 40, 12);
    EXPECT_EQ(ButtonGetState(b), BUTTON_UP);
    Press(b->window, 40, 12);
    Release(b->window, 40, 12);
    EXPECT_EQ(ButtonGetState(b), BUTTON_ON);
    // The held state remembers where the press began, and that decides where the release leads:
    // pressed-on goes to up, pressed goes to on.
    EXPECT_EQ(calls_.states, (std::vector<int32_t>{BUTTON_PRESSED_ON, BUTTON_PRESSED}));
}

// One press and release for each type, callback mode, starting state and release place.
TEST_F(PushButtons, StateMachineTable) {
    struct Case {
        int32_t type, mode, start;
        bool outside;
        int32_t end;
        std::vector<int32_t> seen;  // state seen by each callback
    };
    // A release callback is made only when the release changes the outcome: a latching button
    // pressed while on returns to on and logs just its press. A momentary button that was set on
    // ignores the mouse altogether, so its list is empty and it stays on.
    const Case cases[] = {
        {BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE, BUTTON_UP, false, BUTTON_UP, {BUTTON_UP}},
        {BUTTON_LATCHING, BUTTON_CALL_ON_RELEASE, BUTTON_UP, true, BUTTON_UP, {}},  // cancelled
        {BUTTON_TOGGLE, BUTTON_CALL_ON_RELEASE, BUTTON_UP, true, BUTTON_UP, {}},
        {BUTTON_TOGGLE, BUTTON_CALL_ON_RELEASE, BUTTON_UP, false, BUTTON_ON, {BUTTON_ON}},
        // Only callback mode 1 cancels outside.
        {BUTTON_MOMENTARY, BUTTON_CALL_ON_BOTH, BUTTON_UP, true, BUTTON_UP, {BUTTON_PRESSED, BUTTON_UP}},
        {BUTTON_TOGGLE, BUTTON_CALL_ON_BOTH, BUTTON_UP, true, BUTTON_ON, {BUTTON_PRESSED, BUTTON_ON}},
        {BUTTON_LATCHING, BUTTON_CALL_ON_PRESS, BUTTON_UP, true, BUTTON_ON, {BUTTON_PRESSED}},
        // From on, a release outside is never cancelled.
        {BUTTON_TOGGLE, BUTTON_CALL_ON_RELEASE, BUTTON_ON, true, BUTTON_UP, {BUTTON_UP}},
        {BUTTON_TOGGLE, BUTTON_CALL_ON_BOTH, BUTTON_ON, false, BUTTON_UP, {BUTTON_PRESSED_ON, BUTTON_UP}},
        {BUTTON_LATCHING, BUTTON_CALL_ON_BOTH, BUTTON_ON, false, BUTTON_ON, {BUTTON_PRESSED_ON}},
        {BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE, BUTTON_ON, false, BUTTON_ON, {}},
    };
    for (const Case& c : cases) {
        PushButton* b = Make(c.type, c.mode);
        ASSERT_NE(b, nullptr);
        ButtonSetState(b, c.start);
        // Cleared for each row because all buttons log into the same list.
        calls_.states.clear();
        Press(b->window, 40, 12);
        // An x of -3 lies beyond the left edge, the side that the momentary test above does not
        // try.
        Release(b->window, c.outside ? -3 : 40, 12);
        EXPECT_EQ(ButtonGetState(b), c.end) << "type " << c.type << " mode " << c.mode << " from " << c.start;
        EXPECT_EQ(calls_.states, c.seen) << "type " << c.type << " mode " << c.mode << " from " << c.start;
        // Every row puts its button at the same place, so the old one goes before the next is
        // made.
        WindowDestroy(b->window);
    }
}

TEST_F(PushButtons, PressesInHeldOrBlankStatesDoNothing) {
    PushButton* b = Make(BUTTON_TOGGLE, BUTTON_CALL_ON_BOTH);
    ASSERT_NE(b, nullptr);
    // A blank button ignores both the press and the release, even in the mode that would call back
    // for each.
    ButtonSetState(b, BUTTON_BLANK);
    Click(b->window, 40, 12);
    EXPECT_EQ(ButtonGetState(b), BUTTON_BLANK);
    EXPECT_TRUE(calls_.states.empty());
}

TEST_F(PushButtons, AutoRepeatTicksWhileHeldAndStopsAtRelease) {
    ButtonSettings s = Settings(BUTTON_MOMENTARY, BUTTON_CALL_ON_BOTH);
    s.autoRepeat = 1;
    s.repeatPeriod = 5;
    PushButton* b = ButtonCreate(parent_, &s);
    ASSERT_NE(b, nullptr);
    Press(b->window, 40, 12);
    // The press itself makes the first call at once, so the entries from index 1 on come from the
    // repeat.
    ASSERT_EQ(calls_.states.size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    // Waits for a number of calls and not for a fixed time, so a slow machine still passes; after
    // three seconds the loop gives up and the ASSERT fails.
    while (calls_.states.size() < 6 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        UiRunFor(10);
    ASSERT_GE(calls_.states.size(), 6u);
    for (size_t i = 1; i < calls_.states.size(); ++i) EXPECT_EQ(calls_.states[i], BUTTON_PRESSED);
    Release(b->window, 40, 12);
    // Taken after the release, so it includes the release's own call. The run that follows lasts
    // much longer than the repeat period, and a timer still alive would raise the count.
    const size_t atRelease = calls_.states.size();
    EXPECT_EQ(calls_.states.back(), BUTTON_UP);
    UiRunFor(60);
    EXPECT_EQ(calls_.states.size(), atRelease);
}

// The window of a held button hidden (Esc on its panel): the press ends as one released
// outside, with no tick after it, and the button takes the next click.
TEST_F(PushButtons, PressCutOffByHidingTheWindowEndsAsAReleaseOutside) {
    ButtonSettings s = Settings(BUTTON_MOMENTARY, BUTTON_CALL_ON_BOTH);
    s.autoRepeat = 1;
    s.repeatPeriod = 5;
    PushButton* repeating = ButtonCreate(parent_, &s);
    // Assigning a fresh record also resets the repeat fields, so the toggle button does not tick.
    s = Settings(BUTTON_TOGGLE, BUTTON_CALL_ON_PRESS);
    // The first button covers y 30 to 54 of the parent, so 80 keeps the two apart.
    s.y = 80;
    PushButton* toggle = ButtonCreate(parent_, &s);
    ASSERT_NE(repeating, nullptr);
    ASSERT_NE(toggle, nullptr);
    struct Case { PushButton* button; int32_t after; std::vector<int32_t> calls; };
    // The expected results follow the state table for a release outside: the momentary button goes
    // up and calls back, while the toggle, which calls only on press, is not cancelled and ends
    // on.
    for (const Case& c : {Case{repeating, BUTTON_UP, {BUTTON_PRESSED, BUTTON_UP}},
                          Case{toggle, BUTTON_ON, {BUTTON_PRESSED}}}) {
        calls_.states.clear();
        Press(c.button->window, 40, 12);
        // The parent is hidden, not the button, so the held button has to notice that it went out
        // of sight with its parent.
        WindowShow(parent_, SHOW_HIDE);
        EXPECT_EQ(ButtonGetState(c.button), c.after);
        UiRunFor(40);
        EXPECT_EQ(calls_.states, c.calls);  // no tick after the cut
        WindowShow(parent_, SHOW_NORMAL);
        calls_.states.clear();
        Press(c.button->window, 40, 12);
        // This press starts from the state the cut left behind: up leads to pressed, on leads to
        // pressed-on. Both buttons then end up, the toggle because it was on.
        EXPECT_EQ(ButtonGetState(c.button), c.after == BUTTON_UP ? BUTTON_PRESSED : BUTTON_PRESSED_ON);
        Release(c.button->window, 40, 12);
        EXPECT_EQ(ButtonGetState(c.button), BUTTON_UP);
    }
}

TEST_F(PushButtons, CreationFailuresSayWhy) {
    ButtonSettings s = Settings(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE);
    EXPECT_EQ(ButtonCreate(nullptr, &s), nullptr);
    EXPECT_EQ(ButtonCreate(parent_, nullptr), nullptr);
    ButtonSettings empty = s;
    empty.width = 0;  // no face bitmap can be made
    EXPECT_EQ(ButtonCreate(parent_, &empty), nullptr);
    // Three failures give four boxes: the zero width reports first the bitmap and then the button.
    // Only the box for the missing parent has no owner, as there is no window to own it.
    ASSERT_EQ(shown_.size(), 4u);
    EXPECT_EQ(shown_[0].text, "Required Parent Window Not Specified");
    EXPECT_EQ(shown_[0].owner, nullptr);
    EXPECT_EQ(shown_[1].text, "Pointer To Button Settings NULL");
    EXPECT_EQ(shown_[1].owner, parent_);
    EXPECT_EQ(shown_[2].text, "Failed To Create Bit Map");
    EXPECT_EQ(shown_[3].text, "Failed To Create A Button");
    EXPECT_EQ(shown_[3].owner, parent_);
    for (const ShownBox& box : shown_) EXPECT_EQ(box.caption, "Buttons Module");
}

TEST_F(PushButtons, HundredAndFirstButtonIsRefused) {
    ButtonSettings s = Settings(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE);
    s.width = s.height = 8;
    for (int i = 0; i < MAX_BUTTONS; ++i) ASSERT_NE(ButtonCreate(parent_, &s), nullptr) << i;
    // Reaching the limit is still silent; the message comes with the first button beyond it.
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(ButtonCreate(parent_, &s), nullptr);
    ASSERT_EQ(shown_.size(), 1u);
    // The comparison is exact, so the missing space after the full stop is part of the expected
    // text.
    EXPECT_EQ(shown_[0].text, "Unable To Create A Button.Maximum Number Has Been Exceeded");
}

TEST_F(PushButtons, DestroyedButtonFreesItsRecord) {
    PushButton* first = Make(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE);
    ASSERT_NE(first, nullptr);
    WindowDestroy(first->window);
    // The record can still be read after its window is gone, and the null window marks it as free.
    // A pointer kept from before will refer to the next button that takes the record.
    EXPECT_EQ(first->window, nullptr);
    EXPECT_EQ(Make(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE), first);  // the same record again
}

TEST_F(PushButtons, ClassTroublesSayWhy) {
    ASSERT_NE(Make(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE), nullptr);
    // SetUp has already registered the class once, so this is a second registration, and the
    // living button makes it fail.
    EXPECT_EQ(ButtonModuleInit(nullptr), 0);  // the class cannot be replaced while a button lives
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Failed To Register Class");
    EXPECT_EQ(shown_[0].owner, nullptr);
    EXPECT_EQ(shown_[0].caption, "Buttons Module");
}

TEST_F(PushButtons, RefusedWindowSaysFailedToCreate) {
    // Unregistering succeeds because no button exists yet. With the class gone the window cannot
    // be created, which gives a single box and not the pair seen for a zero width.
    ASSERT_EQ(WindowClassUnregister("MYBUTTON"), 1);
    EXPECT_EQ(Make(BUTTON_MOMENTARY, BUTTON_CALL_ON_RELEASE), nullptr);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Failed To Create A Button");
    EXPECT_EQ(shown_[0].owner, parent_);
}

}  // namespace
