// Push buttons, default push buttons, automatic radio buttons and group boxes.
#include <algorithm>
#include <vector>

#include "platform/controls/controls_internal.h"

using namespace stdctl;

namespace {

// pressed is the look that painting shows; tracking and spaceDown remember which input began the
// press. During a mouse drag tracking stays true while pressed follows the pointer in and out.
struct ButtonState {
    ControlBase base;
    bool checked = false;
    bool pressed = false;  // mouse held down on it and inside
    bool tracking = false; // mouse held down on it
    bool spaceDown = false;
};

// The cast is unchecked, so a sibling has to pass the ControlIsStandard and type tests in
// CheckInGroup before its state is fetched.
ButtonState* StateOf(WindowHandle w) { return static_cast<ButtonState*>(WindowGetPointer(w, 0)); }
uint32_t TypeOf(WindowHandle w) { return WindowGetStyle(w) & BS_TYPE_MASK; }

// Standard-control siblings in creation order.
std::vector<WindowHandle> SiblingsInOrder(WindowHandle w) {
    std::vector<WindowHandle> out;
    WindowHandle parent = WindowGetParent(w);
    if (!parent) return out;
    // The first call passes no buffer and only asks for the count; the second fills a vector of
    // that size.
    int n = WindowGetChildren(parent, nullptr, 0);
    std::vector<WindowHandle> all(static_cast<size_t>(std::max(n, 0)));
    WindowGetChildren(parent, all.data(), n);
    for (WindowHandle c : all)
        if (ControlGetBase(c)) out.push_back(c);
    // Group membership depends on creation order, so the list is sorted by sequence instead of
    // relying on the order WindowGetChildren gives. The filter above leaves only children with a
    // ControlBase, so the comparison can dereference it.
    std::sort(out.begin(), out.end(), [](WindowHandle a, WindowHandle b) {
        return ControlGetBase(a)->sequence < ControlGetBase(b)->sequence;
    });
    return out;
}

// A group runs from the nearest STYLE_GROUP sibling at or before w up to, but not including, the
// next one. With A(group) B C D(group), checking C makes first A and last D, so A and B are
// cleared and D is left alone.
void CheckInGroup(WindowHandle w) {
    std::vector<WindowHandle> sib = SiblingsInOrder(w);
    auto self = std::find(sib.begin(), sib.end(), w);
    // Without a parent or a ControlBase, w is not in the list and even its own check stays as it
    // was.
    if (self == sib.end()) return;
    auto first = self;
    while (first != sib.begin() && !(WindowGetStyle(*first) & STYLE_GROUP)) --first;
    auto last = self + 1;
    while (last != sib.end() && !(WindowGetStyle(*last) & STYLE_GROUP)) ++last;
    for (auto it = first; it != last; ++it) {
        if (*it == w || !ControlIsStandard(*it) || TypeOf(*it) != BS_AUTO_RADIO) continue;
        if (ButtonState* s = StateOf(*it); s && s->checked) {
            s->checked = false;
            WindowInvalidate(*it, nullptr, 1);
        }
    }
    ButtonState* s = StateOf(w);
    if (!s->checked) {
        s->checked = true;
        WindowInvalidate(w, nullptr, 1);
    }
}

// Mouse, space, arrow keys and BUTTON_CLICK all end here, so a disabled button ignores each of
// them. The check moves before the notification, so the parent's handler already reads the new
// state; the parent is notified even if the radio was checked before.
void Click(WindowHandle w) {
    if (!WindowIsEnabled(w)) return;
    if (TypeOf(w) == BS_AUTO_RADIO) CheckInGroup(w);
    ControlNotify(w, BUTTON_CLICKED);
}

void PaintPush(WindowHandle w, DcHandle dc, const Rect& rc, ButtonState* s) {
    const bool isDefault = TypeOf(w) == BS_DEFAULT_PUSH_BUTTON;
    const bool focused = WindowGetFocus() == w;
    FillColor(dc, rc.left, rc.top, rc.right, rc.bottom, COLOR_FACE);
    int l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
    // The dark frame takes the outermost pixel, so the edge moves in by one: a 75 by 23 button
    // draws its edge from 1,1 to 74,22.
    if (isDefault || focused) {
        FrameColor(dc, l, t, r, b, COLOR_DARK);
        ++l, ++t, --r, --b;
    }
    if (s->pressed)
        DrawPressed(dc, l, t, r, b);
    else
        DrawRaised(dc, l, t, r, b);
    char text[256];
    WindowGetText(w, text, sizeof text);
    int width = MnemonicTextWidth(dc, text);
    int height = TextHeight(dc);
    int shift = s->pressed ? 1 : 0;
    // Centred on the full rectangle, not the shrunken one, so the label does not jump when focus
    // changes. A 20-pixel label on a 75-pixel button starts at 27, and at 28 while pressed.
    int x = (rc.left + rc.right - width) / 2 + shift;
    int y = (rc.top + rc.bottom - height) / 2 + shift;
    DrawMnemonicText(dc, x, y, text, WindowIsEnabled(w) ? COLOR_TEXT : COLOR_GRAY_TEXT);
    if (focused) DrawFocusRect(dc, l + 3, t + 3, r - 3, b - 3);
}

void PaintRadio(WindowHandle w, DcHandle dc, const Rect& rc, ButtonState* s) {
    FillColor(dc, rc.left, rc.top, rc.right, rc.bottom, COLOR_FACE);
    const int box = 12;
    // The circle is centred vertically: a 20-pixel-high control gives top = 4.
    int top = (rc.top + rc.bottom - box) / 2;
    Pen* shadow = PenCreate(PEN_SOLID, 1, COLOR_SHADOW);
    Brush* white = BrushCreateSolid(COLOR_WINDOW);
    Pen* oldPen = DcSelectPen(dc, shadow);
    Brush* oldBrush = DcSelectBrush(dc, white);
    DcEllipse(dc, 0, top, box, top + box);
    // The null pen keeps an outline off the dot, which fills 4 to 8 within the 12-pixel circle.
    DcSelectPen(dc, PenStockNull());
    if (s->checked) {
        Brush* dot = BrushCreateSolid(COLOR_DARK);
        DcSelectBrush(dc, dot);
        DcEllipse(dc, 4, top + 4, box - 4, top + box - 4);
        // Selecting white again takes dot out of the context before it is deleted.
        DcSelectBrush(dc, white);
        BrushDelete(dot);
    }
    // The old pen and brush go back first, so neither object is still selected when it is deleted.
    DcSelectPen(dc, oldPen);
    DcSelectBrush(dc, oldBrush);
    PenDelete(shadow);
    BrushDelete(white);
    char text[256];
    WindowGetText(w, text, sizeof text);
    int height = TextHeight(dc);
    int x = box + 4;
    int y = (rc.top + rc.bottom - height) / 2;
    int width = DrawMnemonicText(dc, x, y, text, WindowIsEnabled(w) ? COLOR_TEXT : COLOR_GRAY_TEXT);
    if (WindowGetFocus() == w) DrawFocusRect(dc, x - 1, y, x + width + 1, std::min(rc.bottom, y + height));
}

void PaintGroup(WindowHandle w, DcHandle dc, const Rect& rc) {
    FillColor(dc, rc.left, rc.top, rc.right, rc.bottom, COLOR_FACE);
    char text[256];
    WindowGetText(w, text, sizeof text);
    int height = TextHeight(dc);
    // The frame's top edge runs through the middle of the caption: a text height of 16 puts it 8
    // pixels down.
    int line = height / 2;
    // Etched frame: shadow then light, one pixel apart.
    FrameColor(dc, rc.left, rc.top + line, rc.right - 1, rc.bottom - 1, COLOR_SHADOW);
    FrameColor(dc, rc.left + 1, rc.top + line + 1, rc.right, rc.bottom, COLOR_LIGHT);
    if (!text[0]) return;
    int width = MnemonicTextWidth(dc, text);
    // Compared against the whole mask, so a style with only some of the BS_CENTER bits still
    // starts at 8.
    int x = (WindowGetStyle(w) & BS_CENTER) == BS_CENTER ? (rc.right - width) / 2 : 8;
    // Blanks the frame behind the caption, with two pixels to spare at each end; it has to come
    // after the frames and before the text.
    FillColor(dc, x - 2, rc.top, x + width + 2, rc.top + height, COLOR_FACE);
    DrawMnemonicText(dc, x, rc.top, text, COLOR_TEXT);
}

void Paint(WindowHandle w, ButtonState* s) {
    PaintInfo p;
    DcHandle dc = PaintBegin(w, &p);
    if (!dc) return;
    DcSelectFont(dc, s->base.font ? s->base.font : FontStockDefault());
    Rect rc;
    WindowGetClientRect(w, &rc);
    switch (TypeOf(w)) {
    case BS_AUTO_RADIO: PaintRadio(w, dc, rc, s); break;
    case BS_GROUP_BOX: PaintGroup(w, dc, rc); break;
    default: PaintPush(w, dc, rc, s); break;
    }
    PaintEnd(w, &p);
}

// Right and bottom are exclusive: in a 75-pixel-wide button x = 74 is inside and 75 is outside.
bool Inside(WindowHandle w, intptr_t lparam) {
    Rect rc;
    WindowGetClientRect(w, &rc);
    int x = ParamX(lparam), y = ParamY(lparam);
    return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

// A press begins on mouse down or space, and the click follows on release. The mouse is captured
// meanwhile, so its release is seen even outside the button and can cancel the click.
intptr_t ButtonProc(WindowHandle w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    ButtonState* s = nullptr;
    intptr_t result = 0;
    if (ControlCommonMessage(w, message, wparam, lparam, &s, &result)) return result;
    if (message == MSG_CREATE) {
        // A group box lets clicks through to what it frames.
        if (TypeOf(w) == BS_GROUP_BOX) WindowEnable(w, 0);
        return 0;
    }
    switch (message) {
    case MSG_PAINT:
        Paint(w, s);
        return 0;
    case MSG_SET_TEXT:
    case MSG_ENABLE:
    case MSG_FOCUS_GAINED:
    case MSG_FOCUS_LOST:
        // Losing focus while pressed abandons the press: with tracking and spaceDown cleared, the
        // later mouse or key release produces no click.
        if (message == MSG_FOCUS_LOST && s->pressed) {
            s->pressed = s->tracking = s->spaceDown = false;
            if (WindowGetCapture() == w) WindowReleaseCapture();
        }
        WindowInvalidate(w, nullptr, 1);
        return 0;
    case MSG_MOUSE_DOWN:
        if (TypeOf(w) == BS_GROUP_BOX) return 0;
        WindowSetFocus(w);
        s->tracking = s->pressed = true;
        WindowCaptureMouse(w);
        WindowInvalidate(w, nullptr, 1);
        return 0;
    case MSG_MOUSE_MOVE:
        // Acts only when the pointer crosses the edge, so other moves cause no repaint; flipping
        // pressed then makes it equal to Inside.
        if (s->tracking && s->pressed != Inside(w, lparam)) {
            s->pressed = !s->pressed;
            WindowInvalidate(w, nullptr, 1);
        }
        return 0;
    case MSG_MOUSE_UP: {
        if (!s->tracking) return 0;
        const bool click = Inside(w, lparam);
        s->tracking = s->pressed = false;
        if (WindowGetCapture() == w) WindowReleaseCapture();
        WindowInvalidate(w, nullptr, 1);
        // Last on purpose: the notified parent may close the window, so the state is settled and
        // the capture released beforehand, and s is not used afterwards.
        if (click) Click(w);
        return 0;
    }
    case MSG_KEY_DOWN:
        if (wparam == KEY_SPACE && !(lparam & (KEYMOD_ALT | KEYMOD_CONTROL))) {
            s->spaceDown = s->pressed = true;
            WindowInvalidate(w, nullptr, 1);
            return 0;
        }
        if (TypeOf(w) == BS_AUTO_RADIO && (wparam == KEY_DOWN || wparam == KEY_UP ||
                                            wparam == KEY_LEFT || wparam == KEY_RIGHT)) {
            // Arrow keys move the check within the group.
            std::vector<WindowHandle> sib = SiblingsInOrder(w);
            // Forward steps first and stops at a sibling that starts the next group; backward
            // tests before stepping, because the STYLE_GROUP sibling belongs to its own group.
            // There is no wrap-around. Disabled radios and other controls are passed over.
            auto self = std::find(sib.begin(), sib.end(), w);
            const bool forward = wparam == KEY_DOWN || wparam == KEY_RIGHT;
            for (auto it = self;;) {
                if (forward) {
                    if (++it == sib.end()) break;
                    if (WindowGetStyle(*it) & STYLE_GROUP) break;
                } else {
                    if (WindowGetStyle(*it) & STYLE_GROUP || it == sib.begin()) break;
                    --it;
                }
                if (ControlIsStandard(*it) && TypeOf(*it) == BS_AUTO_RADIO && WindowIsEnabled(*it)) {
                    WindowSetFocus(*it);
                    Click(*it);
                    break;
                }
            }
            return 0;
        }
        if (!DialogHandleKey(w, static_cast<unsigned>(wparam), static_cast<int>(lparam)))
            return WindowDefaultProc(w, message, wparam, lparam);  // Alt+F4 and the like
        return 0;
    case MSG_KEY_UP:
        // spaceDown proves the press began here, so releasing a space that was held when focus
        // arrived does not click.
        if (wparam == KEY_SPACE && s->spaceDown) {
            s->spaceDown = s->pressed = false;
            WindowInvalidate(w, nullptr, 1);
            Click(w);
        }
        return 0;
    case BUTTON_GET_CHECK:
        return s->checked ? 1 : 0;
    case BUTTON_SET_CHECK:
        // Sets just this button: siblings keep their checks and the parent is not notified, so
        // code that selects a radio this way has to clear the others itself.
        if (s->checked != (wparam != 0)) {
            s->checked = wparam != 0;
            WindowInvalidate(w, nullptr, 1);
        }
        return 0;
    case BUTTON_CLICK:
        Click(w);
        return 0;
    default:
        return ControlDefaultProc(w, message, wparam, lparam);
    }
}

}  // namespace

int stdctl::ButtonClassRegister() { return RegisterControlClass(CLASS_BUTTON, ButtonProc, SYSCOLOR_BUTTON_FACE); }

int ButtonGetCheck(WindowHandle button) {
    return static_cast<int>(MessageSend(button, BUTTON_GET_CHECK, 0, 0));
}
void ButtonSetCheck(WindowHandle button, int checked) {
    MessageSend(button, BUTTON_SET_CHECK, checked ? 1 : 0, 0);
}
void ButtonClick(WindowHandle button) { MessageSend(button, BUTTON_CLICK, 0, 0); }
