/*
 * Gives the standard controls their common ground: telling their windows apart, reaching the
 * record behind a window, reporting to the parent, and painting edges and marked text. State lives
 * in two places, the creation counter here and the ControlBase whose pointer sits in each
 * control's extra bytes. RegisterControlClass reserves that slot, ControlCommonMessage fills it at
 * creation, and ControlGetBase reads it back, so lookups give null before creation and after
 * destruction. The drawing helpers build on FillColor, and the text helpers follow one reading of
 * '&', so measured width, drawn text and shortcut letter agree.
 */
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/controls/controls_internal.h"

using namespace stdctl;

namespace {
// Incremented before use, so the first control gets 1 and 0 stays the value of a record not yet
// numbered.
uint64_t g_sequence = 0;
}

uint64_t stdctl::ControlNextSequence() { return ++g_sequence; }

// Dialog and menu pop-up windows answer false even though this module registers their classes too.
// ControlGetBase depends on that, because their windows hold no ControlBase.
bool stdctl::ControlIsStandard(WindowHandle window) {
    const char* name = WindowGetClassName(window);
    if (!name) return false;
    for (const char* c : {CLASS_BUTTON, CLASS_EDIT, CLASS_LIST_BOX, CLASS_STATIC})
        if (strcasecmp(name, c) == 0) return true;
    return false;
}

ControlBase* stdctl::ControlGetBase(WindowHandle window) {
    // The class check must come before the cast: another class may keep something else, or
    // nothing, in its extra bytes.
    if (!WindowIsAlive(window) || !ControlIsStandard(window)) return nullptr;
    return static_cast<ControlBase*>(WindowGetPointer(window, 0));
}

Font* stdctl::ControlFont(WindowHandle window) {
    ControlBase* base = ControlGetBase(window);
    return base && base->font ? base->font : FontStockDefault();
}

int stdctl::ControlHandleFontMessage(WindowHandle window, ControlBase* base, unsigned message,
                             uintptr_t wparam, intptr_t* result) {
    if (message == CONTROL_SET_FONT) {
        // Only the pointer is kept, so the font must outlive its use by the control or be replaced
        // first. A null wparam goes back to the stock font.
        base->font = reinterpret_cast<Font*>(wparam);
        WindowInvalidate(window, nullptr, 1);
        *result = 0;
        return 1;
    }
    if (message == CONTROL_GET_FONT) {
        *result = reinterpret_cast<intptr_t>(base->font ? base->font : FontStockDefault());
        return 1;
    }
    return 0;
}

void ControlSetFont(WindowHandle control, Font* font) {
    MessageSend(control, CONTROL_SET_FONT, reinterpret_cast<uintptr_t>(font), 0);
}

void stdctl::ControlNotify(WindowHandle control, unsigned code) {
    WindowHandle parent = WindowGetParent(control);
    if (!parent) return;
    // Id 5 with EDIT_CHANGED (0x0300) packs to 0x03000005. The mask keeps a negative id out of the
    // code half: -1 becomes 0xFFFF.
    uintptr_t wparam = (static_cast<uintptr_t>(WindowGetId(control)) & 0xFFFFu) |
                       (static_cast<uintptr_t>(code & 0xFFFFu) << 16);
    MessageSend(parent, MSG_COMMAND, wparam, reinterpret_cast<intptr_t>(control));
}

intptr_t stdctl::ControlDefaultProc(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    // LIST_SELECTION_CHANGED is also code 1, but ControlNotify puts the control's handle in
    // lparam. Testing lparam for 0 keeps such notifications from being passed up as accelerator
    // commands.
    if (message == MSG_COMMAND && CommandCode(wparam) == 1 && lparam == 0) {
        if (WindowHandle parent = WindowGetParent(window)) return MessageSend(parent, message, wparam, lparam);
        return 0;
    }
    return WindowDefaultProc(window, message, wparam, lparam);
}

bool stdctl::ControlTakesFocus(WindowHandle window) {
    const char* name = WindowGetClassName(window);
    if (!name) return false;
    if (strcasecmp(name, CLASS_EDIT) == 0 || strcasecmp(name, CLASS_LIST_BOX) == 0) return true;
    // The type is a number in the low four bits, not a set of flags, so it is masked and compared
    // whole. A centred group box has 0x0307, which masks to 7 and is still recognised.
    if (strcasecmp(name, CLASS_BUTTON) == 0)
        return (WindowGetStyle(window) & BS_TYPE_MASK) != BS_GROUP_BOX;
    return false;
}

// ---- Drawing ------------------------------------------------------------------------------
void stdctl::FillColor(DcHandle dc, int left, int top, int right, int bottom, Color color) {
    // Right and bottom are exclusive. An empty or inverted rectangle returns before a brush is
    // made.
    if (left >= right || top >= bottom) return;
    Brush* brush = BrushCreateSolid(color);
    Rect r{left, top, right, bottom};
    DcFillRect(dc, &r, brush);
    BrushDelete(brush);
}

void stdctl::FrameColor(DcHandle dc, int left, int top, int right, int bottom, Color color) {
    FillColor(dc, left, top, right, top + 1, color);
    FillColor(dc, left, bottom - 1, right, bottom, color);
    FillColor(dc, left, top, left + 1, bottom, color);
    FillColor(dc, right - 1, top, right, bottom, color);
}

namespace {
// The bottom and right strips are painted last, so bottomRight also colours the top-right and
// bottom-left corner pixels. Changing the order changes how the corners look.
void Edge(DcHandle dc, int l, int t, int r, int b, Color topLeft, Color bottomRight) {
    FillColor(dc, l, t, r, t + 1, topLeft);
    FillColor(dc, l, t, l + 1, b, topLeft);
    FillColor(dc, l, b - 1, r, b, bottomRight);
    FillColor(dc, r - 1, t, r, b, bottomRight);
}
}  // namespace

