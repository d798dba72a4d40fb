/*
 * Describes five dialogs as constant tables and finds them by resource id. Each row gives a
 * control's class, text and id, then its position, size and style; each template joins one row
 * array with a caption, a font and the dialog's own size. Count takes the number of rows from the
 * array itself, so rows can be added or removed without editing a total. ResourceDialog searches a
 * list written out by hand, so a new template has to be entered there too.
 */
#include "resources/dialog_templates.h"

#include <iterator>

#include "platform/controls/controls.h"

namespace {

// STYLE_VISIBLE is left out so that each template decides for itself; 109 is the one that does not
// add it.
constexpr uint32_t DIALOG_STYLE = STYLE_POPUP | STYLE_CAPTION | STYLE_SYSTEM_MENU;  // fixed (modal) frame

constexpr uint32_t DEFAULT_BUTTON = BS_DEFAULT_PUSH_BUTTON | STYLE_TABSTOP;
constexpr uint32_t BUTTON = BS_PUSH_BUTTON | STYLE_TABSTOP;
constexpr uint32_t GROUP_CENTRED = BS_GROUP_BOX | BS_CENTER;
constexpr uint32_t EDIT = STYLE_BORDER | STYLE_TABSTOP;
constexpr uint32_t EDIT_SCROLLING = EDIT | ES_AUTO_HSCROLL;
// The path can be scrolled and reached with Tab but not typed over.
constexpr uint32_t EDIT_PATH = EDIT_SCROLLING | ES_READ_ONLY;
constexpr uint32_t BOTH_BARS = STYLE_VSCROLL | STYLE_HSCROLL;
constexpr uint32_t LIST_SORTED = LBS_SORT | LBS_NOTIFY | STYLE_BORDER | BOTH_BARS | STYLE_TABSTOP;
// No LBS_SORT: rows stay in the order they were added, so the order is up to the code that fills
// the list.
constexpr uint32_t LIST_IN_ORDER_PLAIN = LBS_NOTIFY | BOTH_BARS | STYLE_TABSTOP;
constexpr uint32_t LIST_DEVICES = LBS_NOTIFY | STYLE_BORDER | STYLE_VSCROLL | STYLE_TABSTOP;

// Wave file selector. The caller's caption replaces "WaveFile".
constexpr DialogItem WAVE_FILE_ITEMS[] = {
    {CLASS_BUTTON, "&Quit", 103, 205, 115, 50, 14, DEFAULT_BUTTON, 0},
    {CLASS_BUTTON, "&Up", 1000, 11, 21, 50, 14, BUTTON, 0},
    {CLASS_EDIT, "", 1001, 65, 20, 124, 12, EDIT_PATH, 0},
    {CLASS_BUTTON, "Path", DIALOG_NO_ID, 5, 10, 187, 229, GROUP_CENTRED, 0},
    {CLASS_LIST_BOX, "", 1002, 65, 39, 124, 196, LIST_SORTED, 0},
    {CLASS_EDIT, "", 1004, 270, 20, 124, 12, EDIT_SCROLLING, 0},
    {CLASS_BUTTON, "File", DIALOG_NO_ID, 265, 10, 132, 229, GROUP_CENTRED, 0},
    {CLASS_LIST_BOX, "", 1005, 270, 39, 124, 196, LIST_IN_ORDER_PLAIN, 0},
    {CLASS_BUTTON, "&Open", 1006, 205, 55, 50, 14, BUTTON, 0},
    {CLASS_BUTTON, "&Close", 1007, 205, 75, 50, 14, BUTTON, 0},
    {CLASS_BUTTON, "&Filter", 1008, 205, 95, 50, 14, BUTTON, 0},
};

// Ids hold within one dialog only. 1007 is Save here but Close in the wave file table, and 1010 is
// Save As here but the 44100 button in the device table, so a handler must know which dialog a
// command came from.
constexpr DialogItem SETTINGS_FILE_ITEMS[] = {
    {CLASS_BUTTON, "&Close", 103, 205, 135, 50, 14, DEFAULT_BUTTON, 0},
    {CLASS_BUTTON, "&Up", 1000, 11, 16, 50, 14, BUTTON, 0},
    {CLASS_EDIT, "", 1001, 66, 17, 124, 12, EDIT_PATH, 0},
    {CLASS_BUTTON, "Path", DIALOG_NO_ID, 5, 5, 187, 229, GROUP_CENTRED, 0},
    {CLASS_LIST_BOX, "", 1002, 65, 34, 124, 196, LIST_SORTED, 0},
    {CLASS_EDIT, "", 1004, 271, 17, 124, 12, EDIT_SCROLLING, 0},
    {CLASS_BUTTON, "File", DIALOG_NO_ID, 265, 5, 132, 229, GROUP_CENTRED, 0},
    {CLASS_LIST_BOX, "", 1005, 270, 34, 124, 196, LIST_SORTED, 0},
    {CLASS_BUTTON, "&New", 1009, 205, 10, 50, 14, BUTTON, 0},
    {CLASS_BUTTON, "&Open", 1006, 205, 35, 50, 14, BUTTON, 0},
    {CLASS_BUTTON, "&Save", 1007, 205, 60, 50, 14, BUTTON, 0},
    {CLASS_BUTTON, "&Save As", 1010, 205, 85, 50, 14, BUTTON, 0},
    {CLASS_BUTTON, "&Filter", 1008, 205, 110, 50, 14, BUTTON, 0},
};

// Device selection. The two lists keep insertion order: entry n is device n.
constexpr DialogItem DEVICE_ITEMS[] = {
    {CLASS_BUTTON, "&Close", 103, 50, 190, 50, 14, DEFAULT_BUTTON, 0},
    {CLASS_EDIT, "", 1001, 5, 5, 130, 12, EDIT_SCROLLING, 0},
    {CLASS_LIST_BOX, "", 1002, 5, 20, 130, 160, LIST_DEVICES, 0},
    {CLASS_EDIT, "", 1004, 150, 5, 130, 12, EDIT, 0},
    {CLASS_LIST_BOX, "", 1005, 150, 20, 130, 160, LIST_DEVICES, 0},
    {CLASS_BUTTON, "44100", 1010, 175, 200, 60, 8, BS_AUTO_RADIO | STYLE_GROUP | STYLE_TABSTOP, 0},
    {CLASS_BUTTON, "48000", 1011, 175, 215, 60, 8, BS_AUTO_RADIO, 0},
    {CLASS_BUTTON, "Sample Rate", DIALOG_NO_ID, 150, 185, 130, 45, BS_GROUP_BOX, 0},
};

constexpr DialogItem SETTINGS_FILTER_ITEMS[] = {
    {CLASS_BUTTON, "OK", 103, 129, 7, 50, 14, DEFAULT_BUTTON, 0},
    {CLASS_BUTTON, "Cancel", 1013, 129, 24, 50, 14, BUTTON, 0},
    {CLASS_EDIT, "", 1001, 10, 15, 110, 12, EDIT_SCROLLING, 0},
};

constexpr DialogItem WAVE_FILTER_ITEMS[] = {
    {CLASS_BUTTON, "OK", 103, 129, 7, 50, 14, DEFAULT_BUTTON, 0},
    {CLASS_BUTTON, "Cancel", 1013, 129, 24, 50, 14, BUTTON, 0},
    {CLASS_EDIT, "", 1001, 10, 15, 110, 12, EDIT_SCROLLING, 0},
};

// Taking the array by reference keeps its length in the type: WAVE_FILE_ITEMS gives 11, and a bare
// pointer does not compile instead of giving a wrong count.
template <size_t N>
constexpr int Count(const DialogItem (&)[N]) {
    return static_cast<int>(N);
}

}  // namespace

