// Dialogs from templates (modal and modeless) and message boxes.
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/ui/draw.h"
#include "resources/dialog_templates.h"

namespace {

// Drives dialogs and message boxes through scripted user input and checks results, notifications
// and the state of the owner window. A test queues steps with Then before it calls DialogRunModal
// or MessageBoxShow, because those calls do not return until the window is answered; the steps run
// meanwhile and receive the modal window's handle. Input sent in one step is checked in a later
// one. Dialog procedures log commands in g_commands, and unscripted_ must still be 0 at the end.
// Modeless dialogs are driven directly, without steps.
class Dialogs : public ControlsTest {
protected:
    // The base set-up runs first, since the main window is made on top of what it prepares. The
    // tests then use main_ as the owner.
    void SetUp() override {
        ControlsTest::SetUp();
        main_ = MakeMain();
    }
    WindowHandle main_ = nullptr;
};

// One recorded message box call. The texts are copied into strings, so they can be compared after
// the call has returned; owner may be null.
struct Shown {
    WindowHandle owner;
    std::string text, caption;
    unsigned style;
};

// Stands in for a user: data is the vector given to MessageBoxSetResponder, and the returned
// answer becomes the result of MessageBoxShow. Yes/No boxes get Yes and other styles get OK.
int Record(WindowHandle owner, const char* text, const char* caption, unsigned style, void* data) {
    auto* log = static_cast<std::vector<Shown>*>(data);
    log->push_back({owner, text, caption, style});
    return style == MB_YES_NO ? MB_ANSWER_YES : MB_ANSWER_OK;
}

TEST_F(Dialogs, TemplateItemsArePlacedInDialogUnitsOfItsFont) {
    const DialogTemplate* t = ResourceDialog(RESOURCE_DIALOG_DEVICES);
    ASSERT_NE(t, nullptr);
    Point base = DialogBaseUnits(t);
    // An 8 point font: about 6 pixels a character, 13 high.
    EXPECT_GE(base.x, 5);
    EXPECT_LE(base.x, 7);
    EXPECT_GE(base.y, 12);
    EXPECT_LE(base.y, 14);
    WindowHandle d = DialogCreateModeless(t, main_, LoggingDialogProc, 0);
    ASSERT_NE(d, nullptr);
    Rect client;
    WindowGetClientRect(d, &client);
    // 287 x 237 is the template's size in dialog units; it describes the client area, so caption
    // and frame are not part of it.
    EXPECT_EQ(client.right, MulDiv(287, base.x, 4));
    EXPECT_EQ(client.bottom, MulDiv(237, base.y, 8));
    EXPECT_EQ(WindowGetOwner(d), main_);
    char caption[64];
    WindowGetText(d, caption, sizeof caption);
    EXPECT_STREQ(caption, "Device Selection");
    // List 1002 at (5, 20), 130 x 160 dialog units, relative to the client area.
    WindowHandle list = DialogGetItem(d, 1002);
    ASSERT_NE(list, nullptr);
    Rect r, origin{0, 0, 0, 0};
    WindowGetRect(list, &r);
    Point o{0, 0};
    WindowClientToScreen(d, &o);
    // Despite its name, origin now holds the list's whole rectangle, moved from screen coordinates
    // to the dialog's client area.
    origin = {r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
    EXPECT_EQ(origin.left, MulDiv(5, base.x, 4));
    EXPECT_EQ(origin.top, MulDiv(20, base.y, 8));
    EXPECT_EQ(origin.right, MulDiv(5, base.x, 4) + MulDiv(130, base.x, 4));  // place and size each
    // The list shrinks to whole rows: less than a row short of its template height.
    const int row = static_cast<int>(MessageSend(list, LIST_GET_ITEM_HEIGHT, 0, 0));
    EXPECT_LE(origin.bottom, MulDiv(20, base.y, 8) + MulDiv(160, base.y, 8));
    EXPECT_GT(origin.bottom, MulDiv(20, base.y, 8) + MulDiv(160, base.y, 8) - row);
    Rect listClient;
    WindowGetClientRect(list, &listClient);
    // The client height leaves out the border, so it must divide evenly by the row height, leaving
    // no partly visible row at the bottom.
    EXPECT_EQ(listClient.bottom % row, 0);
    // Every template the program uses is there, with its items by identifier.
    for (int id : {101, 109, 110, 112, 113}) EXPECT_NE(ResourceDialog(id), nullptr) << id;
    // An unknown resource number gives null, and so does an unknown item identifier below.
    EXPECT_EQ(ResourceDialog(999), nullptr);
    EXPECT_NE(DialogGetItem(d, 1011), nullptr);
    EXPECT_EQ(DialogGetItem(d, 4242), nullptr);
    EXPECT_EQ(DialogSetItemText(d, 1001, "Virtual Test Signal"), 1);
    char text[64];
    // The returned length leaves out the terminating zero: 7 + 1 + 4 + 1 + 6 = 19 characters.
    EXPECT_EQ(DialogGetItemText(d, 1001, text, sizeof text), 19);
    EXPECT_STREQ(text, "Virtual Test Signal");
}

// The device dialog's own handling, as the program does it: the list selection is copied
// into the edit box, the rate read from the radio buttons, Close ends with 103.
struct DeviceChoice {
    // Both start at values no finished dialog in these tests should leave, so a Close that is
    // never handled shows up in the checks.
    int input = -1;
    int rate = 0;
};
// The caller's DeviceChoice comes in as lp with MSG_DIALOG_INIT and is kept in the window's user
// data, from where later messages fetch it. Commands are logged before they are acted on, so the
// one that ends the dialog is in the log too.
intptr_t DeviceProc(WindowHandle d, unsigned m, uintptr_t wp, intptr_t lp) {
    auto* choice = reinterpret_cast<DeviceChoice*>(WindowGetUserData(d));
    if (m == MSG_DIALOG_INIT) {
        // During this very message choice was read before the pointer was stored, so it must not
        // be used in this branch.
        WindowSetUserData(d, lp);
        for (const char* name : {"Default Capture", "Virtual Test Signal", "USB Audio"})
            ListBoxAddString(DialogGetItem(d, 1002), name);
        // Makes 44100 the rate when the user touches neither radio button.
        ButtonSetCheck(DialogGetItem(d, 1010), 1);
        return 1;
    }
    if (m != MSG_COMMAND) return 0;
    g_commands.push_back({d, CommandId(wp), CommandCode(wp)});
    // The list reports other codes under the same identifier, so both identifier and code are
    // tested before the name is copied.
    if (CommandId(wp) == 1002 && CommandCode(wp) == LIST_SELECTION_CHANGED) {
        WindowHandle list = DialogGetItem(d, 1002);
        char name[64];
        ListBoxGetText(list, ListBoxGetSelection(list), name, sizeof name);
        DialogSetItemText(d, 1001, name);
    }
    if (CommandId(wp) == 103) {
        // The controls are read before DialogEnd, while the dialog and its items are certain to
        // exist.
        choice->input = ListBoxGetSelection(DialogGetItem(d, 1002));
        // One button is enough to ask: with two radio buttons in the group, 44100 being off means
        // 48000.
        choice->rate = ButtonGetCheck(DialogGetItem(d, 1010)) ? 44100 : 48000;
        DialogEnd(d, 103);
    }
    // Commands count as handled even when nothing was done for them. That is why a cancel command
    // leaves this dialog open.
    return 1;
}

TEST_F(Dialogs, ModalDeviceDialogRunsWithItsOwnerDisabledAndEndsWithAResult) {
    DeviceChoice choice;
    WindowHandle seen = nullptr;
    // Starts at -1 so that a step that never ran cannot pass for the expected count of 0.
    int mainDownsWhileModal = -1;
    Then([&](WindowHandle d) {
        seen = d;
        EXPECT_EQ(WindowIsEnabled(main_), 0);
        EXPECT_EQ(WindowGetActive(), d);
        // A click on the owner does not reach it.
        Rect r;
        WindowGetRect(main_, &r);
        ClickScreen(r.left + 5, r.bottom - 10, false);
    });
    Then([&](WindowHandle d) {
        // Read one step after the click on the owner, when a click let through would already have
        // been counted.
        mainDownsWhileModal = g_mainMouseDowns;
        WindowHandle list = DialogGetItem(d, 1002);
        const int row = static_cast<int>(MessageSend(list, LIST_GET_ITEM_HEIGHT, 0, 0));
        // One and a half rows down is the middle of the second row: with rows of 13 pixels that is
        // 13 + 6 = 19, inside 13 to 25.
        ClickClient(list, 10, row + row / 2, false);  // "Virtual Test Signal"
    });
    Then([&](WindowHandle d) {
        EXPECT_EQ(Text(DialogGetItem(d, 1001)), "Virtual Test Signal");
        // Only the second radio button is clicked; the next step checks that this also cleared the
        // first, as automatic radio buttons do.
        Click(DialogGetItem(d, 1011), false);  // 48000
    });
    Then([&](WindowHandle d) {
        EXPECT_EQ(ButtonGetCheck(DialogGetItem(d, 1010)), 0);
        EXPECT_EQ(ButtonGetCheck(DialogGetItem(d, 1011)), 1);
        Click(DialogGetItem(d, 103), false);
    });
    intptr_t result = DialogRunModal(ResourceDialog(RESOURCE_DIALOG_DEVICES), main_, DeviceProc,
                                     reinterpret_cast<intptr_t>(&choice));
    EXPECT_EQ(result, 103);
    EXPECT_EQ(unscripted_, 0);
    EXPECT_EQ(mainDownsWhileModal, 0);
    // The device list is not sorted, so "Virtual Test Signal" keeps index 1, the place it was
    // added at. Sorted by name it would come last, at index 2.
    EXPECT_EQ(choice.input, 1);
    EXPECT_EQ(choice.rate, 48000);
    // A modal dialog is destroyed by the time its call returns; seen serves only as a value to
    // compare from here on.
    EXPECT_FALSE(WindowIsAlive(seen));
    EXPECT_EQ(WindowIsEnabled(main_), 1);
    EXPECT_EQ(WindowGetActive(), main_);
    // The log must match exactly, so it also shows that filling edit box 1001 from code and
    // checking a radio button during init send the procedure no command.
    const std::vector<Notification> want{{seen, 1002, LIST_SELECTION_CHANGED},
                                         {seen, 1011, BUTTON_CLICKED},
                                         {seen, 103, BUTTON_CLICKED}};
    EXPECT_EQ(g_commands, want);
}

// Focus is put in the list, away from the buttons, so Enter has to find the default button by
// itself. Esc becomes a DIALOG_CANCEL command, which DeviceProc logs without ending the dialog;
// Enter then presses 103.
TEST_F(Dialogs, EnterPressesTheDefaultButtonAndEscOnlyTellsCancel) {
    DeviceChoice choice;
    Then([&](WindowHandle d) {
        WindowSetFocus(DialogGetItem(d, 1002));  // focus in a list box
        Key(KEY_ESCAPE, 0, false);
    });
    Then([&](WindowHandle d) {
        EXPECT_TRUE(WindowIsVisible(d));  // Esc does nothing here
        Key(KEY_RETURN, 0, false);
    });
    intptr_t result = DialogRunModal(ResourceDialog(RESOURCE_DIALOG_DEVICES), main_, DeviceProc,
                                     reinterpret_cast<intptr_t>(&choice));
    EXPECT_EQ(result, 103);
    EXPECT_EQ(unscripted_, 0);
    // The size is asserted first because the next lines index into the log.
    ASSERT_EQ(g_commands.size(), 2u);
    EXPECT_EQ(g_commands[0].id, static_cast<unsigned>(DIALOG_CANCEL));
    EXPECT_EQ(g_commands[1].id, 103u);
    EXPECT_EQ(choice.rate, 44100);
}

TEST_F(Dialogs, WaveFileDialogListsEditAndButtonsReportToItsProcedure) {
    const DialogTemplate* t = ResourceDialog(RESOURCE_DIALOG_WAVE_FILE);
    Then([&](WindowHandle d) {
        WindowSetText(d, "Input File Selection");
        WindowHandle dirs = DialogGetItem(d, 1002), files = DialogGetItem(d, 1005);
        // The same kind of unordered input goes into both lists: template 101 sorts the
        // directories but not the files, which the later step tells apart by index.
        for (const char* n : {"tracks", "beds", "archive"}) ListBoxAddString(dirs, n);
        for (const char* n : {"b.wav", "a.wav"}) ListBoxAddString(files, n);
        const int row = static_cast<int>(MessageSend(dirs, LIST_GET_ITEM_HEIGHT, 0, 0));
        // Both lists sit inside group boxes; the clicks must reach the lists.
        ClickClient(dirs, 10, row / 2, false);
        ClickClient(files, 10, row + row / 2, false);
    });
    Then([&](WindowHandle) { Key('O', 0, false); });  // a letter in a list is the list's, not "&Open"
    Then([&](WindowHandle d) {
        char name[32];
        ListBoxGetText(DialogGetItem(d, 1002), 0, name, sizeof name);
        EXPECT_STREQ(name, "archive");  // sorted
        ListBoxGetText(DialogGetItem(d, 1005), 1, name, sizeof name);
        EXPECT_STREQ(name, "a.wav");  // directory order
        EXPECT_EQ(ListBoxGetSelection(DialogGetItem(d, 1005)), 1);
        // The click moves the focus from the list to edit box 1004, so the text typed in the next
        // step lands there.
        Click(DialogGetItem(d, 1004), false);
    });
    Then([&](WindowHandle) { Type("take1", false); });
    Then([&](WindowHandle d) { Click(DialogGetItem(d, 1006), false); });  // Open
    Then([&](WindowHandle d) {
        EXPECT_EQ(Text(DialogGetItem(d, 1004)), "take1");
        // With Alt held, the letter works as a button's shortcut even though the edit box was just
        // in use, and it adds nothing to the text.
        Key('F', KEYMOD_ALT, false);  // &Filter
    });
    Then([&](WindowHandle) { Key('Q', KEYMOD_ALT, false); });  // &Quit
    intptr_t result = DialogRunModal(t, main_, LoggingDialogProc, 0);
    EXPECT_EQ(result, 103);
    EXPECT_EQ(unscripted_, 0);
    std::vector<std::pair<unsigned, unsigned>> got;
    // Window handles are dropped from the comparison; identifiers and codes are enough with a
    // single dialog.
    for (const Notification& n : g_commands) got.emplace_back(n.id, n.code);
    std::vector<std::pair<unsigned, unsigned>> want{{1002, LIST_SELECTION_CHANGED}, {1005, LIST_SELECTION_CHANGED}};
    // "take1" has five characters, and each typed one reports its own change. The list holds a
    // single entry for 1006, the click, so the earlier plain O did not press Open.
    for (int i = 0; i < 5; ++i) want.emplace_back(1004, EDIT_CHANGED);
    want.emplace_back(1006, BUTTON_CLICKED);
    want.emplace_back(1008, BUTTON_CLICKED);
    want.emplace_back(103, BUTTON_CLICKED);
    EXPECT_EQ(got, want);
}

TEST_F(Dialogs, CloseBoxOfADialogTellsCancelUnlessItsProcedureTakesIt) {
    // The close box sends a cancel command and nothing more, so the dialog is still there in the
    // next step. That step ends it with 7 from outside its procedure, which works as well as
    // ending it from inside.
    Then([&](WindowHandle d) { UiInjectClose(d); });
    Then([&](WindowHandle d) {
        EXPECT_TRUE(WindowIsAlive(d));
        DialogEnd(d, 7);
    });
    EXPECT_EQ(DialogRunModal(ResourceDialog(RESOURCE_DIALOG_WAVE_FILTER), main_, LoggingDialogProc, 0), 7);
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0].id, static_cast<unsigned>(DIALOG_CANCEL));
}

