// Buttons, radio buttons, edit boxes and list boxes, driven by injected input.
#include <string>
#include <vector>

#include "controls_fixture.h"

namespace {

class Controls : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        main_ = MakeMain();
    }
    WindowHandle Child(const char* cls, const char* text, uint32_t style, int x, int y, int w, int h, int id,
                       uint32_t exStyle = 0) {
        WindowHandle c = WindowCreate(exStyle, cls, text, STYLE_CHILD | STYLE_VISIBLE | style, x, y, w, h, main_, id,
                                      nullptr, nullptr);
        EXPECT_NE(c, nullptr);
        Pump();
        return c;
    }
    std::vector<std::string> Entries(WindowHandle list) {
        std::vector<std::string> out;
        for (int i = 0; i < ListBoxGetCount(list); ++i) {
            char buf[256];
            ListBoxGetText(list, i, buf, sizeof buf);
            out.push_back(buf);
        }
        return out;
    }
    WindowHandle main_ = nullptr;
};

TEST_F(Controls, PushButtonClickNotifiesOnlyWhenReleasedInside) {
    WindowHandle b = Child(CLASS_BUTTON, "Input", 0, 8, 45, 80, 25, 1);
    Click(b);
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0], (Notification{main_, 1, BUTTON_CLICKED}));
    // Pressed on the button, released outside: no click.
    Point c = Centre(b);
    UiInjectMouseButton(c.x, c.y, 1);
    UiInjectMouseMove(c.x + 200, c.y);
    UiInjectMouseButton(c.x + 200, c.y, 0);
    Pump();
    EXPECT_EQ(g_commands.size(), 1u);
    // The space key presses the focused button.
    Key(KEY_SPACE);
    EXPECT_EQ(g_commands.size(), 2u);
    // A disabled button ignores clicks.
    WindowEnable(b, 0);
    Click(b);
    EXPECT_EQ(g_commands.size(), 2u);
}

TEST_F(Controls, AcceleratorCommandOnAFocusedControlReachesItsParent) {
    WindowHandle list = Child(CLASS_LIST_BOX, "", 0, 10, 10, 100, 100, 1002);
    Click(list);
    ASSERT_EQ(WindowGetFocus(), list);
    const AcceleratorEntry esc{0, KEY_ESCAPE, 103};
    AcceleratorTable* table = AcceleratorTableCreate(&esc, 1);
    UiInjectKey(KEY_ESCAPE, 1, 0);
    Message m;
    while (MessagePeek(&m)) {  // the program's loop: accelerators for the focused window first
        if (AcceleratorTranslate(table, WindowGetFocus(), &m)) continue;
        MessageTranslate(&m);
        MessageDispatch(&m);
    }
    AcceleratorTableDelete(table);
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0], (Notification{main_, 103, 1}));
}

TEST_F(Controls, AutoRadioButtonsCheckOneOfTheirGroup) {
    WindowHandle a = Child(CLASS_BUTTON, "44100", BS_AUTO_RADIO | STYLE_GROUP, 10, 10, 90, 14, 1010);
    WindowHandle b = Child(CLASS_BUTTON, "48000", BS_AUTO_RADIO, 10, 30, 90, 14, 1011);
    WindowHandle other = Child(CLASS_BUTTON, "other group", BS_AUTO_RADIO | STYLE_GROUP, 10, 50, 90, 14, 1012);
    ButtonSetCheck(a, 1);
    ButtonSetCheck(other, 1);
    Click(b);
    EXPECT_EQ(ButtonGetCheck(a), 0);
    EXPECT_EQ(ButtonGetCheck(b), 1);
    EXPECT_EQ(ButtonGetCheck(other), 1);  // another group is left alone
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0], (Notification{main_, 1011, BUTTON_CLICKED}));
    // The arrow key moves the check back within the group.
    Key(KEY_UP);
    EXPECT_EQ(ButtonGetCheck(a), 1);
    EXPECT_EQ(ButtonGetCheck(b), 0);
    EXPECT_EQ(ButtonGetCheck(other), 1);
}

