// Windows, messages, focus, capture and timers on the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/core/message_box.h"
#include "platform/ui/ui.h"

namespace {

// Drives top-level and child windows with injected mouse, key and wheel input, posted messages and
// timers on the headless backend, and checks what their window procedures were told. LogProc, and
// ToolProc on top of it, turn messages into short text entries in g_log, which the tests compare
// whole or search; the timer test counts ticks instead. The usual order is to create windows, pump
// until creation has settled, clear the log, inject input, pump again and then look. The fixture
// starts the layer and registers the shared class before a test, and shuts the layer down after
// it.
std::vector<std::string> g_log;

// The window's text serves as its name in the log. The buffer cuts it at 63 characters, so keep
// test names shorter than that.
std::string NameOf(WindowHandle w) {
    char buf[64];
    WindowGetText(w, buf, sizeof buf);
    return buf;
}

// Logs what the tests look at; the create parameter, when given, is a list of children to
// make (by name) or "refuse".
intptr_t LogProc(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    switch (m) {
    case MSG_CREATE: {
        g_log.push_back("create " + NameOf(w));
        // During creation lp points at the creation data; its createParam is the plan string that
        // Popup passes on.
        auto* info = reinterpret_cast<const CreateInfo*>(lp);
        if (info->createParam) {
            std::string plan = static_cast<const char*>(info->createParam);
            if (plan.rfind("child:", 0) == 0) {
                // The name runs from offset 6, just past "child:", to the first space or the end.
                // For "child:orphan refuse" the space is at 12, so 12 - 6 = 6 characters give
                // "orphan"; "child:kid" has no space and gives "kid".
                std::string name = plan.substr(6, plan.find(' ') == std::string::npos ? std::string::npos
                                                                                      : plan.find(' ') - 6);
                // The child is made while its parent is still inside its own create message. It
                // gets id 9, by which the tests find it through WindowGetChild, and no plan, so
                // the recursion ends here.
                WindowCreate(0, "log", name.c_str(), STYLE_CHILD | STYLE_VISIBLE, 1, 1, 5, 5, w,
                             9, nullptr, nullptr);
            }
            // Checked after the child is made, so that one plan can do both: a window that has
            // already acquired a child and then refuses to exist.
            if (plan.find("refuse") != std::string::npos) return -1;
        }
        return 0;
    }
    case MSG_DESTROY: g_log.push_back("destroy " + NameOf(w)); return 0;
    // Goes on to the default procedure because nothing here marks the window as painted; returning
    // 0 instead would leave that undone, and the paint test expects a second pump to log nothing.
    case MSG_PAINT: g_log.push_back("paint " + NameOf(w)); break;
    // A zero wp means deactivation, which leaves no entry.
    case MSG_ACTIVATE: if (wp) g_log.push_back("activate " + NameOf(w)); return 0;
    case MSG_FOCUS_GAINED: g_log.push_back("focus " + NameOf(w)); return 0;
    case MSG_FOCUS_LOST: g_log.push_back("unfocus " + NameOf(w)); return 0;
    case MSG_MOUSE_DOWN:
    case MSG_MOUSE_UP:
        g_log.push_back(std::string(m == MSG_MOUSE_DOWN ? "down " : "up ") + NameOf(w) + " " +
                        std::to_string(ParamX(lp)) + "," + std::to_string(ParamY(lp)));
        return 0;
    case MSG_COMMAND: g_log.push_back("command " + NameOf(w) + " " + std::to_string(CommandId(wp))); return 0;
    case MSG_MOUSE_WHEEL:
        g_log.push_back("wheel " + NameOf(w) + " " + std::to_string(static_cast<intptr_t>(wp)));
        return 0;
    case MSG_CHAR: g_log.push_back("char " + NameOf(w) + " " + std::to_string(wp)); return 0;
    // Logged and then passed on: it is the default procedure that destroys the window.
    case MSG_CLOSE: g_log.push_back("close " + NameOf(w)); break;
    case MSG_MOVE: g_log.push_back("move " + NameOf(w) + " " + std::to_string(ParamX(lp)) + "," +
                                   std::to_string(ParamY(lp))); return 0;
    case MSG_SIZE_LIMITS: {
        auto* limits = reinterpret_cast<SizeLimits*>(lp);
        // The title is the switch: a window named "main" gets equal minimum and maximum sizes,
        // which pins it to 800 x 600. Pick another name, such as "base", when a test depends on
        // the size it asks for.
        if (NameOf(w) == "main") limits->minTrackSize = limits->maxTrackSize = {800, 600};
        return 0;
    }
    default: break;
    }
    return WindowDefaultProc(w, m, wp, lp);
}

// Matches a whole entry, not a part of one, and says nothing about order or repeats. Tests that
// care about those compare g_log itself.
bool Has(const std::string& entry) {
    return std::find(g_log.begin(), g_log.end(), entry) != g_log.end();
}

// A duplicate class name is refused, yet SetUp insists on registering "log" for each test. That
// works in one process because UiShutdown ends the registrations along with the windows.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        ASSERT_EQ(UiInit("headless"), 1);
        // The 8 is the number of extra bytes kept per window, which the user data test reads and
        // writes up to its edge.
        WindowClassInfo info{0, LogProc, 0, 8, nullptr, SystemColorBrush(SYSCOLOR_BUTTON_FACE), "log"};
        ASSERT_NE(WindowClassRegister(&info), 0u);
    }
    void TearDown() override { UiShutdown(); }

    // Makes a visible captioned window, so creation also activates it. The client area starts 3
    // pixels right of and 22 below the window's corner, which the expected mouse coordinates rely
    // on. The cast only fits the parameter type; LogProc reads the plan and does not write to it.
    WindowHandle Popup(const char* name, int x, int y, int w, int h, WindowHandle owner = nullptr,
                       const char* plan = nullptr) {
        return WindowCreate(0, "log", name, STYLE_POPUP | STYLE_CAPTION | STYLE_SYSTEM_MENU | STYLE_VISIBLE,
                            x, y, w, h, owner, 0, nullptr, const_cast<char*>(plan));
    }
};