// No step is queued, so the call has to come back by itself with the result given during init, and
// the owner must be enabled again.
TEST_F(Dialogs, DialogEndedDuringInitIsNeverShown) {
    auto proc = [](WindowHandle d, unsigned m, uintptr_t, intptr_t) -> intptr_t {
        if (m == MSG_DIALOG_INIT) DialogEnd(d, 5);
        return 0;
    };
    EXPECT_EQ(DialogRunModal(ResourceDialog(RESOURCE_DIALOG_DEVICES), main_, proc, 0), 5);
    EXPECT_EQ(unscripted_, 0);
    EXPECT_EQ(WindowIsEnabled(main_), 1);
}

TEST_F(Dialogs, MessageBoxInAnInitThatEndsOrDestroysTheDialogLeavesTheOwnerUsable) {
    // As the device dialog without devices: top-most, a box owned by the main window, then the end.
    static WindowHandle s_main;
    // A static local can be used inside a lambda without a capture, and a lambda without captures
    // converts to a plain function pointer like DeviceProc.
    s_main = main_;
    auto ends = [](WindowHandle d, unsigned m, uintptr_t, intptr_t) -> intptr_t {
        if (m != MSG_DIALOG_INIT) return 0;
        WindowSetPosition(d, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE);
        MessageBoxShow(s_main, "No Audio Devices Present", "VORA", MB_OK_ONLY);
        DialogEnd(d, 5);
        return 0;
    };
    WindowHandle box = nullptr;
    // The step receives the message box, not the dialog: the dialog is still inside its init
    // message, waiting for MessageBoxShow to return.
    Then([&](WindowHandle modal) {
        box = modal;
        EXPECT_TRUE(WindowIsVisible(modal));
        EXPECT_EQ(WindowIsEnabled(main_), 0);  // still held by the dialog's loop
        Key(KEY_RETURN, 0, false);              // OK
    });
    // The 5 set after the box was answered is the result, and the dialog never enters a loop that
    // would need another step.
    EXPECT_EQ(DialogRunModal(ResourceDialog(RESOURCE_DIALOG_DEVICES), main_, ends, 0), 5);
    EXPECT_NE(box, nullptr);
    EXPECT_FALSE(WindowIsAlive(box));
    EXPECT_EQ(unscripted_, 0);
    EXPECT_EQ(WindowIsEnabled(main_), 1);
    EXPECT_EQ(WindowGetActive(), main_);

    // Here the dialog is destroyed instead of ended, so there is no result to hand back and the
    // modal call gives -1. The owner must be enabled and active again in this case too.
    auto destroys = [](WindowHandle d, unsigned m, uintptr_t, intptr_t) -> intptr_t {
        if (m == MSG_DIALOG_INIT) WindowDestroy(d);
        return 0;
    };
    EXPECT_EQ(DialogRunModal(ResourceDialog(RESOURCE_DIALOG_DEVICES), main_, destroys, 0), -1);
    EXPECT_EQ(WindowIsEnabled(main_), 1);
    EXPECT_EQ(WindowGetActive(), main_);
    // A modeless dialog that goes in its init is no dialog at all.
    EXPECT_EQ(DialogCreateModeless(ResourceDialog(RESOURCE_DIALOG_SETTINGS_FILE), main_, destroys, 0), nullptr);
}

