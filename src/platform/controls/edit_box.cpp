// Single-line edit box. The text is the window text; the caret is a byte position that
// never splits a UTF-8 sequence.
#include <algorithm>
#include <string>

#include "platform/controls/controls_internal.h"

using namespace stdctl;

namespace {

constexpr int MARGIN = 2;  // pixels between the client edge and the text

// The state follows one path: a message changes text, caret or anchor, KeepCaretSeen adjusts
// scroll, and Paint draws from all of them. Both caret and anchor stay between 0 and text.size()
// and on the first byte of a character, since text is cut and erased at these offsets.
struct EditState {
    ControlBase base;
    std::string text;
    size_t caret = 0;
    size_t anchor = 0;  // other end of the selection; == caret when nothing is selected
    int scroll = 0;  // pixels of text scrolled off the left
    bool readOnly = false;
    // True while StoreText writes the window text. The MSG_SET_TEXT that results must be ignored
    // then, or each typed letter would send caret and scroll back to 0.
    bool settingOwnText = false;
};


// Bytes of the form 10xxxxxx follow a lead byte: in C3 A9 (e acute), A9 & C0 is 80, so no caret
// may stand before it.
bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

// Steps back one byte, then on to the lead byte: in "a" plus C3 A9, offset 3 gives 1. Called with
// EDIT_MAX_TEXT + 1 it finds the longest cut of at most EDIT_MAX_TEXT bytes that leaves no partial
// character.
size_t PrevBoundary(const std::string& t, size_t i) {
    if (i == 0) return 0;
    --i;
    while (i > 0 && Continuation(t[i])) --i;
    return i;
}
// Stays at the size once there, which CaretAt relies on to end its loop.
size_t NextBoundary(const std::string& t, size_t i) {
    if (i >= t.size()) return t.size();
    ++i;
    while (i < t.size() && Continuation(t[i])) ++i;
    return i;
}

// Measures with the window's font in a context of its own.
int TextWidth(WindowHandle w, const std::string& text, size_t bytes) {
    DcHandle dc = WindowGetContext(w);
    if (!dc) return 0;
    DcSelectFont(dc, ControlFont(w));
    Point size{0, 0};
    DcGetTextExtent(dc, text.c_str(), static_cast<int>(std::min(bytes, text.size())), &size);
    WindowReleaseContext(w, dc);
    return size.x;
}

// Never negative, so a box narrower than its two margins counts as having no room.
int Available(WindowHandle w) {
    Rect rc;
    WindowGetClientRect(w, &rc);
    return std::max(0, rc.right - 2 * MARGIN);
}

// Jumps by a third of the width, so the caret does not stick to the edge while typing. With 90
// pixels of room, scroll 0 and the caret at 200, scroll becomes 200 - 90 + 1 + 30 = 141.
void KeepCaretSeen(WindowHandle w, EditState* s) {
    if (!(WindowGetStyle(w) & ES_AUTO_HSCROLL)) {
        s->scroll = 0;
        return;
    }
    int x = TextWidth(w, s->text, s->caret);
    int avail = Available(w);
    if (x < s->scroll)
        s->scroll = std::max(0, x - avail / 3);
    else if (x > s->scroll + avail - 1)
        s->scroll = x - avail + 1 + avail / 3;
    int total = TextWidth(w, s->text, s->text.size());
    // Limits the jump to the end of the text: with a total of 200 and 90 pixels of room at most
    // 111, which puts a caret at the end on the last visible pixel, 89.
    s->scroll = std::max(0, std::min(s->scroll, std::max(0, total - avail + 1)));
    // With no room at all the limit is one more than the text width, which would put a caret at
    // the end off the left side.
    if (x < s->scroll) s->scroll = x;
}

// The flag must surround the call, because the edit procedure tests it when the new text arrives.
void StoreText(WindowHandle w, EditState* s) {
    s->settingOwnText = true;
    WindowSetText(w, s->text.c_str());
    s->settingOwnText = false;
}

// Changes made by the user: stored, scrolled and told to the parent.
void UserChanged(WindowHandle w, EditState* s) {
    // The parent is told last, so that a handler reading the box finds the new text, caret and
    // scroll in place.
    StoreText(w, s);
    KeepCaretSeen(w, s);
    WindowInvalidate(w, nullptr, 1);
    ControlNotify(w, EDIT_CHANGED);
}

size_t SelectionStart(const EditState* s) { return std::min(s->caret, s->anchor); }
size_t SelectionEnd(const EditState* s) { return std::max(s->caret, s->anchor); }

// Typed text replaces the selection.
bool Insert(WindowHandle w, EditState* s, const std::string& piece) {
    if (s->readOnly || piece.empty()) return false;
    const size_t from = SelectionStart(s), to = SelectionEnd(s);
    // Works on a copy: when one of the limits below refuses the piece, the text and the selection
    // are still as they were.
    std::string next = s->text;
    next.erase(from, to - from);
    // Counted in bytes and after the selection is gone, so a full box still accepts a replacement
    // that is no longer than what it replaces.
    if (next.size() + piece.size() > static_cast<size_t>(EDIT_MAX_TEXT)) return false;
    next.insert(from, piece);
    if (!(WindowGetStyle(w) & ES_AUTO_HSCROLL) && TextWidth(w, next, next.size()) > Available(w))
        return false;  // a box that does not scroll takes only what it can show
    s->text = std::move(next);
    s->caret = s->anchor = from + piece.size();
    UserChanged(w, s);
    return true;
}

// Backspace and Delete with a selection remove it.
bool EraseSelection(WindowHandle w, EditState* s) {
    if (s->caret == s->anchor) return false;
    // True means the key is used up. In a read-only box the selection stays, and the caller does
    // not go on to erase a single character.
    if (s->readOnly) return true;
    const size_t from = SelectionStart(s);
    s->text.erase(from, SelectionEnd(s) - from);
    s->caret = s->anchor = from;
    UserChanged(w, s);
    return true;
}

// One, two or three bytes, by the size of the code: E9 becomes C3 A9, and 20AC becomes E2 82 AC.
std::string Utf8Of(unsigned code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

void Paint(WindowHandle w, EditState* s) {
    PaintInfo p;
    DcHandle dc = PaintBegin(w, &p);
    if (!dc) return;
    Rect rc;
    WindowGetClientRect(w, &rc);
    // Read-only and disabled boxes share the grey background, but only a disabled one gets grey
    // text.
    const bool grey = s->readOnly || !WindowIsEnabled(w);
    FillColor(dc, 0, 0, rc.right, rc.bottom, grey ? COLOR_FACE : COLOR_WINDOW);
    DcSelectFont(dc, ControlFont(w));
    int height = TextHeight(dc);
    // Negative when the font is taller than the box, which is why the bars below start at max(0,
    // y).
    int y = (rc.bottom - height) / 2;
    DcSetBackMode(dc, BACK_TRANSPARENT);
    DcSetTextColor(dc, WindowIsEnabled(w) ? COLOR_TEXT : COLOR_GRAY_TEXT);
    DcTextOut(dc, MARGIN - s->scroll, y, s->text.c_str(), static_cast<int>(s->text.size()));
    if (WindowGetFocus() == w && s->caret != s->anchor) {
        // The selection in white on the selection colour, over the plain text.
        const size_t from = SelectionStart(s), to = SelectionEnd(s);
        // Both ends are measured from the start of the text, so the white copy lands exactly on
        // the plain text under it.
        Point a{0, 0}, b{0, 0};
        DcGetTextExtent(dc, s->text.c_str(), static_cast<int>(from), &a);
        DcGetTextExtent(dc, s->text.c_str(), static_cast<int>(to), &b);
        const int x0 = MARGIN - s->scroll + a.x;
        FillColor(dc, x0, std::max(0, y), MARGIN - s->scroll + b.x, std::min(rc.bottom, y + height),
                  COLOR_SELECTED);
        DcSetTextColor(dc, COLOR_WINDOW);
        DcTextOut(dc, x0, y, s->text.c_str() + from, static_cast<int>(to - from));
    } else if (WindowGetFocus() == w) {
        // The caret is a painted bar one pixel wide, seen only with the focus and without a
        // selection. Whatever moves it has to invalidate the window.
        Point before{0, 0};
        DcGetTextExtent(dc, s->text.c_str(), static_cast<int>(s->caret), &before);
        int x = MARGIN - s->scroll + before.x;
        FillColor(dc, x, std::max(0, y), x + 1, std::min(rc.bottom, y + height), COLOR_TEXT);
    }
    PaintEnd(w, &p);
}

// Measures the text up to each character boundary and takes the nearest. With 8-pixel letters and
// no scroll, a click at x 15 is 13 into the text: the distances to 0, 8 and 16 are 13, 5 and 3, so
// the caret goes after the second letter. A tie keeps the earlier boundary.
size_t CaretAt(WindowHandle w, EditState* s, int x) {
    int target = x - MARGIN + s->scroll;
    size_t best = 0;
    int bestDistance = 1 << 30;
    for (size_t i = 0;; i = NextBoundary(s->text, i)) {
        int d = std::abs(TextWidth(w, s->text, i) - target);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
        // Tested after measuring, so that the end of the text is a candidate too and empty text
        // gives 0.
        if (i >= s->text.size()) break;
    }
    return best;
}

intptr_t EditProc(WindowHandle w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    EditState* s = nullptr;
    intptr_t result = 0;
    if (ControlCommonMessage(w, message, wparam, lparam, &s, &result)) return result;
    if (message == MSG_CREATE) {
        // The style gives only the starting value; EDIT_SET_READ_ONLY later changes the flag and
        // not the style.
        s->readOnly = (WindowGetStyle(w) & ES_READ_ONLY) != 0;
        const auto* info = reinterpret_cast<const CreateInfo*>(lparam);
        if (info && info->text) s->text = info->text;
        if (s->text.size() > static_cast<size_t>(EDIT_MAX_TEXT)) {
            // Cut as a text set later is: whole characters, and the window text the same.
            s->text.resize(PrevBoundary(s->text, EDIT_MAX_TEXT + 1));
            StoreText(w, s);
        }
        return 0;
    }
    switch (message) {
    case MSG_PAINT:
        Paint(w, s);
        return 0;
    case MSG_SET_TEXT:
        if (!s->settingOwnText) {
            const char* text = reinterpret_cast<const char*>(lparam);
            s->text = std::string(text ? text : "");
            if (s->text.size() > static_cast<size_t>(EDIT_MAX_TEXT)) {
                s->text.resize(PrevBoundary(s->text, EDIT_MAX_TEXT + 1));
                // The flag is set during this inner write, so the message it causes is skipped and
                // does not recurse.
                StoreText(w, s);
            }
            // Old offsets mean nothing in the new text. No EDIT_CHANGED is sent here: it is kept
            // for changes by the user.
            s->caret = s->anchor = 0;
            s->scroll = 0;
            WindowInvalidate(w, nullptr, 1);
        }
        return 0;
    case MSG_SIZE:
    case MSG_ENABLE:
    case MSG_FOCUS_GAINED:
    case MSG_FOCUS_LOST:
        WindowInvalidate(w, nullptr, 1);
        return 0;
    case MSG_MOUSE_DOWN:
        WindowSetFocus(w);
        s->caret = s->anchor = CaretAt(w, s, ParamX(lparam));
        KeepCaretSeen(w, s);
        WindowInvalidate(w, nullptr, 1);
        return 0;
    case MSG_KEY_DOWN: {
        const int mods = static_cast<int>(lparam);
        // Has to come before the general Ctrl and Alt test, which would hand the key to the
        // dialog. Ctrl+Alt+A does not count as select all.
        if (wparam == 'A' && (mods & (KEYMOD_ALT | KEYMOD_CONTROL)) == KEYMOD_CONTROL) {
            s->anchor = 0;  // Ctrl+A: select all, caret at the end
            s->caret = s->text.size();
            KeepCaretSeen(w, s);
            WindowInvalidate(w, nullptr, 1);
            return 0;
        }
        if (mods & (KEYMOD_ALT | KEYMOD_CONTROL)) {
            if (!DialogHandleKey(w, static_cast<unsigned>(wparam), mods))
                return WindowDefaultProc(w, message, wparam, lparam);  // Alt+F4 and the like
            return 0;
        }
        // A working copy: the move is compared with the stored caret after the switch, while the
        // keys that edit return from inside it.
        size_t caret = s->caret;
        switch (wparam) {
        case KEY_LEFT: caret = PrevBoundary(s->text, caret); break;
        case KEY_RIGHT: caret = NextBoundary(s->text, caret); break;
        case KEY_HOME: caret = 0; break;
        case KEY_END: caret = s->text.size(); break;
        case KEY_BACKSPACE:
            if (EraseSelection(w, s)) return 0;
            if (!s->readOnly && caret > 0) {
                size_t from = PrevBoundary(s->text, caret);
                s->text.erase(from, caret - from);
                s->caret = s->anchor = from;
                UserChanged(w, s);
            }
            return 0;
        case KEY_DELETE:
            if (EraseSelection(w, s)) return 0;
            if (!s->readOnly && caret < s->text.size()) {
                // The caret stays put, as the following text moves up to it.
                s->text.erase(caret, NextBoundary(s->text, caret) - caret);
                UserChanged(w, s);
            }
            return 0;
        case KEY_RETURN:
        case KEY_ESCAPE:
        case KEY_TAB:
            if (!DialogHandleKey(w, static_cast<unsigned>(wparam), mods))
                return WindowDefaultProc(w, message, wparam, lparam);  // Alt+F4 and the like
            return 0;
        default:
            return 0;
        }
        // Shift extends the selection; a plain move ends it.
        const size_t anchor = (mods & KEYMOD_SHIFT) ? s->anchor : caret;
        // The anchor counts as well: Home with the caret already at 0 still has a selection to
        // remove.
        if (caret != s->caret || anchor != s->anchor) {
            s->caret = caret;
            s->anchor = anchor;
            KeepCaretSeen(w, s);
            WindowInvalidate(w, nullptr, 1);
        }
        return 0;
    }
    case MSG_CHAR: {
        unsigned c = static_cast<unsigned>(wparam);
        if (c < 32 || c == 127) return 0;  // control characters are keys, handled above
        Insert(w, s, Utf8Of(c));
        return 0;
    }
    case EDIT_SET_READ_ONLY:
        s->readOnly = wparam != 0;
        WindowInvalidate(w, nullptr, 1);
        return 1;
    case EDIT_GET_READ_ONLY:
        return s->readOnly ? 1 : 0;
    case EDIT_GET_CARET:
        return static_cast<intptr_t>(s->caret);
    case EDIT_SET_CARET:
        // Too large a position means the end; one inside a character moves back to its lead byte,
        // so 1 in C3 A9 becomes 0.
        s->caret = std::min(static_cast<size_t>(wparam), s->text.size());
        while (s->caret > 0 && s->caret < s->text.size() && Continuation(s->text[s->caret])) --s->caret;
        s->anchor = s->caret;
        KeepCaretSeen(w, s);
        WindowInvalidate(w, nullptr, 1);
        return 0;
    case EDIT_GET_SCROLL:
        return s->scroll;
    default:
        return ControlDefaultProc(w, message, wparam, lparam);
    }
}

}  // namespace

int stdctl::EditClassRegister() { return RegisterControlClass(CLASS_EDIT, EditProc, SYSCOLOR_WINDOW); }

void EditSetReadOnly(WindowHandle edit, int readOnly) {
    MessageSend(edit, EDIT_SET_READ_ONLY, readOnly ? 1 : 0, 0);
}