// "LOG" collides with the fixture's "log", so class names are compared without regard to case. A
// missing procedure is refused even under a free name, and an unknown class yields no window.
TEST_F(Windows, ClassNamesAreUniqueAndNeedAProcedure) {
    WindowClassInfo again{0, LogProc, 0, 0, nullptr, nullptr, "LOG"};
    EXPECT_EQ(WindowClassRegister(&again), 0u);
    WindowClassInfo none{0, nullptr, 0, 0, nullptr, nullptr, "other"};
    EXPECT_EQ(WindowClassRegister(&none), 0u);
    EXPECT_EQ(WindowCreate(0, "missing", "", STYLE_POPUP, 0, 0, 5, 5, nullptr, 0, nullptr, nullptr), nullptr);
}

TEST_F(Windows, ReplacedClassIsRegisteredAfreshOrRefusedWithABoxWhileInUse) {
    std::vector<std::string> boxes;
    // The responder answers in place of a real message box, which would wait for a user, and
    // records caption and text through the user pointer.
    MessageBoxSetResponder(
        [](WindowHandle, const char* text, const char* caption, unsigned, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(std::string(caption) + ": " + text);
            return static_cast<int>(MB_ANSWER_OK);
        },
        &boxes);
    WindowClassInfo info{0, LogProc, 0, 8, nullptr, nullptr, "log"};
    EXPECT_NE(WindowClassReplace(&info, "Test Module"), 0u);  // the fixture's class, replaced
    // With a live window of the class, the same call that just succeeded must now fail and put up
    // a box.
    EXPECT_NE(Popup("user", 0, 0, 50, 50), nullptr);
    EXPECT_EQ(WindowClassReplace(&info, "Test Module"), 0u);
    WindowClassInfo none{0, nullptr, 0, 0, nullptr, nullptr, "other"};
    EXPECT_EQ(WindowClassReplace(&none, "Other Module"), 0u);
    // The responder holds the address of the local vector, so it has to be removed before the test
    // returns. An ASSERT placed above this line could leave early and keep a dangling pointer.
    MessageBoxSetResponder(nullptr, nullptr);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Test Module: Failed To Register Class",
                                               "Other Module: Failed To Register Class"}));
}

// The expected order is owned windows first, then children in creation order with each one's own
// children before it, and the window itself last. "kid" precedes "second" because it was made
// during the create message of "main".
TEST_F(Windows, TreeIsDestroyedChildrenFirstWithADestroyMessageEach) {
    WindowHandle main = Popup("main", 0, 0, 200, 100, nullptr, "child:kid");
    ASSERT_NE(main, nullptr);
    WindowHandle kid = WindowGetChild(main, 9);
    ASSERT_NE(kid, nullptr);
    WindowHandle grandkid = WindowCreate(0, "log", "grandkid", STYLE_CHILD, 0, 0, 2, 2, kid, 1, nullptr, nullptr);
    WindowHandle second = WindowCreate(0, "log", "second", STYLE_CHILD, 0, 0, 2, 2, main, 2, nullptr, nullptr);
    WindowHandle tool = Popup("tool", 300, 0, 50, 50, main);
    ASSERT_TRUE(grandkid && second && tool);
    // Owner and parent are separate relations: an owned popup has an owner but no parent, while a
    // child reports its parent.
    EXPECT_EQ(WindowGetOwner(tool), main);
    EXPECT_EQ(WindowGetParent(tool), nullptr);
    EXPECT_EQ(WindowGetParent(grandkid), kid);
    g_log.clear();
    EXPECT_EQ(WindowDestroy(main), 1);
    std::vector<std::string> destroys;
    // Other entries, such as focus changes, may fall between the destroys, so just those are
    // picked out.
    for (auto& e : g_log)
        if (e.rfind("destroy", 0) == 0) destroys.push_back(e);
    EXPECT_EQ(destroys, (std::vector<std::string>{"destroy tool", "destroy grandkid", "destroy kid",
                                                  "destroy second", "destroy main"}));
    EXPECT_FALSE(WindowIsAlive(main));
    EXPECT_FALSE(WindowIsAlive(grandkid));
    EXPECT_FALSE(WindowIsAlive(tool));
    // A destroyed handle can still be passed in: the second destroy reports 0.
    EXPECT_EQ(WindowDestroy(main), 0);
}