TEST_F(Dialogs, ModelessDialogWorksBesideTheMainWindow) {
    // Template 109 is created hidden and shown later, as the settings selector is.
    WindowHandle d = DialogCreateModeless(ResourceDialog(RESOURCE_DIALOG_SETTINGS_FILE), main_, LoggingDialogProc, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(WindowIsVisible(d));
    // Not being modal, the dialog leaves its owner enabled, which is checked once it has been
    // shown.
    EXPECT_EQ(DialogIsModal(d), 0);
    WindowShow(d, SHOW_RESTORE);
    Pump();
    EXPECT_EQ(WindowIsEnabled(main_), 1);
    // The main window still takes clicks; then the dialog its keys.
    Rect r;
    WindowGetRect(main_, &r);
    ClickScreen(r.left + 10, r.bottom - 10);
    EXPECT_EQ(g_mainMouseDowns, 1);
    Click(DialogGetItem(d, 1004));
    EXPECT_EQ(WindowGetActive(), d);
    Type("live");
    EXPECT_EQ(Text(DialogGetItem(d, 1004)), "live");
    // Typing "live" and the clicks have already logged commands; clearing them lets the next
    // checks see only what Tab, Enter and Alt+F4 cause.
    g_commands.clear();
    // The program's loop runs no dialog navigation: Tab and Enter stay the edit box's.
    Key(KEY_TAB);
    Key(KEY_RETURN);
    // Focus has not moved, so Tab did not go to the next item, and the empty log shows that Enter
    // did not press the default button.
    EXPECT_EQ(WindowGetFocus(), DialogGetItem(d, 1004));
    EXPECT_TRUE(WindowIsVisible(d));
    EXPECT_TRUE(g_commands.empty());
    // Alt+F4 in a control closes its dialog: the close box's cancel command.
    Key(KEY_F4, KEYMOD_ALT);
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0], (Notification{d, static_cast<unsigned>(DIALOG_CANCEL), 0}));
    // Letters typed into its writable edit box are its own, not the program's shortcuts.
    Message typed{DialogGetItem(d, 1004), MSG_CHAR, 'q', 0}, path{DialogGetItem(d, 1001), MSG_KEY_DOWN, 'Q', 0},
        list{DialogGetItem(d, 1005), MSG_KEY_DOWN, 'Q', 0}, forMain{main_, MSG_KEY_DOWN, 'Q', 0};
    // The messages are built by hand and never sent; DialogOwnsKeys only judges their target. Of
    // the four, just the writable edit box claims its key, so a Q over the read-only path, the
    // list or the main window stays free for a shortcut.
    EXPECT_EQ(DialogOwnsKeys(&typed), 1);
    EXPECT_EQ(DialogOwnsKeys(&path), 0);  // read-only
    EXPECT_EQ(DialogOwnsKeys(&list), 0);
    EXPECT_EQ(DialogOwnsKeys(&forMain), 0);
    Click(DialogGetItem(d, 103));  // Close: the procedure ends (hides) it
    EXPECT_FALSE(WindowIsVisible(d));
    // Ending a modeless dialog hides it but keeps the window and its result. It can be asked for
    // 103 afterwards, and the test has to destroy it itself.
    EXPECT_TRUE(WindowIsAlive(d));
    EXPECT_EQ(DialogGetResult(d), 103);
    WindowDestroy(d);
}

