// The dialog resources item by item: identifier, kind, text, place, size and style, and the
// windows a dialog builds from them.
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "resources/dialog_templates.h"

namespace {

// Checks the dialog resources against one expected table, first as raw template data and then as
// live windows. Both tests loop over Resources(), and ClassOf and StyleOf turn a row's kind and
// trait bits into the class name and style word it must have. The first test opens no window and
// compares items by index, so the table keeps the order of the template. The second builds a
// dialog from the template, measures its children in pixels, then adds strings to its lists to see
// whether they sort, and destroys the dialog before the next template.
enum Kind { DEFAULT_PUSH, PUSH, GROUP, GROUP_CENTRED, EDIT, LIST, RADIO_FIRST, RADIO };
// Edit and list traits; unlisted ones must be absent.
enum Trait : unsigned {
    // Each value is a separate bit, so a row joins several with |: READ_ONLY | BORDER |
    // AUTO_SCROLL is 2 + 1 + 4 = 7.
    BORDER = 1, READ_ONLY = 2, AUTO_SCROLL = 4, SORTED = 8, NOTIFY = 16, VBAR = 32, HBAR = 64,
};

// One expected item. Position and size are in dialog units, not pixels, and text is an empty
// string rather than null where the item shows none, because the tests read text[0].
struct Expected {
    int id;
    Kind kind;
    const char* text;
    int x, y, cx, cy;
    // Read for EDIT and LIST rows; buttons, group boxes and radio buttons carry 0 because StyleOf
    // takes their style from the kind alone.
    unsigned traits;
};

struct ExpectedTemplate {
    int resourceId;
    const char* caption;
    int cx, cy;
    // Whether the template carries STYLE_VISIBLE, and so whether its dialog shows as soon as it is
    // created.
    bool visible;
    std::vector<Expected> items;
};

const std::vector<ExpectedTemplate>& Resources() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid in
    // both tests.
    static const std::vector<ExpectedTemplate> all = {
        {101, "WaveFile", 402, 241, true,
         {{103, DEFAULT_PUSH, "&Quit", 205, 115, 50, 14, 0},
          {1000, PUSH, "&Up", 11, 21, 50, 14, 0},
          {1001, EDIT, "", 65, 20, 124, 12, READ_ONLY | BORDER | AUTO_SCROLL},
          {DIALOG_NO_ID, GROUP_CENTRED, "Path", 5, 10, 187, 229, 0},
          {1002, LIST, "", 65, 39, 124, 196, SORTED | NOTIFY | BORDER | VBAR | HBAR},
          {1004, EDIT, "", 270, 20, 124, 12, BORDER | AUTO_SCROLL},
          {DIALOG_NO_ID, GROUP_CENTRED, "File", 265, 10, 132, 229, 0},
          {1005, LIST, "", 270, 39, 124, 196, NOTIFY | VBAR | HBAR},
          {1006, PUSH, "&Open", 205, 55, 50, 14, 0},
          {1007, PUSH, "&Close", 205, 75, 50, 14, 0},
          {1008, PUSH, "&Filter", 205, 95, 50, 14, 0}}},
        {109, "Setting File Selector", 402, 237, false,
         {{103, DEFAULT_PUSH, "&Close", 205, 135, 50, 14, 0},
          {1000, PUSH, "&Up", 11, 16, 50, 14, 0},
          {1001, EDIT, "", 66, 17, 124, 12, READ_ONLY | BORDER | AUTO_SCROLL},
          {DIALOG_NO_ID, GROUP_CENTRED, "Path", 5, 5, 187, 229, 0},
          {1002, LIST, "", 65, 34, 124, 196, SORTED | NOTIFY | BORDER | VBAR | HBAR},
          {1004, EDIT, "", 271, 17, 124, 12, BORDER | AUTO_SCROLL},
          {DIALOG_NO_ID, GROUP_CENTRED, "File", 265, 5, 132, 229, 0},
          {1005, LIST, "", 270, 34, 124, 196, SORTED | NOTIFY | BORDER | VBAR | HBAR},
          {1009, PUSH, "&New", 205, 10, 50, 14, 0},
          {1006, PUSH, "&Open", 205, 35, 50, 14, 0},
          {1007, PUSH, "&Save", 205, 60, 50, 14, 0},
          {1010, PUSH, "&Save As", 205, 85, 50, 14, 0},
          {1008, PUSH, "&Filter", 205, 110, 50, 14, 0}}},
        // The second edit and list are given without traits: the list is taken as the first's, the
        // edit as a plain box with a border.
        {110, "Device Selection", 287, 237, true,
         {{103, DEFAULT_PUSH, "&Close", 50, 190, 50, 14, 0},
          {1001, EDIT, "", 5, 5, 130, 12, BORDER | AUTO_SCROLL},
          {1002, LIST, "", 5, 20, 130, 160, BORDER | VBAR | NOTIFY},
          {1004, EDIT, "", 150, 5, 130, 12, BORDER},
          {1005, LIST, "", 150, 20, 130, 160, BORDER | VBAR | NOTIFY},
          {1010, RADIO_FIRST, "44100", 175, 200, 60, 8, 0},
          {1011, RADIO, "48000", 175, 215, 60, 8, 0},
          {DIALOG_NO_ID, GROUP, "Sample Rate", 150, 185, 130, 45, 0}}},
        {112, "Change Extension Filter", 186, 46, true,
         {{103, DEFAULT_PUSH, "OK", 129, 7, 50, 14, 0},
          {1013, PUSH, "Cancel", 129, 24, 50, 14, 0},
          {1001, EDIT, "", 10, 15, 110, 12, BORDER | AUTO_SCROLL}}},
        {113, "Change Extension Filter", 187, 46, true,
         {{103, DEFAULT_PUSH, "OK", 129, 7, 50, 14, 0},
          {1013, PUSH, "Cancel", 129, 24, 50, 14, 0},
          {1001, EDIT, "", 10, 15, 110, 12, BORDER | AUTO_SCROLL}}},
    };
    return all;
}