// The plan "child:orphan refuse" makes a child and then returns -1, so creation has to undo work
// that its own create message did.
TEST_F(Windows, CreateMessageCanRefuseTheWindow) {
    WindowHandle w = Popup("refused", 0, 0, 50, 50, nullptr, "child:orphan refuse");
    EXPECT_EQ(w, nullptr);
    EXPECT_TRUE(Has("create refused"));
    EXPECT_TRUE(Has("create orphan"));
    EXPECT_TRUE(Has("destroy orphan"));   // what it made is taken down
    EXPECT_FALSE(Has("destroy refused")); // the refused window itself never lived
    EXPECT_EQ(WindowGetActive(), nullptr);
    EXPECT_EQ(WindowClassUnregister("log"), 1);  // no window of the class is left
}

TEST_F(Windows, ShownWindowsArePaintedHiddenOnesAreNot) {
    WindowHandle shown = Popup("shown", 0, 0, 50, 50);
    WindowHandle hidden = WindowCreate(0, "log", "hidden", STYLE_POPUP, 60, 0, 50, 50, nullptr, 0, nullptr, nullptr);
    // The child carries the visible style itself; it is the hidden parent that keeps it from
    // counting as visible and from being painted.
    WindowHandle kid = WindowCreate(0, "log", "kid", STYLE_CHILD | STYLE_VISIBLE, 0, 0, 9, 9, hidden, 1, nullptr, nullptr);
    UiPumpPending();
    EXPECT_TRUE(Has("paint shown"));
    EXPECT_FALSE(Has("paint hidden"));
    EXPECT_FALSE(Has("paint kid"));
    EXPECT_TRUE(WindowIsVisible(shown));
    EXPECT_FALSE(WindowIsVisible(kid));  // its parent is hidden
    g_log.clear();
    // WindowShow returns whether the window was visible before the call: 0 here, and 1 when it is
    // hidden again below.
    EXPECT_EQ(WindowShow(hidden, SHOW_RESTORE), 0);
    EXPECT_TRUE(WindowIsVisible(kid));
    EXPECT_EQ(WindowGetActive(), hidden);
    UiPumpPending();
    EXPECT_TRUE(Has("paint hidden"));
    EXPECT_TRUE(Has("paint kid"));
    g_log.clear();
    UiPumpPending();
    EXPECT_TRUE(g_log.empty());  // painted once, then valid
    EXPECT_EQ(WindowShow(hidden, SHOW_HIDE), 1);
    EXPECT_FALSE(WindowIsVisible(hidden));
    EXPECT_EQ(WindowGetActive(), shown);  // the next window takes over
    // x = 70 lies in the hidden window's 60 to 110 and beyond the other's 0 to 50, so a hit here
    // would mean hidden windows are still found.
    EXPECT_EQ(UiWindowAtScreen(70, 10), nullptr);
    WindowShow(shown, SHOW_MINIMIZE);
    EXPECT_TRUE(WindowIsMinimized(shown));
    WindowPlacement p{};
    WindowGetPlacement(shown, &p);
    EXPECT_EQ(p.showState, 2u);
    // While minimised, the placement still reports the restored rectangle, whose right edge is 0 +
    // 50.
    EXPECT_EQ(p.normalRect.right, 50);
}