// With a responder installed no box opens, so no step is queued and both calls return at once with
// the answer from Record.
TEST_F(Dialogs, MessageBoxResponderRecordsWhatWasShown) {
    std::vector<Shown> shown;
    MessageBoxSetResponder(Record, &shown);
    EXPECT_EQ(MessageBoxShow(main_, "File Does Not Exist.\r\nDo You Want To Create It?", "Wave File Module",
                             MB_YES_NO),
              MB_ANSWER_YES);
    EXPECT_EQ(MessageBoxShow(nullptr, "List Box Load Error", "VORA", MB_OK_ONLY), MB_ANSWER_OK);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].owner, main_);
    EXPECT_EQ(shown[0].caption, "Wave File Module");
    EXPECT_EQ(shown[0].style, static_cast<unsigned>(MB_YES_NO));
    EXPECT_EQ(shown[1].text, "List Box Load Error");
    EXPECT_EQ(unscripted_, 0);  // no window was made
}

// The static text child and the buttons of a message box window.
std::vector<std::string> BoxTexts(WindowHandle box) {
    std::vector<std::string> out;
    // Room for eight children; the Yes/No box has three, its text and two buttons.
    WindowHandle kids[8];
    int n = WindowGetChildren(box, kids, 8);
    for (int i = 0; i < n; ++i) {
        char buf[256];
        // Texts are collected in child order, so the message comes first and the buttons follow.
        // The & of a shortcut is kept, as in "&Yes".
        WindowGetText(kids[i], buf, sizeof buf);
        out.push_back(buf);
    }
    return out;
}