const char* ClassOf(Kind k) {
    switch (k) {
    case EDIT: return CLASS_EDIT;
    case LIST: return CLASS_LIST_BOX;
    // Push buttons, group boxes and radio buttons share one window class; the style word tells
    // them apart.
    default: return CLASS_BUTTON;
    }
}

// Builds the whole style word, not a mask of wanted bits, so a comparison for equality also
// catches a bit that should be absent. For example, a LIST row with BORDER | VBAR | NOTIFY gives
// tab stop, border, notify and vertical scroll, and its missing SORTED means LBS_SORT must be off.
uint32_t StyleOf(const Expected& e) {
    switch (e.kind) {
    case DEFAULT_PUSH: return BS_DEFAULT_PUSH_BUTTON | STYLE_TABSTOP;
    case PUSH: return BS_PUSH_BUTTON | STYLE_TABSTOP;
    case GROUP: return BS_GROUP_BOX;
    case GROUP_CENTRED: return BS_GROUP_BOX | BS_CENTER;
    // The first radio button opens the group and takes the tab stop; the one after it has neither
    // bit and so belongs to the same group.
    case RADIO_FIRST: return BS_AUTO_RADIO | STYLE_GROUP | STYLE_TABSTOP;
    case RADIO: return BS_AUTO_RADIO;
    case EDIT:
        return STYLE_TABSTOP | ((e.traits & BORDER) ? STYLE_BORDER : 0u) |
               ((e.traits & READ_ONLY) ? ES_READ_ONLY : 0u) | ((e.traits & AUTO_SCROLL) ? ES_AUTO_HSCROLL : 0u);
    case LIST:
        return STYLE_TABSTOP | ((e.traits & BORDER) ? STYLE_BORDER : 0u) | ((e.traits & SORTED) ? LBS_SORT : 0u) |
               ((e.traits & NOTIFY) ? LBS_NOTIFY : 0u) | ((e.traits & VBAR) ? STYLE_VSCROLL : 0u) |
               ((e.traits & HBAR) ? STYLE_HSCROLL : 0u);
    }
    // Reached only by a value outside Kind, since the switch returns for each enumerator.
    return 0;
}

