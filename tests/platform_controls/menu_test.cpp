// The menu bar: commands by click and by Alt+letter, pop-ups tracked in a nested loop.
#include "controls_fixture.h"
#include "resources/menu_resources.h"

namespace {

// Drives a menu bar with clicks and keys and checks the commands that reach the main window, and
// how the bar is drawn. Opening a pop-up runs a nested loop that returns when the pop-up closes,
// so a test queues what should happen inside it with Then, before the click or key that opens it.
// Input sent from such a step is not pumped there; the loop already running takes it. Menus uses
// the menu from the resources, TwoPopUps a small local one in which arrow keys have a second
// pop-up to go to.
class Menus : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        main_ = MakeMain(true);
        int count = 0;
        const MenuEntry* entries = ResourceMenu(RESOURCE_MENU_MAIN, &count);
        ASSERT_NE(entries, nullptr);
        bar_ = MenuBarCreate(entries, count);
        ASSERT_EQ(MenuBarAttach(main_, bar_), 1);
        Pump();
    }
    void TearDown() override {
        // The window does not own the bar it is attached to; the fixture created it and deletes
        // it.
        MenuBarDelete(bar_);
        ControlsTest::TearDown();
    }
    void ClickEntry(int index, bool pump = true) {
        // The rectangle is in screen coordinates, so its centre can go straight to ClickScreen.
        // For an entry with a pop-up the call comes back after the pop-up has closed.
        Rect r;
        ASSERT_EQ(MenuBarEntryRect(main_, index, &r), 1);
        ClickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2, pump);
    }
    static void ClickPopupEntry(int index) {
        // This runs inside a Then step, so the click is left unpumped for the pop-up's own loop.
        Rect r;
        ASSERT_EQ(MenuPopupEntryRect(index, &r), 1);
        ClickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2, false);
    }
    std::vector<unsigned> Commands() const {
        std::vector<unsigned> out;
        // Besides gathering the ids, this checks that the commands went to main_ with code 0, so
        // tests need to compare ids alone.
        for (const Notification& n : g_commands) {
            EXPECT_EQ(n.window, main_);
            EXPECT_EQ(n.code, 0u);
            out.push_back(n.id);
        }
        return out;
    }
    WindowHandle main_ = nullptr;
    MenuBar* bar_ = nullptr;
};

TEST_F(Menus, BarEntriesSendTheirCommandsWhenClicked) {
    ClickEntry(0);
    ClickEntry(1);
    ClickEntry(2);
    EXPECT_EQ(Commands(), (std::vector<unsigned>{COMMAND_DEVICES, COMMAND_SETTINGS, COMMAND_CPU_USAGE}));
    // A window without a bar attached is not a menu window.
    EXPECT_EQ(MenuBarAttach(WindowCreate(0, "TestMain", "plain", STYLE_OVERLAPPED_WINDOW, 0, 0, 200, 200, nullptr,
                                         0, nullptr, nullptr),
                            bar_),
              0);
}

TEST_F(Menus, PopUpEntriesAreChosenByClickOrByTheirLetter) {
    // The step must be queued before ClickEntry, which does not return while the pop-up is open.
    Then([&](WindowHandle popup) {
        EXPECT_EQ(popup, MenuOpenPopup());
        EXPECT_TRUE(WindowIsVisible(popup));
        ClickPopupEntry(0);  // &About
    });
    ClickEntry(3);
    EXPECT_EQ(MenuOpenPopup(), nullptr);
    Then([&](WindowHandle) { Key('H', 0, false); });  // &Help File
    Key('H', KEYMOD_ALT);
    // Nothing is highlighted at first: one Down reaches About, the second Help File, and Return
    // chooses it. That is why COMMAND_HELP_FILE is expected twice, once by letter and once by
    // arrows.
    Then([&](WindowHandle) {
        Key(KEY_DOWN, 0, false);
        Key(KEY_DOWN, 0, false);
        Key(KEY_RETURN, 0, false);
    });
    Key('H', KEYMOD_ALT);
    EXPECT_EQ(Commands(), (std::vector<unsigned>{COMMAND_ABOUT, COMMAND_HELP_FILE, COMMAND_HELP_FILE}));
    EXPECT_EQ(unscripted_, 0);
}