TEST_F(Dialogs, RealMessageBoxesAreModalAndAnsweredByTheirButtons) {
    WindowHandle box = nullptr;
    Then([&](WindowHandle b) {
        box = b;
        char caption[64];
        WindowGetText(b, caption, sizeof caption);
        EXPECT_STREQ(caption, "Wave File Module");
        EXPECT_EQ(WindowGetOwner(b), main_);
        EXPECT_EQ(WindowIsEnabled(main_), 0);
        EXPECT_EQ(BoxTexts(b), (std::vector<std::string>{"File Does Not Exist.\r\nDo You Want To Create It?",
                                                         "&Yes", "&No"}));
        // Both attempts go in one step and the next step finds the box alive: a Yes/No box has no
        // neutral answer, so neither key nor close box may pick one.
        Key(KEY_ESCAPE, 0, false);  // no Cancel button: nothing
        UiInjectClose(b);           // nor the close box
    });
    Then([&](WindowHandle b) {
        EXPECT_TRUE(WindowIsAlive(b));
        // A button's child identifier is the answer it gives, so it can be looked up by
        // MB_ANSWER_NO.
        Click(WindowGetChild(b, MB_ANSWER_NO), false);
    });
    EXPECT_EQ(MessageBoxShow(main_, "File Does Not Exist.\r\nDo You Want To Create It?", "Wave File Module",
                             MB_YES_NO),
              MB_ANSWER_NO);
    EXPECT_FALSE(WindowIsAlive(box));
    EXPECT_EQ(WindowIsEnabled(main_), 1);
    // Two lines of text: the box is taller than one line would make it.
    Then([&](WindowHandle) { Key('Y', 0, false); });
    // The letter was sent without Alt. A message box has no field to type into, so a plain Y is
    // enough to press "&Yes".
    EXPECT_EQ(MessageBoxShow(main_, "Overwrite?", "VORA", MB_YES_NO), MB_ANSWER_YES);
    Then([&](WindowHandle) { Key(KEY_RETURN, 0, false); });
    EXPECT_EQ(MessageBoxShow(main_, "Can Not Do This While Playing Or Recording", "VORA", MB_OK_ONLY), MB_ANSWER_OK);
    Then([&](WindowHandle b) { UiInjectClose(b); });  // an OK box closes on its close box
    // Without an owner there is nothing to disable or enable again. Closing the box counts as OK,
    // the one answer it offers.
    EXPECT_EQ(MessageBoxShow(nullptr, "No owner", "VORA", MB_OK_ONLY), MB_ANSWER_OK);
    EXPECT_EQ(unscripted_, 0);
}