TEST(DialogResources, EveryItemHasTheIdentifierTextPlaceSizeAndStyleOfItsTable) {
    for (const ExpectedTemplate& want : Resources()) {
        SCOPED_TRACE(want.resourceId);
        const DialogTemplate* t = ResourceDialog(want.resourceId);
        // An ASSERT leaves the test at once, which is needed here because t is dereferenced from
        // the next line on. Later templates then go unchecked in that run.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->resourceId, want.resourceId);
        EXPECT_STREQ(t->caption, want.caption);
        EXPECT_STREQ(t->fontName, want.resourceId == 101 ? "Arial" : "MS Sans Serif");
        EXPECT_EQ(t->pointSize, 8);
        EXPECT_EQ(t->cx, want.cx);
        EXPECT_EQ(t->cy, want.cy);
        // The visible bit is masked out and compared on its own below, because it differs between
        // templates while the other three bits do not.
        EXPECT_EQ(t->style & ~static_cast<uint32_t>(STYLE_VISIBLE), STYLE_POPUP | STYLE_CAPTION | STYLE_SYSTEM_MENU);
        EXPECT_EQ((t->style & STYLE_VISIBLE) != 0, want.visible);
        // Must hold before the loop, which counts by the template's itemCount but also indexes
        // want.items.
        ASSERT_EQ(t->itemCount, static_cast<int>(want.items.size()));
        for (int i = 0; i < t->itemCount; ++i) {
            const DialogItem& got = t->items[i];
            const Expected& e = want.items[static_cast<size_t>(i)];
            // Items without text are named by their identifier in a failure, so the first list
            // shows up as 1002.
            SCOPED_TRACE(e.text[0] ? e.text : std::to_string(e.id).c_str());
            EXPECT_EQ(got.id, e.id);
            EXPECT_STREQ(got.className, ClassOf(e.kind));
            // A template item may hold a null text; it counts as equal to the empty string in the
            // table.
            EXPECT_STREQ(got.text ? got.text : "", e.text);
            EXPECT_EQ(got.x, e.x);
            EXPECT_EQ(got.y, e.y);
            EXPECT_EQ(got.cx, e.cx);
            EXPECT_EQ(got.cy, e.cy);
            EXPECT_EQ(got.style, StyleOf(e)) << std::hex << got.style;
            EXPECT_EQ(got.exStyle, 0u);
        }
    }
}

class DialogResourceWindows : public ControlsTest {};