TEST_F(Controls, EditBoxTypesDeletesAndMovesTheCaret) {
    WindowHandle e = Child(CLASS_EDIT, "", ES_AUTO_HSCROLL, 100, 45, 300, 25, 1004, EXSTYLE_CLIENT_EDGE);
    Click(e);
    Type("abc");
    EXPECT_EQ(Text(e), "abc");
    Key(KEY_LEFT);
    Key(KEY_LEFT);
    Key(KEY_BACKSPACE);
    EXPECT_EQ(Text(e), "bc");
    Key(KEY_DELETE);
    EXPECT_EQ(Text(e), "c");
    Key(KEY_END);
    Type("d.wav");
    Key(KEY_HOME);
    Type("X");
    EXPECT_EQ(Text(e), "Xcd.wav");
    Key(KEY_RIGHT);
    Type("-");
    EXPECT_EQ(Text(e), "Xc-d.wav");
    size_t changes = 0;
    for (const Notification& n : g_commands) changes += n.id == 1004 && n.code == EDIT_CHANGED;
    EXPECT_EQ(changes, 12u);  // every typed or deleted character
    // Set from outside: no notification, caret at the start.
    WindowSetText(e, "take1");
    EXPECT_EQ(MessageSend(e, EDIT_GET_CARET, 0, 0), 0);
    EXPECT_EQ(g_commands.size(), changes);
}

TEST_F(Controls, EditBoxSelectsAllWithCtrlAAndReplacesTheSelection) {
    WindowHandle e = Child(CLASS_EDIT, "", ES_AUTO_HSCROLL, 100, 45, 300, 25, 1004, EXSTYLE_CLIENT_EDGE);
    Click(e);
    Type("old.wav");
    // The selection is painted in the selection colour behind the text, and only there.
    auto selected = [e](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < 21; ++y)
            for (int x = x0; x < x1; ++x) n += UiReadPixel(e, x, y) == Rgb(0, 0, 128);
        return n;
    };
    EXPECT_EQ(selected(0, 100), 0);
    Key('A', KEYMOD_CONTROL);
    EXPECT_GT(selected(0, 100), 100);
    EXPECT_EQ(selected(100, 290), 0);
    Type("new");
    EXPECT_EQ(Text(e), "new");
    EXPECT_EQ(selected(0, 100), 0);
    // Shift extends from the caret; Backspace removes what is selected, Delete likewise.
    Key(KEY_HOME, KEYMOD_SHIFT);
    Key(KEY_BACKSPACE);
    EXPECT_EQ(Text(e), "");
    Type("abcd");
    Key(KEY_LEFT, KEYMOD_SHIFT);
    Key(KEY_LEFT, KEYMOD_SHIFT);
    Key(KEY_DELETE);
    EXPECT_EQ(Text(e), "ab");
    // A plain move ends the selection: the next key types at the caret.
    Key('A', KEYMOD_CONTROL);
    Key(KEY_END);
    Type("c");
    EXPECT_EQ(Text(e), "abc");
    // Read-only: Ctrl+A selects, nothing is replaced or removed.
    EditSetReadOnly(e, 1);
    Key('A', KEYMOD_CONTROL);
    Type("x");
    Key(KEY_BACKSPACE);
    EXPECT_EQ(Text(e), "abc");
}

TEST_F(Controls, ReadOnlyEditBoxKeepsItsTextButMovesTheCaret) {
    WindowHandle e = Child(CLASS_EDIT, "path", ES_READ_ONLY, 100, 45, 300, 25, 1001, EXSTYLE_CLIENT_EDGE);
    Click(e);
    Key(KEY_END);
    Type("x");
    Key(KEY_BACKSPACE);
    Key(KEY_HOME);
    Key(KEY_DELETE);
    EXPECT_EQ(Text(e), "path");
    Key(KEY_RIGHT);
    EXPECT_EQ(MessageSend(e, EDIT_GET_CARET, 0, 0), 1);
    EXPECT_TRUE(g_commands.empty());
    // Read-only boxes are grey, writable ones white.
    EXPECT_EQ(UiReadPixel(e, 290, 3), Rgb(192, 192, 192));
    EditSetReadOnly(e, 0);
    Pump();
    EXPECT_EQ(UiReadPixel(e, 290, 3), Rgb(255, 255, 255));
}