// Measures three boxes from inside their steps, because a box is gone once MessageBoxShow returns.
// Line breaks must add height and longer lines must add width.
TEST_F(Dialogs, MessageBoxLinesGrowTheBox) {
    Rect one{}, two{};
    Then([&](WindowHandle b) {
        WindowGetClientRect(b, &one);
        Key(KEY_RETURN, 0, false);
    });
    MessageBoxShow(main_, "File Does Not Exist.", "VORA", MB_OK_ONLY);
    Then([&](WindowHandle b) {
        WindowGetClientRect(b, &two);
        Key(KEY_RETURN, 0, false);
    });
    MessageBoxShow(main_, "File Does Not Exist.\r\nUse 'NEW' To Create A File Of This Name", "VORA", MB_OK_ONLY);
    // The second line must add more than 10 pixels, enough for a real line of text rather than a
    // small change in spacing.
    EXPECT_GT(two.bottom, one.bottom + 10);
    EXPECT_GE(two.right, one.right);
    Rect wide{};
    Then([&](WindowHandle b) {
        WindowGetClientRect(b, &wide);
        Key(KEY_RETURN, 0, false);
    });
    MessageBoxShow(main_, "MMX Instructions Not Available On This Processor.\r\nThis Program Cannot Run", "VORA",
                   MB_OK_ONLY);
    // The longest line here has 49 characters against 39 in the two-line box before, so the box
    // must grow to the longest line.
    EXPECT_GT(wide.right, two.right);
}