void stdctl::DrawRaised(DcHandle dc, int l, int t, int r, int b) {
    Edge(dc, l, t, r, b, COLOR_LIGHT, COLOR_DARK);
    Edge(dc, l + 1, t + 1, r - 1, b - 1, COLOR_FACE, COLOR_SHADOW);
}

void stdctl::DrawPressed(DcHandle dc, int l, int t, int r, int b) {
    FrameColor(dc, l, t, r, b, COLOR_DARK);
    FrameColor(dc, l + 1, t + 1, r - 1, b - 1, COLOR_SHADOW);
}

void stdctl::DrawFocusRect(DcHandle dc, int l, int t, int r, int b) {
    // Every second pixel is set, starting at the left and top edges: with l = 0 and r = 10 the
    // dots fall at x = 0, 2, 4, 6 and 8, and the right-hand column is drawn at x = 9.
    for (int x = l; x < r; x += 2) {
        DcSetPixel(dc, x, t, COLOR_DARK);
        DcSetPixel(dc, x, b - 1, COLOR_DARK);
    }
    for (int y = t; y < b; y += 2) {
        DcSetPixel(dc, l, y, COLOR_DARK);
        DcSetPixel(dc, r - 1, y, COLOR_DARK);
    }
}

namespace {
// The text without marks, and the byte index of the marked letter in it (or -1).
std::string StripMnemonic(const char* text, int* marked) {
    // "Save &As && E&xit" becomes "Save As & Exit" with marked = 5, the length of the output when
    // the first single '&' is met. Later marks are dropped without moving the index, and a
    // trailing '&' disappears without marking anything.
    std::string out;
    *marked = -1;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '&') {
            if (p[1] == '&') {
                out += '&';
                ++p;
                continue;
            }
            if (p[1] && *marked < 0) *marked = static_cast<int>(out.size());
            continue;
        }
        out += *p;
    }
    return out;
}
}  // namespace

int stdctl::DrawMnemonicText(DcHandle dc, int x, int y, const char* text, Color color) {
    int marked = 0;
    std::string plain = StripMnemonic(text, &marked);
    // The background mode and text colour stay set in the context after the call.
    DcSetBackMode(dc, BACK_TRANSPARENT);
    DcSetTextColor(dc, color);
    DcTextOut(dc, x, y, plain.c_str(), static_cast<int>(plain.size()));
    Point size{0, 0};
    DcGetTextExtent(dc, plain.c_str(), static_cast<int>(plain.size()), &size);
    if (marked >= 0) {
        Point before{0, 0}, letter{0, 0};
        // The underline starts after the measured width of the text before the letter. With x =
        // 20, 30 pixels before it and a letter 7 wide, it runs from 50 up to 57, one pixel high.
        DcGetTextExtent(dc, plain.c_str(), marked, &before);
        DcGetTextExtent(dc, plain.c_str() + marked, 1, &letter);
        TextMetrics tm{};
        DcGetTextMetrics(dc, &tm);
        int underline = y + tm.ascent + 1;
        FillColor(dc, x + before.x, underline, x + before.x + letter.x, underline + 1, color);
    }
    return size.x;
}

// Measures the stripped text just as DrawMnemonicText does, so the widths match as long as the
// same font is selected.
int stdctl::MnemonicTextWidth(DcHandle dc, const char* text) {
    int marked = 0;
    std::string plain = StripMnemonic(text, &marked);
    Point size{0, 0};
    DcGetTextExtent(dc, plain.c_str(), static_cast<int>(plain.size()), &size);
    return size.x;
}

unsigned stdctl::MnemonicOf(const char* text) {
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p != '&') continue;
        if (p[1] == '&') {
            ++p;
            continue;
        }
        if (!p[1]) return 0;
        // The upper-case result can be compared directly with letter key codes. The cast to
        // unsigned char is needed because toupper is undefined for negative char values.
        return static_cast<unsigned>(std::toupper(static_cast<unsigned char>(p[1])));
    }
    return 0;
}

int stdctl::TextHeight(DcHandle dc) {
    TextMetrics tm{};
    DcGetTextMetrics(dc, &tm);
    return tm.height;
}

// ---- Module start -------------------------------------------------------------------------
int ControlsInit() {
    // A class that is already registered (a second call) reports 0; that is fine.
    ButtonClassRegister();
    EditClassRegister();
    ListBoxClassRegister();
    StaticClassRegister();
    DialogClassRegister();
    MenuClassRegister();
    MessageBoxInstallProvider();
    return 1;
}

std::vector<std::string> stdctl::TextLines(const char* text) {
    // Starts with one empty line, so null or empty text still yields one entry. "a\r\nb" gives "a"
    // and "b", as the '\r' is skipped and the '\n' opens the new line; "a\n" gives "a" and an
    // empty last line.
    std::vector<std::string> out(1);
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\r' && p[1] == '\n') continue;
        if (*p == '\n' || *p == '\r') {
            out.emplace_back();
            continue;
        }
        out.back() += *p;
    }
    return out;
}

int stdctl::RegisterControlClass(const char* name, WindowProcedure procedure, int backgroundColor) {
    WindowClassInfo info{};
    info.procedure = procedure;
    // Room for one pointer, the slot at offset 0 that ControlCommonMessage and ControlGetBase use.
    info.windowExtraBytes = CONTROL_EXTRA_BYTES;
    info.background = SystemColorBrush(backgroundColor);
    info.name = name;
    return WindowClassRegister(&info) != 0;
}