TEST_F(Windows, ClickActivatesAndRaisesATopLevelWindow) {
    WindowHandle a = Popup("a", 0, 0, 100, 100);
    WindowHandle b = Popup("b", 50, 50, 100, 100);
    UiPumpPending();
    EXPECT_EQ(WindowGetActive(), b);
    // The windows overlap from 50 to 100 in both directions, so the point (75, 75) shows which one
    // is on top; the later one starts there.
    EXPECT_EQ(UiWindowAtScreen(75, 75), b);
    g_log.clear();
    UiInjectMouseButton(10, 40, 1);  // in a's client area (caption 19 + frame 3 above)
    UiInjectMouseButton(10, 40, 0);
    UiPumpPending();
    EXPECT_EQ(WindowGetActive(), a);
    EXPECT_EQ(WindowGetFocus(), a);
    EXPECT_EQ(UiWindowAtScreen(75, 75), a);  // raised over b
    EXPECT_TRUE(Has("activate a"));
    EXPECT_TRUE(Has("unfocus b"));
    EXPECT_TRUE(Has("focus a"));
    // The click at (10, 40) in client coordinates is 10 - 3 = 7 and 40 - 22 = 18.
    EXPECT_TRUE(Has("down a 7,18"));
    EXPECT_TRUE(Has("up a 7,18"));
}

// Makes itself top-most whenever it gains the focus, as tool windows do.
intptr_t ToolProc(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    // The position and size arguments are zero and ignored because of the flags; just the stacking
    // changes. The message then runs on to LogProc, so the focus is logged as well.
    if (m == MSG_FOCUS_GAINED)
        WindowSetPosition(w, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE);
    if (m == MSG_CLOSE) {
        WindowShow(w, SHOW_HIDE);  // hidden, never destroyed
        return 0;
    }
    // There is no return after hiding, so LogProc still logs the command, which the accelerator
    // test looks for.
    if (m == MSG_COMMAND && CommandId(wp) == 103) WindowShow(w, SHOW_HIDE);
    return LogProc(w, m, wp, lp);
}

TEST_F(Windows, TopMostWindowStaysAboveWhenOthersAreClicked) {
    WindowClassInfo info{0, ToolProc, 0, 0, nullptr, nullptr, "tool"};
    ASSERT_NE(WindowClassRegister(&info), 0u);
    WindowHandle main = Popup("base", 0, 0, 300, 300);
    WindowHandle tool = WindowCreate(0, "tool", "tool", STYLE_POPUP | STYLE_CAPTION | STYLE_VISIBLE, 100, 100,
                                     100, 100, main, 0, nullptr, nullptr);
    WindowHandle other = Popup("other", 150, 150, 200, 200);
    UiPumpPending();
    EXPECT_TRUE(WindowIsTopMost(tool));
    // (160, 160) lies in all three windows, so it tells which one is on top.
    EXPECT_EQ(UiWindowAtScreen(160, 160), tool);  // above the later window
    // (20, 40) is in the base window alone. (300, 300) is just past the base's exclusive edge and
    // inside the last window's 150 to 350, so the two clicks activate one window after the other.
    UiInjectMouseButton(20, 40, 1);  // the main window
    UiInjectMouseButton(20, 40, 0);
    UiInjectMouseButton(300, 300, 1);  // the other window
    UiInjectMouseButton(300, 300, 0);
    UiPumpPending();
    EXPECT_EQ(NameOf(WindowGetActive()), "other");
    EXPECT_EQ(UiWindowAtScreen(160, 160), tool);
    EXPECT_EQ(UiWindowAtScreen(120, 120), tool);
    // Its close box hides it; showing it again brings it back on top.
    UiInjectClose(tool);
    UiPumpPending();
    EXPECT_TRUE(WindowIsAlive(tool));
    EXPECT_FALSE(WindowIsVisible(tool));
    EXPECT_EQ(UiWindowAtScreen(160, 160), other);
    WindowShow(tool, SHOW_RESTORE);
    EXPECT_EQ(UiWindowAtScreen(160, 160), tool);
    // Restoring gives the focus back, and with it the message on which ToolProc makes itself
    // top-most again.
    EXPECT_EQ(WindowGetFocus(), tool);
}

TEST_F(Windows, CaptureDeliversButtonUpOutsideTheWindow) {
    WindowHandle main = Popup("main", 100, 100, 200, 200, nullptr, "child:kid");
    WindowHandle kid = WindowGetChild(main, 9);
    UiPumpPending();
    Point origin{0, 0};
    WindowClientToScreen(kid, &origin);
    UiInjectMouseButton(origin.x + 2, origin.y + 2, 1);
    WindowCaptureMouse(kid);
    EXPECT_EQ(WindowGetCapture(), kid);
    UiInjectMouseButton(5, 6, 0);  // far outside every window
    UiPumpPending();
    EXPECT_TRUE(Has("down kid 2,2"));
    // Captured positions are relative to the child and may be negative. Its origin is at 100 + 3 +
    // 1 = 104 and 100 + 22 + 1 = 123, so the release arrives as -99,-117; packing the coordinates
    // without their sign would break this.
    EXPECT_TRUE(Has("up kid " + std::to_string(5 - origin.x) + "," + std::to_string(6 - origin.y)));
    WindowReleaseCapture();
    g_log.clear();
    UiInjectMouseButton(5, 6, 0);
    UiPumpPending();
    EXPECT_TRUE(g_log.empty());  // without capture nothing is under that point
    UiInjectWheel(origin.x + 1, origin.y + 1, -2);  // the wheel goes to the window under it
    UiPumpPending();
    EXPECT_TRUE(Has("wheel kid -2"));
}