// The owner goes while its dialog is running. The dialog is destroyed with it, and the modal loop
// has to notice and return -1, as there is no window left to answer.
TEST_F(Dialogs, DestroyingTheOwnerEndsAModalDialogWithoutAResult) {
    WindowHandle seen = nullptr;
    Then([&](WindowHandle d) {
        seen = d;
        WindowDestroy(main_);  // owned windows go with it
    });
    EXPECT_EQ(DialogRunModal(ResourceDialog(RESOURCE_DIALOG_DEVICES), main_, LoggingDialogProc, 0), -1);
    EXPECT_FALSE(WindowIsAlive(seen));
    EXPECT_FALSE(WindowIsAlive(main_));
    EXPECT_EQ(unscripted_, 0);
}

// A quit message taken by the modal loop ends the dialog with -1 but must not be used up there. It
// has to be in the queue again with its exit code, here 3, or the program's own loop would never
// learn of it.
TEST_F(Dialogs, QuitDuringAModalLoopEndsItAndReachesTheOuterLoop) {
    Then([&](WindowHandle) { MessagePostQuit(3); });
    EXPECT_EQ(DialogRunModal(ResourceDialog(RESOURCE_DIALOG_DEVICES), main_, LoggingDialogProc, 0), -1);
    EXPECT_EQ(WindowIsEnabled(main_), 1);
    Message m{};
    ASSERT_EQ(MessagePeek(&m), 1);
    EXPECT_EQ(m.message, static_cast<unsigned>(MSG_QUIT));
    EXPECT_EQ(m.wparam, 3u);
}

}  // namespace