// The size must cover the rows: the File group ends at 265 + 132 = 397 of 402 across and at 10 +
// 229 = 239 of 241 down.
const DialogTemplate DIALOG_TEMPLATE_101 = {RESOURCE_DIALOG_WAVE_FILE, "WaveFile", "Arial", 8, 402, 241,
                                            DIALOG_STYLE | STYLE_VISIBLE, WAVE_FILE_ITEMS, Count(WAVE_FILE_ITEMS)};
const DialogTemplate DIALOG_TEMPLATE_109 = {RESOURCE_DIALOG_SETTINGS_FILE, "Setting File Selector", "MS Sans Serif", 8,
                                            402, 237, DIALOG_STYLE, SETTINGS_FILE_ITEMS, Count(SETTINGS_FILE_ITEMS)};
// STYLE_GROUP on the 44100 row opens the radio group and 48000 joins it by lacking that flag, so
// choosing one clears the other.
const DialogTemplate DIALOG_TEMPLATE_110 = {RESOURCE_DIALOG_DEVICES, "Device Selection", "MS Sans Serif", 8, 287, 237,
                                            DIALOG_STYLE | STYLE_VISIBLE, DEVICE_ITEMS, Count(DEVICE_ITEMS)};
const DialogTemplate DIALOG_TEMPLATE_112 = {RESOURCE_DIALOG_SETTINGS_FILTER, "Change Extension Filter", "MS Sans Serif",
                                            8, 186, 46, DIALOG_STYLE | STYLE_VISIBLE, SETTINGS_FILTER_ITEMS,
                                            Count(SETTINGS_FILTER_ITEMS)};
const DialogTemplate DIALOG_TEMPLATE_113 = {RESOURCE_DIALOG_WAVE_FILTER, "Change Extension Filter", "MS Sans Serif", 8,
                                            187, 46, DIALOG_STYLE | STYLE_VISIBLE, WAVE_FILTER_ITEMS,
                                            Count(WAVE_FILTER_ITEMS)};

const DialogTemplate* ResourceDialog(int id) {
    // The braced list holds pointers to namespace-scope objects, so the returned pointer outlives
    // the list.
    for (const DialogTemplate* t : {&DIALOG_TEMPLATE_101, &DIALOG_TEMPLATE_109, &DIALOG_TEMPLATE_110,
                                    &DIALOG_TEMPLATE_112, &DIALOG_TEMPLATE_113})
        if (t->resourceId == id) return t;
    return nullptr;
}