TEST_F(Controls, EditBoxScrollsOnlyWithAutoScroll) {
    WindowHandle scrolling = Child(CLASS_EDIT, "", ES_AUTO_HSCROLL, 10, 10, 60, 20, 1);
    WindowHandle fixed = Child(CLASS_EDIT, "", 0, 10, 40, 60, 20, 2);
    Click(scrolling);
    Type("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(Text(scrolling), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_GT(MessageSend(scrolling, EDIT_GET_SCROLL, 0, 0), 0);
    Key(KEY_HOME);
    EXPECT_EQ(MessageSend(scrolling, EDIT_GET_SCROLL, 0, 0), 0);
    // A box without auto-scroll takes only what it can show.
    Click(fixed);
    Type("abcdefghijklmnopqrstuvwxyz");
    std::string kept = Text(fixed);
    EXPECT_GT(kept.size(), 3u);
    EXPECT_LT(kept.size(), 26u);
    EXPECT_EQ(kept.substr(0, 4), "abcd");
}

TEST_F(Controls, ListBoxKeepsSortedOrInsertionOrder) {
    WindowHandle sorted = Child(CLASS_LIST_BOX, "", LBS_SORT, 10, 10, 120, 100, 1);
    WindowHandle plain = Child(CLASS_LIST_BOX, "", 0, 140, 10, 120, 100, 2);
    for (const char* t : {"tracks", "Audio", "beta", "alpha", "Zeta"}) {
        ListBoxAddString(sorted, t);
        ListBoxAddString(plain, t);
    }
    EXPECT_EQ(Entries(sorted), (std::vector<std::string>{"alpha", "Audio", "beta", "tracks", "Zeta"}));
    EXPECT_EQ(Entries(plain), (std::vector<std::string>{"tracks", "Audio", "beta", "alpha", "Zeta"}));
    EXPECT_EQ(ListBoxGetSelection(plain), LIST_ERROR);
    EXPECT_EQ(ListBoxSetSelection(plain, 3), 3);
    EXPECT_EQ(ListBoxGetSelection(plain), 3);
    EXPECT_EQ(ListBoxSetSelection(plain, 9), LIST_ERROR);
    EXPECT_EQ(ListBoxGetSelection(plain), LIST_ERROR);
    char small[4];
    EXPECT_EQ(ListBoxGetText(plain, 0, small, sizeof small), 6);  // full length, cut copy
    EXPECT_STREQ(small, "tra");
    EXPECT_EQ(ListBoxGetText(plain, 5, small, sizeof small), LIST_ERROR);
    // A selection in a sorted list follows its entry when one is inserted before it.
    ListBoxSetSelection(sorted, 2);  // beta
    ListBoxAddString(sorted, "aardvark");
    EXPECT_EQ(ListBoxGetSelection(sorted), 3);
    ListBoxReset(sorted);
    EXPECT_EQ(ListBoxGetCount(sorted), 0);
    EXPECT_EQ(ListBoxGetSelection(sorted), LIST_ERROR);
    std::string tooLong(LIST_MAX_TEXT + 1, 'x');
    EXPECT_EQ(ListBoxAddString(sorted, tooLong.c_str()), LIST_ERROR_SPACE);
    EXPECT_TRUE(g_commands.empty());  // set from the program: nothing told
}

TEST_F(Controls, ListBoxTellsSelectionByClickAndArrowKeys) {
    WindowHandle list = Child(CLASS_LIST_BOX, "", LBS_NOTIFY, 10, 10, 150, 200, 1002, EXSTYLE_CLIENT_EDGE);
    WindowHandle quiet = Child(CLASS_LIST_BOX, "", 0, 200, 10, 150, 200, 1003);
    for (const char* t : {"zero", "one", "two", "three"}) {
        ListBoxAddString(list, t);
        ListBoxAddString(quiet, t);
    }
    const int row = static_cast<int>(MessageSend(list, LIST_GET_ITEM_HEIGHT, 0, 0));
    ClickClient(list, 20, row + row / 2);
    EXPECT_EQ(ListBoxGetSelection(list), 1);
    Key(KEY_DOWN);
    EXPECT_EQ(ListBoxGetSelection(list), 2);
    Key(KEY_END);
    Key(KEY_DOWN);  // at the end already: no change, no notification
    EXPECT_EQ(ListBoxGetSelection(list), 3);
    ASSERT_EQ(g_commands.size(), 3u);
    for (const Notification& n : g_commands) EXPECT_EQ(n, (Notification{main_, 1002, LIST_SELECTION_CHANGED}));
    // Below the last entry: nothing selected anew.
    ClickClient(list, 20, 6 * row);
    EXPECT_EQ(ListBoxGetSelection(list), 3);
    // Without the notify style the list selects but tells nothing.
    ClickClient(quiet, 20, row / 2);
    EXPECT_EQ(ListBoxGetSelection(quiet), 0);
    EXPECT_EQ(g_commands.size(), 3u);
    // A letter jumps to the next entry starting with it.
    Key('T');
    EXPECT_EQ(ListBoxGetSelection(quiet), 2);
    Key('T');
    EXPECT_EQ(ListBoxGetSelection(quiet), 3);
    // The selected row is drawn highlighted.
    ListBoxSetSelection(quiet, 0);
    Pump();
    EXPECT_EQ(UiReadPixel(quiet, 140, row / 2), Rgb(0, 0, 128));
}

TEST_F(Controls, ListBoxScrollsWithWheelScrollBarAndHorizontalExtent) {
    WindowHandle list = Child(CLASS_LIST_BOX, "", LBS_NOTIFY | STYLE_VSCROLL | STYLE_HSCROLL, 10, 10, 150, 200, 1,
                              EXSTYLE_CLIENT_EDGE);
    for (int i = 0; i < 100; ++i) ListBoxAddString(list, ("entry " + std::to_string(i)).c_str());
    Rect rc;
    WindowGetClientRect(list, &rc);
    const int row = static_cast<int>(MessageSend(list, LIST_GET_ITEM_HEIGHT, 0, 0));
    const int visible = rc.bottom / row;
    Pump();
    // The vertical bar is drawn at the right (raised arrow button face).
    EXPECT_EQ(UiReadPixel(list, rc.right - 8, 4), Rgb(192, 192, 192));
    Point c = Centre(list);
    UiInjectWheel(c.x, c.y, -2);
    Pump();
    EXPECT_EQ(ListBoxGetTopIndex(list), 6);
    UiInjectWheel(c.x, c.y, 1);
    Pump();
    EXPECT_EQ(ListBoxGetTopIndex(list), 3);
    ClickClient(list, rc.right - 8, rc.bottom - 8);  // down arrow
    EXPECT_EQ(ListBoxGetTopIndex(list), 4);
    ClickClient(list, rc.right - 8, 4);  // up arrow
    EXPECT_EQ(ListBoxGetTopIndex(list), 3);
    ClickClient(list, rc.right - 8, rc.bottom - 24);  // track below the thumb: a page
    EXPECT_EQ(ListBoxGetTopIndex(list), 3 + visible);
    // Dragging the thumb to the bottom shows the last entries.
    int top = ListBoxGetTopIndex(list);
    Point thumb{rc.right - 8, 16 + (rc.bottom - 32) * top / 100 + 3};
    WindowClientToScreen(list, &thumb);
    UiInjectMouseButton(thumb.x, thumb.y, 1);
    Pump();  // the press takes the capture before the mouse leaves
    UiInjectMouseMove(thumb.x, thumb.y + 1000);
    UiInjectMouseButton(thumb.x, thumb.y + 1000, 0);
    Pump();
    EXPECT_EQ(ListBoxGetTopIndex(list), 100 - visible);
    EXPECT_TRUE(g_commands.empty());  // scrolling selects nothing
    // No horizontal bar until the extent is wider than the list.
    EXPECT_EQ(MessageSend(list, LIST_GET_HORIZONTAL_SCROLL, 0, 0), 0);
    ListBoxSetHorizontalExtent(list, 400);
    Pump();
    EXPECT_EQ(ListBoxGetHorizontalExtent(list), 400);
    ClickClient(list, rc.right - 24, rc.bottom - 8);  // right arrow of the horizontal bar
    EXPECT_EQ(MessageSend(list, LIST_GET_HORIZONTAL_SCROLL, 0, 0), 8);
    Key(KEY_RIGHT);
    EXPECT_EQ(MessageSend(list, LIST_GET_HORIZONTAL_SCROLL, 0, 0), 16);
    // The selection scrolls into view.
    Key(KEY_HOME);
    EXPECT_EQ(ListBoxGetSelection(list), 0);
    EXPECT_EQ(ListBoxGetTopIndex(list), 0);
}

}  // namespace