TEST_F(DialogResourceWindows, BuiltItemsStandInTheirDialogUnitsWithTheirBehaviours) {
    WindowHandle main = MakeMain();
    for (const ExpectedTemplate& want : Resources()) {
        SCOPED_TRACE(want.resourceId);
        const DialogTemplate* t = ResourceDialog(want.resourceId);
        // A modeless dialog returns straight after creation, so the test can measure it without
        // running a modal loop.
        WindowHandle d = DialogCreateModeless(t, main, LoggingDialogProc, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(WindowIsVisible(d) != 0, want.visible);
        const Point base = DialogBaseUnits(t);
        Rect client;
        WindowGetClientRect(d, &client);
        // A horizontal dialog unit is a quarter of base.x and a vertical one an eighth of base.y.
        // With a base.x of 6, a width of 402 gives 402 * 6 / 4 = 603 pixels of client area; frame
        // and caption come on top.
        EXPECT_EQ(client.right, MulDiv(want.cx, base.x, 4));
        EXPECT_EQ(client.bottom, MulDiv(want.cy, base.y, 8));
        char caption[64];
        WindowGetText(d, caption, sizeof caption);
        EXPECT_STREQ(caption, want.caption);
        Point origin{0, 0};
        // Item rectangles are read in screen coordinates, so the client area's screen origin is
        // subtracted from them below.
        WindowClientToScreen(d, &origin);
        int groups = 0;
        std::vector<WindowHandle> children(64);
        // The same array serves the text search for group boxes; 64 places are ample for the
        // longest table entry, which has 13 items.
        const int count = WindowGetChildren(d, children.data(), 64);
        EXPECT_EQ(count, static_cast<int>(want.items.size()));
        for (const Expected& e : want.items) {
            SCOPED_TRACE(e.text[0] ? e.text : std::to_string(e.id).c_str());
            WindowHandle item = nullptr;
            if (e.id != DIALOG_NO_ID) {
                item = DialogGetItem(d, e.id);
            } else {
                // Group boxes share DIALOG_NO_ID, so an identifier cannot tell "Path" from "File".
                // They are found by that identifier together with their text, and the search stops
                // at the first match.
                for (int i = 0; i < count && !item; ++i) {
                    char text[32];
                    WindowGetText(children[static_cast<size_t>(i)], text, sizeof text);
                    if (WindowGetId(children[static_cast<size_t>(i)]) == DIALOG_NO_ID && e.text == std::string(text))
                        item = children[static_cast<size_t>(i)];
                }
                ++groups;
            }
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(strcasecmp(WindowGetClassName(item), ClassOf(e.kind)), 0);
            char text[64];
            WindowGetText(item, text, sizeof text);
            EXPECT_STREQ(text, e.text);
            Rect r;
            WindowGetRect(item, &r);
            EXPECT_EQ(r.left - origin.x, MulDiv(e.x, base.x, 4));
            EXPECT_EQ(r.top - origin.y, MulDiv(e.y, base.y, 8));
            // Place and size are converted each on its own, as the platform does.
            EXPECT_EQ(r.right - r.left, MulDiv(e.cx, base.x, 4));
            if (e.kind == LIST) {
                // Whole rows: at most one row short of the template's height.
                const int row = static_cast<int>(MessageSend(item, LIST_GET_ITEM_HEIGHT, 0, 0));
                // With a base.y of 13 and rows of 13 pixels, a template height of 160 gives 260
                // pixels, and list heights from 248 to 260 pass.
                EXPECT_LE(r.bottom - r.top, MulDiv(e.cy, base.y, 8));
                EXPECT_GT(r.bottom - r.top, MulDiv(e.cy, base.y, 8) - row);
            } else {
                EXPECT_EQ(r.bottom - r.top, MulDiv(e.cy, base.y, 8));
            }
            // A border is a sunken edge; without one the client fills the item.
            if (e.kind == EDIT || e.kind == LIST) {
                Rect c;
                WindowGetClientRect(item, &c);
                // The edge takes its width on both the left and the right. The list is still empty
                // at this point, and the expected width leaves no room for a scroll bar even where
                // VBAR is set.
                const int edge = (e.traits & BORDER) ? 2 * CLIENT_EDGE : 0;
                EXPECT_EQ(c.right, r.right - r.left - edge);
            }
            if (e.kind == EDIT) {
                EXPECT_EQ(MessageSend(item, EDIT_GET_READ_ONLY, 0, 0), (e.traits & READ_ONLY) ? 1 : 0);
            }
            if (e.kind == LIST) {
                // Sorted lists order their entries; the others keep the order they were given.
                ListBoxAddString(item, "b");
                // Adding "b" before "A" makes the two outcomes differ: a sorted list has "A" at
                // index 0, an unsorted one still has "b".
                ListBoxAddString(item, "A");
                char first[8];
                ListBoxGetText(item, 0, first, sizeof first);
                EXPECT_STREQ(first, (e.traits & SORTED) ? "A" : "b");
            }
        }
        EXPECT_EQ(groups, static_cast<int>(std::count_if(want.items.begin(), want.items.end(),
                                                          [](const Expected& e) { return e.id == DIALOG_NO_ID; })));
        // Destroyed inside the loop, so one template's dialog is gone before the next is built.
        WindowDestroy(d);
    }
}

}  // namespace