namespace {

// Uses the base fixture directly: these boxes have no owner, so no main window is made.
class UnansweredBoxes : public ControlsTest {};

TEST_F(UnansweredBoxes, NobodyToAnswerGivesTheDefaultAtOnceInsteadOfWaiting) {
    // Headless with no test driving the loop: nobody could ever press a button.
    ModalSetIdleHook(nullptr, nullptr);
    // The answer without anybody to ask is No for a Yes/No box, so a file is not created unasked,
    // and OK where that is the only button.
    EXPECT_EQ(MessageBoxShow(nullptr, "File Does Not Exist.\r\nDo You Want To Create It?", "Wave File Module",
                             MB_YES_NO),
              MB_ANSWER_NO);
    EXPECT_EQ(MessageBoxShow(nullptr, "List Box Load Error", "VORA", MB_OK_ONLY), MB_ANSWER_OK);
    // The window system shut down under an installed provider: the same.
    ModalSetIdleHook(&ControlsTest::Idle, this);
    // The idle hook is installed again by now, so it is the shutdown that makes the box answer at
    // once. The hook must not be asked either, which the unchanged unscripted_ confirms.
    UiShutdown();
    EXPECT_EQ(MessageBoxShow(nullptr, "Unable To Create File", "Wave File Module", MB_YES_NO), MB_ANSWER_NO);
    EXPECT_EQ(unscripted_, 0);
}

}  // namespace