namespace {

TEST_F(Controls, VeryLongTextsAreCutByEditBoxesAndRefusedByListBoxes) {
    // An edit box holds EDIT_MAX_TEXT bytes, cut at a whole character, from creation on too;
    // its window text is what it shows.
    const std::string huge(5000, 'x');
    WindowHandle edit = Child(CLASS_EDIT, huge.c_str(), ES_AUTO_HSCROLL, 10, 10, 120, 20, 1, EXSTYLE_CLIENT_EDGE);
    EXPECT_EQ(WindowGetTextLength(edit), EDIT_MAX_TEXT);
    // "é" is two bytes; the cut may not split the one that straddles the limit.
    std::string accents = std::string(EDIT_MAX_TEXT - 1, 'a') + "\xC3\xA9" + "tail";
    WindowSetText(edit, accents.c_str());
    EXPECT_EQ(Text(edit), std::string(EDIT_MAX_TEXT - 1, 'a'));
    Click(edit);
    Key(KEY_END);
    Type("more");  // one byte is left: "m" is taken, the rest is not
    EXPECT_EQ(Text(edit), std::string(EDIT_MAX_TEXT - 1, 'a') + "m");
    EXPECT_GT(MessageSend(edit, EDIT_GET_SCROLL, 0, 0), 0);  // scrolled to the caret at the end

    // A list box takes entries up to LIST_MAX_TEXT bytes and refuses longer ones.
    WindowHandle list = Child(CLASS_LIST_BOX, "", LBS_SORT | STYLE_VSCROLL | STYLE_HSCROLL, 10, 40, 150, 100, 2,
                              EXSTYLE_CLIENT_EDGE);
    const std::string longest(LIST_MAX_TEXT, 'n');
    EXPECT_EQ(ListBoxAddString(list, longest.c_str()), 0);
    EXPECT_EQ(ListBoxAddString(list, (longest + "n").c_str()), LIST_ERROR_SPACE);
    EXPECT_EQ(ListBoxAddString(list, nullptr), LIST_ERROR_SPACE);
    EXPECT_EQ(ListBoxGetCount(list), 1);
    char small[8];
    EXPECT_EQ(ListBoxGetText(list, 0, small, sizeof small), LIST_MAX_TEXT);  // the whole length,
    EXPECT_STREQ(small, "nnnnnnn");                                          // a bounded copy
    EXPECT_EQ(ListBoxGetText(list, 1, small, sizeof small), LIST_ERROR);
    // Any horizontal extent scrolls and paints without overflowing.
    ListBoxSetHorizontalExtent(list, 2147483647);
    Click(list);
    for (int i = 0; i < 3; ++i) Key(KEY_RIGHT);
    EXPECT_EQ(MessageSend(list, LIST_GET_HORIZONTAL_SCROLL, 0, 0), 24);
    Rect rc;
    WindowGetClientRect(list, &rc);
    ClickClient(list, rc.right - 24, rc.bottom - 8);  // the track right of the thumb: a page
    EXPECT_GT(MessageSend(list, LIST_GET_HORIZONTAL_SCROLL, 0, 0), 24);
    // The thumb dragged to the far right: the whole (held) extent is scrolled, and painted.
    Point thumb{18, rc.bottom - 8};
    WindowClientToScreen(list, &thumb);
    UiInjectMouseButton(thumb.x, thumb.y, 1);
    Pump();
    UiInjectMouseMove(thumb.x + 2000, thumb.y);
    UiInjectMouseButton(thumb.x + 2000, thumb.y, 0);
    Pump();
    EXPECT_EQ(ListBoxGetHorizontalExtent(list), 1 << 24);
    EXPECT_GT(MessageSend(list, LIST_GET_HORIZONTAL_SCROLL, 0, 0), (1 << 24) - 200);
    UiComposeNow(main_);
}

}  // namespace