TEST_F(Menus, AltLetterSendsBarCommandsAndEscOrAClickOutsideCancels) {
    Key('D', KEYMOD_ALT);
    Key('C', KEYMOD_ALT);
    Key('D');  // without Alt it is an ordinary key
    EXPECT_EQ(Commands(), (std::vector<unsigned>{COMMAND_DEVICES, COMMAND_CPU_USAGE}));
    g_commands.clear();
    // Two steps serve one pop-up here. Right leaves it open, so the second step still finds it and
    // closes it with Esc.
    Then([&](WindowHandle) { Key(KEY_RIGHT, 0, false); });  // no other pop-up: stays
    Then([&](WindowHandle popup) {
        EXPECT_EQ(MenuOpenPopup(), popup);
        Key(KEY_ESCAPE, 0, false);
    });
    Key('H', KEYMOD_ALT);
    Then([&](WindowHandle) {
        Rect r;
        WindowGetRect(main_, &r);
        // The point lies 20 pixels inside the corner of main_ and away from the pop-up, so main_
        // would count a mouse press if the menu let the click through.
        ClickScreen(r.right - 20, r.bottom - 20, false);
    });
    ClickEntry(3);
    EXPECT_TRUE(g_commands.empty());
    EXPECT_EQ(g_mainMouseDowns, 0);  // the cancelling click is the menu's
    EXPECT_EQ(unscripted_, 0);
}

TEST_F(Menus, BandShowsTheEntriesAndHighlightsTheOpenOne) {
    Rect band;
    ASSERT_EQ(MenuBarEntryRect(main_, 0, &band), 1);
    auto darkIn = [&](const Rect& r) {
        int dark = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                // Entry rectangles are in screen coordinates while UiReadPixel wants client ones;
                // the bar lies above the client area, so y comes out negative.
                Point p{x, y};
                WindowScreenToClient(main_, &p);
                Color c = UiReadPixel(main_, p.x, p.y);
                // Points outside the window read as COLOR_INVALID and must not be taken for a
                // colour.
                dark += c != COLOR_INVALID && ColorRed(c) < 80;
            }
        return dark;
    };
    UiComposeNow(main_);
    EXPECT_GT(darkIn(band), 20);  // "Devices" is written there
    Rect help;
    MenuBarEntryRect(main_, 3, &help);
    // Starts with a value other than the expected one, so the check at the end fails if the step
    // did not run.
    Color edgeBefore = Rgb(192, 192, 192);
    Then([&](WindowHandle) {
        // The pixel has to be read while the pop-up is open, as the highlight goes with it; the
        // comparison can wait until the loop has ended.
        UiComposeNow(main_);
        Point p{help.left, help.top + 5};
        WindowScreenToClient(main_, &p);
        edgeBefore = UiReadPixel(main_, p.x, p.y);
        Key(KEY_ESCAPE, 0, false);
    });
    ClickEntry(3);
    EXPECT_EQ(edgeBefore, Rgb(128, 128, 128));  // sunken while open
}

}  // namespace

namespace {

// An entry gives its text, its command, and its sub-entries with their count; "-" as the text
// makes a separator.
constexpr MenuEntry FILE_MENU[] = {{"&Open", 1, nullptr, 0}, {"-", 0, nullptr, 0}, {"&Quit", 2, nullptr, 0}};
constexpr MenuEntry HELP_ONLY[] = {{"&About", 40005, nullptr, 0}};
// Devices is a plain command between two pop-ups, which gives the arrow keys an entry to pass
// over.
constexpr MenuEntry TWO_POPUPS[] = {
    {"&File", 0, FILE_MENU, 3}, {"&Devices", 104, nullptr, 0}, {"&Help", 0, HELP_ONLY, 1}};

class TwoPopUps : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        main_ = MakeMain(true);
        bar_ = MenuBarCreate(TWO_POPUPS, 3);
        ASSERT_EQ(MenuBarAttach(main_, bar_), 1);
        Pump();
    }
    void TearDown() override {
        MenuBarDelete(bar_);
        ControlsTest::TearDown();
    }
    WindowHandle main_ = nullptr;
    MenuBar* bar_ = nullptr;
};

TEST_F(TwoPopUps, ArrowKeysMoveBetweenPopUpsAndSeparatorsAreSkipped) {
    int firstLeft = 0;
    Then([&](WindowHandle popup) {
        Rect r;
        WindowGetRect(popup, &r);
        firstLeft = r.left;
        Key(KEY_UP, 0, false);  // from nothing upwards: the last entry, Quit
        Key(KEY_UP, 0, false);  // over the separator to Open
        Key(KEY_RIGHT, 0, false);
    });
    Then([&](WindowHandle popup) {
        Rect r;
        WindowGetRect(popup, &r);
        Rect help;
        MenuBarEntryRect(main_, 2, &help);
        EXPECT_GT(r.left, firstLeft);
        EXPECT_EQ(r.left, help.left);  // the Help pop-up, Devices passed over
        Key(KEY_LEFT, 0, false);
    });
    // Back in File the highlight starts from nothing again: Down reaches Open, the next Down skips
    // the separator to Quit.
    Then([&](WindowHandle) {
        Key(KEY_DOWN, 0, false);
        Key(KEY_DOWN, 0, false);
        Key(KEY_RETURN, 0, false);
    });
    // All three steps above run within this one call, as Right and Left move between pop-ups
    // without leaving the menu.
    Key('F', KEYMOD_ALT);
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0].id, 2u);  // Open, separator skipped, Quit
    EXPECT_EQ(unscripted_, 0);
}

}  // namespace