int g_ticks = 0;
std::vector<std::chrono::steady_clock::time_point> g_tickTimes;
intptr_t TickProc(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    // Counts timer 5 and notes when each tick was handled. The two globals grow together, so
    // g_ticks equals the number of times; reset both between cases.
    if (m == MSG_TIMER && wp == 5) {
        ++g_ticks;
        g_tickTimes.push_back(std::chrono::steady_clock::now());
        return 0;
    }
    return WindowDefaultProc(w, m, wp, lp);
}

// No timer ticks faster than the 1/64 s floor; periods above it are kept. The schedule keeps
// its phase and only ever moves a due time later, so the n-th tick comes no earlier than n
// periods after the timer was set, however busy the machine is: that is the floor, checked for
// every tick. That the period is not longer than asked is the shortest run of `run` periods,
// in microseconds, which load only makes longer; the loop waits up to 3 s for such a run.
TEST_F(Windows, TimersTickNoFasterThanTheSchedulerTick) {
    WindowClassInfo info{0, TickProc, 0, 0, nullptr, nullptr, "tick"};
    WindowClassRegister(&info);
    WindowHandle w = WindowCreate(0, "tick", "t", STYLE_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
    // The limit most must lie above run * floorUs, or no correct timer could pass: 10 * 15625 =
    // 156250 against 200000, and 5 * 40000 = 200000 against 260000.
    struct Case { unsigned periodMs; long floorUs; size_t run; long most; };
    const Case cases[] = {
        {5, 15625, 10, 200000},  // asked for 5 ms: ticks of 15.625 ms, ten in about 156 ms
        {40, 40000, 5, 260000},  // above the floor: five periods of 40 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.periodMs);
        g_ticks = 0;
        g_tickTimes.clear();
        // Taken before the timer is set, so the measured time of a tick can come out too long but
        // not too short for the floor check.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(WindowTimerSet(w, 5, c.periodMs), 5u);
        // Starts far above both limits, so the loop cannot end before a run has been measured.
        long shortest = 1L << 40;
        // The first tick with a full run behind it. With run = 10 the first span goes from tick
        // index 0 to index 10, which is ten periods between eleven ticks.
        size_t seen = c.run;
        // Goes on until there are four runs' worth of ticks and one run within the limit, or the
        // time is up.
        while ((g_ticks < static_cast<int>(4 * c.run) || shortest > c.most) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
            UiRunFor(10);
            for (; seen < g_tickTimes.size(); ++seen)
                shortest = std::min<long>(shortest, std::chrono::duration_cast<std::chrono::microseconds>(
                                                        g_tickTimes[seen] - g_tickTimes[seen - c.run])
                                                        .count());
        }
        // Asks for half of what the loop aims at, so a busy machine that ran into the time limit
        // still gives enough ticks to judge.
        ASSERT_GE(g_ticks, static_cast<int>(2 * c.run));
        // Counts from 1 because the first tick is due one period after the start: in the first
        // case tick 3 may not come before 3 * 15625 = 46875 microseconds.
        for (size_t n = 1; n <= g_tickTimes.size(); ++n)
            ASSERT_GE(std::chrono::duration_cast<std::chrono::microseconds>(g_tickTimes[n - 1] - start).count(),
                      static_cast<long>(n) * c.floorUs)
                << "tick " << n;
        EXPECT_LE(shortest, c.most);
        EXPECT_EQ(WindowTimerKill(w, 5), 1);
        const int before = g_ticks;
        // Long enough for two more ticks at the 15.625 ms floor if the timer were still running.
        UiRunFor(40);
        EXPECT_EQ(g_ticks, before);
    }
}

TEST_F(Windows, AcceleratorsReachTheFocusedWindow) {
    WindowClassInfo info{0, ToolProc, 0, 0, nullptr, nullptr, "tool"};
    WindowClassRegister(&info);
    WindowHandle main = Popup("main", 0, 0, 300, 300);
    WindowHandle tool = WindowCreate(0, "tool", "tool", STYLE_POPUP | STYLE_CAPTION | STYLE_VISIBLE, 400, 0,
                                     100, 100, main, 0, nullptr, nullptr);
    // The entry without flags matches the character 27, the ACCEL_KEY entry the key Q without
    // modifiers. Both give command 103, so the log shows which window received it.
    const AcceleratorEntry entries[] = {{0, 27, 103}, {ACCEL_KEY, 'Q', 103}};
    AcceleratorTable* table = AcceleratorTableCreate(entries, 2);
    auto loop = [&] {
        Message m;
        while (MessagePeek(&m)) {
            // The focus is asked for again with each message because a command can move it: 103
            // hides the tool window, and later keys must go to its owner. A translated message is
            // consumed and must not be dispatched too.
            if (AcceleratorTranslate(table, WindowGetFocus(), &m)) continue;
            MessageTranslate(&m);
            MessageDispatch(&m);
        }
    };
    loop();
    ASSERT_EQ(WindowGetFocus(), tool);
    g_log.clear();
    UiInjectKey(KEY_ESCAPE, 1);  // Esc as a character
    UiInjectKey(KEY_ESCAPE, 0);
    loop();
    EXPECT_TRUE(Has("command tool 103"));
    EXPECT_FALSE(WindowIsVisible(tool));
    EXPECT_EQ(WindowGetFocus(), main);
    g_log.clear();
    UiInjectKey('Q', 1);
    UiInjectKey('Q', 0);
    UiInjectKey('Q', 1, KEYMOD_SHIFT);  // not the key alone: typed as a character
    loop();
    // The whole log is compared, so the key releases must add nothing. Shift+Q misses the table
    // and becomes the character 81, a capital Q.
    EXPECT_EQ(g_log, (std::vector<std::string>{"command main 103", "char main 81"}));
    g_log.clear();
    UiInjectKey('W', 1);
    loop();
    EXPECT_EQ(g_log, (std::vector<std::string>{"char main 119"}));
    AcceleratorTableDelete(table);
}

TEST_F(Windows, PlacesFarBeyondAnyScreenAreHeldInRange) {
    // The left edge has to be held before the width is added: INT32_MAX - 10 + 800 does not fit in
    // 32 bits.
    WindowHandle far = Popup("far", INT32_MAX - 10, INT32_MIN, 800, INT32_MAX);
    ASSERT_NE(far, nullptr);
    Rect r;
    WindowGetRect(far, &r);
    EXPECT_EQ(r.left, WINDOW_COORDINATE_LIMIT);
    EXPECT_EQ(r.top, -WINDOW_COORDINATE_LIMIT);
    // The limit applies to the top-left corner and to the size, not to the far edges, which may
    // lie beyond it by the window's extent.
    EXPECT_EQ(r.right, WINDOW_COORDINATE_LIMIT + 800);
    EXPECT_GT(r.bottom - r.top, 0);
    EXPECT_LE(r.bottom - r.top, WINDOW_COORDINATE_LIMIT);
    ASSERT_EQ(WindowMove(far, INT32_MAX - 1, 0, 300, 200), 1);
    WindowGetRect(far, &r);
    EXPECT_EQ(r.left, WINDOW_COORDINATE_LIMIT);
    EXPECT_EQ(r.right, WINDOW_COORDINATE_LIMIT + 300);
    Point p{0, 0};
    ASSERT_EQ(WindowClientToScreen(far, &p), 1);
    // The frame is added to a corner already at the limit, so the limit must leave room for such
    // sums.
    EXPECT_GT(p.x, WINDOW_COORDINATE_LIMIT);
    ASSERT_EQ(WindowMove(far, 10, 10, 300, 200), 1);  // and back on the screen
    WindowGetRect(far, &r);
    EXPECT_EQ(r.left, 10);
}

TEST_F(Windows, SizeLimitsPlacementAndMetrics) {
    WindowHandle main = WindowCreate(0, "log", "main", STYLE_OVERLAPPED_WINDOW, 102, 77, 819, 614, nullptr, 1,
                                     nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    Rect r, c;
    WindowGetRect(main, &r);
    EXPECT_EQ(r.right - r.left, 800);  // held by its own size limits
    EXPECT_EQ(r.bottom - r.top, 600);
    WindowGetClientRect(main, &c);
    // The client is 800 - 2 * 4 = 792 wide. Its height is 600 less the same 8 of frame and 38 for
    // caption and menu bar, which is 554.
    EXPECT_EQ(c.right, 792);
    EXPECT_EQ(c.bottom, 554);
    Point p{0, 0};
    WindowClientToScreen(main, &p);
    EXPECT_EQ(p.x, 102 + FRAME_SIZING);
    EXPECT_EQ(p.y, 77 + FRAME_SIZING + CAPTION_HEIGHT + MENU_BAR_HEIGHT);

    WindowPlacement wp{};
    ASSERT_EQ(WindowGetPlacement(main, &wp), 1);
    EXPECT_EQ(wp.length, 44u);
    EXPECT_EQ(wp.normalRect.left, 102);
    g_log.clear();
    // Already 800 x 600, so the size limits leave it alone and just the position changes. The
    // client corner is then at -20 + 4 = -16 and 10 + 4 + 38 = 52.
    wp.normalRect = {-20, 10, 780, 610};
    wp.showState = SHOW_NORMAL;
    ASSERT_EQ(WindowSetPlacement(main, &wp), 1);
    EXPECT_TRUE(WindowIsVisible(main));
    EXPECT_TRUE(Has("move main -16,52"));  // the client's top-left
    // The record states its own length, and one that does not match is refused.
    wp.length = 40;
    EXPECT_EQ(WindowSetPlacement(main, &wp), 0);
    int sw = 0, sh = 0;
    EXPECT_EQ(ScreenGetSize(&sw, &sh), 1);
    EXPECT_EQ(sw, 1024);
    EXPECT_EQ(sh, 768);
}

TEST_F(Windows, PlacementSetWhileMinimisedTakesEffectOnRestoreHeldToTheSizeLimits) {
    WindowHandle main = WindowCreate(0, "log", "main", STYLE_OVERLAPPED_WINDOW | STYLE_VISIBLE, 0, 0, 800, 600,
                                     nullptr, 1, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    WindowShow(main, SHOW_MINIMIZE);
    ASSERT_TRUE(WindowIsMinimized(main));
    WindowPlacement wp{};
    ASSERT_EQ(WindowGetPlacement(main, &wp), 1);
    wp.normalRect = {50, 60, 90, 100};  // 40 x 40: below the 800 x 600 limit
    wp.showState = SHOW_MINIMIZED;
    ASSERT_EQ(WindowSetPlacement(main, &wp), 1);
    EXPECT_TRUE(WindowIsMinimized(main));
    // Read back before restoring: the limits are applied when the placement is stored, not first
    // when the window is shown.
    ASSERT_EQ(WindowGetPlacement(main, &wp), 1);
    EXPECT_EQ(wp.normalRect.left, 50);
    EXPECT_EQ(wp.normalRect.right - wp.normalRect.left, 800);
    EXPECT_EQ(wp.normalRect.bottom - wp.normalRect.top, 600);
    g_log.clear();
    WindowShow(main, SHOW_RESTORE);
    Rect r, c;
    WindowGetRect(main, &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right, 850);
    WindowGetClientRect(main, &c);
    EXPECT_EQ(c.right, 792);
    EXPECT_EQ(c.bottom, 554);
    // The new corner (50, 60) plus the frame of 4, and the 38 of caption and menu bar below it,
    // gives 54,102.
    EXPECT_TRUE(Has("move main 54,102"));  // the owner of a placement record hears of it
    // The surface went with the rectangle: the whole client area is drawn and shown.
    UiPumpPending();
    DcHandle dc = WindowGetContext(main);
    // The last pixel of the 792 x 554 client area. A surface still sized for the 40 x 40 rectangle
    // would not hold it.
    DcSetPixel(dc, 791, 553, Rgb(1, 2, 3));
    WindowReleaseContext(main, dc);
    EXPECT_EQ(UiReadPixel(main, 791, 553), Rgb(1, 2, 3));
}

TEST_F(Windows, UserDataExtraBytesAndText) {
    WindowHandle w = Popup("w", 0, 0, 10, 10);
    EXPECT_EQ(WindowSetUserData(w, 42), 0);
    EXPECT_EQ(WindowGetUserData(w), 42);
    WindowSetLong(w, 4, -7);
    EXPECT_EQ(WindowGetLong(w, 4), -7);
    // A 32-bit value at offset 6 would take bytes 6 to 9, so the read is refused with 0; offset 4
    // is the last that fits.
    EXPECT_EQ(WindowGetLong(w, 6), 0);  // beyond the 8 extra bytes
    int x = 0;
    // With 64-bit pointers, eight bytes at offset 4 would end at 12, past the 8 extra bytes. The
    // range check therefore goes by the 32-bit slot, and the full pointer must still come back.
    WindowSetPointer(w, 4, &x);  // a pointer fits where a 32-bit value fits
    EXPECT_EQ(WindowGetPointer(w, 4), &x);
    EXPECT_EQ(WindowSetPointer(w, 8, &x), nullptr);
    EXPECT_EQ(WindowGetPointer(w, 8), nullptr);
    WindowSetText(w, "renamed");
    char buf[4];
    // Returns the number of characters copied, not the full length: a 4-byte buffer holds three
    // and the terminator.
    EXPECT_EQ(WindowGetText(w, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "ren");
}

TEST_F(Windows, DisabledOwnerPassesClicksToItsModalWindow) {
    WindowHandle owner = Popup("owner", 0, 0, 200, 200);
    WindowHandle dialog = Popup("dialog", 300, 0, 100, 100, owner);
    // Done by hand here, this is the state a modal dialog puts its owner in.
    WindowEnable(owner, 0);
    EXPECT_FALSE(WindowIsEnabled(owner));
    WindowActivate(owner);  // refused while disabled
    EXPECT_EQ(WindowGetActive(), dialog);
    UiPumpPending();
    g_log.clear();
    UiInjectMouseButton(50, 50, 1);
    UiInjectMouseButton(50, 50, 0);
    UiInjectKey('X', 1);
    UiPumpPending();
    EXPECT_EQ(WindowGetActive(), dialog);
    // (50, 50) would be 50 - 3 = 47 and 50 - 22 = 28 in the owner's client area. Keep these
    // numbers in step with the frame sizes, since the absence of an entry with other numbers
    // proves nothing.
    EXPECT_FALSE(Has("down owner 47,28"));
    EXPECT_FALSE(Has("char owner 120"));
    EXPECT_TRUE(Has("char dialog 120"));  // keys go to the focus, which is in the dialog
}

TEST_F(Windows, KeysGoToTheFocusedChildAndAltF4Closes) {
    WindowHandle main = Popup("base", 0, 0, 200, 200, nullptr, "child:kid");
    WindowHandle kid = WindowGetChild(main, 9);
    UiPumpPending();
    // Returns the window that had the focus before.
    EXPECT_EQ(WindowSetFocus(kid), main);
    EXPECT_EQ(WindowGetFocus(), kid);
    g_log.clear();
    UiInjectKey('1', 1, KEYMOD_SHIFT);
    UiInjectKey(KEY_OEM_PERIOD, 1);
    // For this key the unshifted character travels in the bits from 8 up, beside the modifiers;
    // with Shift the semicolon becomes a colon, 58.
    UiInjectKey(KEY_OEM_OTHER, 1, KEYMOD_SHIFT | (';' << 8));
    UiPumpPending();
    EXPECT_EQ(g_log, (std::vector<std::string>{"char kid 33", "char kid 46", "char kid 58"}));
    UiInjectKey(KEY_F4, 1, KEYMOD_ALT);
    UiPumpPending();
    // The focus is in the child, yet the close goes to the top-level window.
    EXPECT_TRUE(Has("close base"));
    EXPECT_FALSE(WindowIsAlive(main));
}

TEST_F(Windows, CloseBoxSendsCloseAndTheDefaultDestroys) {
    WindowHandle w = Popup("w", 0, 0, 10, 10);
    UiInjectClose(w);
    UiPumpPending();
    EXPECT_TRUE(Has("close w"));
    EXPECT_TRUE(Has("destroy w"));
    EXPECT_FALSE(WindowIsAlive(w));
}

TEST_F(Windows, QuitEndsTheLoopAfterPostedMessages) {
    WindowHandle w = Popup("w", 0, 0, 10, 10);
    // Posted before the quit, so it must still be delivered. Other messages may follow it, which
    // is why just the first one received is checked.
    MessagePost(w, MSG_COMMAND, 5, 0);
    MessagePostQuit(3);
    Message m;
    std::vector<unsigned> got;
    int r;
    while ((r = MessageGet(&m)) != 0) {
        got.push_back(m.message);
        MessageDispatch(&m);
    }
    // The call that returns 0 still fills in the message, with the exit code 3 in wparam.
    EXPECT_EQ(m.message, static_cast<unsigned>(MSG_QUIT));
    EXPECT_EQ(m.wparam, 3u);
    EXPECT_EQ(got.front(), static_cast<unsigned>(MSG_COMMAND));
    EXPECT_TRUE(Has("command w 5"));
}

TEST_F(Windows, DestroyInsideItsOwnHandlerIsSafe) {
    WindowHandle w = Popup("w", 0, 0, 10, 10, nullptr, "child:kid");
    // The default handling of this message destroys the window and its child while the procedure
    // is still running for it.
    MessagePost(w, MSG_CLOSE, 0, 0);
    MessagePost(w, MSG_COMMAND, 1, 0);  // arrives after the window is gone: dropped
    UiPumpPending();
    EXPECT_FALSE(WindowIsAlive(w));
    EXPECT_FALSE(Has("command w 1"));
    // Neither focus nor activation may go on naming the destroyed window.
    EXPECT_EQ(WindowGetFocus(), nullptr);
    EXPECT_EQ(WindowGetActive(), nullptr);
}

}  // namespace
