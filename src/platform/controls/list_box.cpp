// List box: one selection, sorted or insertion order, scroll bars drawn in the client area.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/controls/controls_internal.h"

using namespace stdctl;

namespace {

// Also the length of the arrow button at each end of a bar, so a track runs from BAR to the bar's
// length less BAR.
constexpr int BAR = 16;         // scroll bar thickness, pixels
constexpr int MARGIN = 2;       // text inset
// Keeps the thumb big enough to grab in a very long list.
constexpr int MIN_THUMB = 8;
constexpr int WHEEL_ROWS = 3;   // rows per wheel step
// The left and right arrow keys use the same step.
constexpr int HSCROLL_STEP = 8; // pixels per arrow click

enum class Drag { NONE, VTHUMB, HTHUMB };

// Messages change the items, the selection or the scroll positions, then invalidate; Paint works
// out a fresh Layout and draws. The scroll positions may be out of range for a moment, since code
// adds a step freely and calls Clamp afterwards. The selection is an index into items or
// LIST_ERROR, which the code recognises by being negative.
struct ListState {
    ControlBase base;
    std::vector<std::string> items;
    int selection = LIST_ERROR;
    int top = 0;
    int extent = 0;   // horizontal extent, pixels
    int hscroll = 0;  // pixels off the left
    Drag drag = Drag::NONE;
    // Kept from the press to the release, so the thumb stays under the same point of the mouse
    // instead of jumping its edge to it.
    int dragOffset = 0;  // mouse position inside the thumb
    // Set at the first paint, so that painting fits the height to whole rows just once.
    bool fitted = false;
};

// Worked out again for each use and never stored, so it cannot fall behind a change of size, font,
// style or items. Painting and mouse handling share it and so agree on where the bars are.
struct Layout {
    int width, height;     // client
    int listW, listH;      // item area
    bool vbar, hbar;
    int rowHeight;
    int visibleRows;       // whole rows
};


// At least 1, because callers divide by it; 16 stands in when there is no drawing context.
int RowHeight(WindowHandle w) {
    DcHandle dc = WindowGetContext(w);
    if (!dc) return 16;
    DcSelectFont(dc, ControlFont(w));
    int h = TextHeight(dc);
    WindowReleaseContext(w, dc);
    return std::max(h, 1);
}

Layout LayoutOf(WindowHandle w, const ListState* s) {
    Rect rc;
    WindowGetClientRect(w, &rc);
    Layout l{};
    l.width = rc.right;
    l.height = rc.bottom;
    l.rowHeight = RowHeight(w);
    const uint32_t style = WindowGetStyle(w);
    const int count = static_cast<int>(s->items.size());
    l.vbar = l.hbar = false;
    // Each bar takes room from the other, so a second pass is needed. Take a 100 by 100 client,
    // five rows of 20 and an extent of 110: the first pass finds only the horizontal bar, the
    // second has 84 pixels of height left for 100 pixels of rows and adds the vertical one.
    for (int pass = 0; pass < 2; ++pass) {
        int h = l.height - (l.hbar ? BAR : 0);
        int wdt = l.width - (l.vbar ? BAR : 0);
        l.vbar = (style & STYLE_VSCROLL) && count * l.rowHeight > h;
        l.hbar = (style & STYLE_HSCROLL) && s->extent > wdt;
    }
    l.listW = std::max(0, l.width - (l.vbar ? BAR : 0));
    l.listH = std::max(0, l.height - (l.hbar ? BAR : 0));
    // At least one, even in a box lower than a row, so that paging and scrolling always have a
    // page to count with.
    l.visibleRows = std::max(1, l.listH / l.rowHeight);
    return l;
}

// The highest top that still fills the box: 20 items with 5 visible rows give 15. Zero when
// everything fits.
int MaxTop(const Layout& l, const ListState* s) {
    return std::max(0, static_cast<int>(s->items.size()) - l.visibleRows);
}
int MaxHScroll(const Layout& l, const ListState* s) { return std::max(0, s->extent - l.listW); }

// To be called after changing a scroll position or anything that limits it. Lists that fit go back
// to 0.
void Clamp(const Layout& l, ListState* s) {
    s->top = std::max(0, std::min(s->top, MaxTop(l, s)));
    s->hscroll = std::max(0, std::min(s->hscroll, MaxHScroll(l, s)));
}

// Scrolls as little as possible: with top 0 and 4 visible rows, index 6 makes top 3 and so becomes
// the last whole row. A row already in view moves nothing.
void ScrollInto(WindowHandle w, ListState* s, int index) {
    Layout l = LayoutOf(w, s);
    if (index < 0) return;
    if (index < s->top) s->top = index;
    if (index >= s->top + l.visibleRows) s->top = index - l.visibleRows + 1;
    Clamp(l, s);
}

// Thumb of a bar: track from a to b (pixels along the bar); returns start and length.
void Thumb(int a, int b, int position, int range, int page, int* start, int* length) {
    // 64-bit products: a horizontal extent may be any pixel count.
    const int64_t track = std::max(0, b - a);
    // Range is the highest scroll position, so range plus page is the whole content. For a track
    // of 100, range 15 and page 5 the thumb is 100 * 5 / 20 = 25 long, and position 6 puts it 75 *
    // 6 / 15 = 30 into the track.
    const int64_t total = static_cast<int64_t>(range) + page;
    int64_t len = total > 0 ? std::max<int64_t>(MIN_THUMB, track * page / total) : track;
    // A track shorter than MIN_THUMB is filled completely, so the thumb never reaches into the
    // arrow buttons.
    len = std::min(len, track);
    *length = static_cast<int>(len);
    *start = a + static_cast<int>(range > 0 ? (track - len) * position / range : 0);
}

void DrawArrow(DcHandle dc, int l, int t, int size, int direction, bool enabled) {
    // direction: 0 up, 1 down, 2 left, 3 right. A small filled triangle.
    FillColor(dc, l, t, l + size, t + size, COLOR_FACE);
    DrawRaised(dc, l, t, l + size, t + size);
    Color c = enabled ? COLOR_DARK : COLOR_SHADOW;
    int cx = l + size / 2, cy = t + size / 2;
    // Four strips of 1, 3, 5 and 7 pixels, growing away from the tip. For down and right the loop
    // starts at the wide end.
    for (int i = 0; i < 4; ++i) {
        switch (direction) {
        case 0: FillColor(dc, cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i, c); break;
        case 1: FillColor(dc, cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i, c); break;
        case 2: FillColor(dc, cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1, c); break;
        default: FillColor(dc, cx - 1 + i, cy - 3 + i, cx + i, cy + 4 - i, c); break;
        }
    }
}

void Paint(WindowHandle w, ListState* s) {
    PaintInfo p;
    DcHandle dc = PaintBegin(w, &p);
    if (!dc) return;
    Layout l = LayoutOf(w, s);
    // A resize, a new font or a reset list can leave the positions too far on, and their handlers
    // do not correct it; here it is put right before drawing.
    Clamp(l, s);
    FillColor(dc, 0, 0, l.width, l.height, COLOR_WINDOW);
    DcSelectFont(dc, ControlFont(w));
    DcSetBackMode(dc, BACK_TRANSPARENT);
    const bool focused = WindowGetFocus() == w;
    const int count = static_cast<int>(s->items.size());
    for (int i = s->top; i < count; ++i) {
        int y = (i - s->top) * l.rowHeight;
        if (y >= l.listH) break;
        // Whole rows only, unless the box was asked to keep its height.
        if (y + l.rowHeight > l.listH && !(WindowGetStyle(w) & LBS_NO_INTEGRAL_HEIGHT)) break;
        const bool selected = i == s->selection;
        // A last row shown in part has its selection bar and focus frame cut at the item area, not
        // drawn into the horizontal bar.
        int bottom = std::min(y + l.rowHeight, l.listH);
        if (selected) FillColor(dc, 0, y, l.listW, bottom, COLOR_SELECTED);
        // The selected row keeps its light text even in a disabled box.
        DcSetTextColor(dc, selected ? COLOR_LIGHT : (WindowIsEnabled(w) ? COLOR_TEXT : COLOR_GRAY_TEXT));
        const std::string& t = s->items[static_cast<size_t>(i)];
        DcTextOut(dc, MARGIN - s->hscroll, y, t.c_str(), static_cast<int>(t.size()));
        if (selected && focused) DrawFocusRect(dc, 0, y, l.listW, bottom);
    }
    // The text may not run under the bars.
    if (l.vbar) {
        int x = l.listW;
        FillColor(dc, x, 0, l.width, l.listH, Rgb(224, 224, 224));
        // An arrow looks disabled when its end is reached; a click on it is then undone by Clamp.
        DrawArrow(dc, x, 0, BAR, 0, s->top > 0);
        DrawArrow(dc, x, l.listH - BAR, BAR, 1, s->top < MaxTop(l, s));
        int start = 0, length = 0;
        Thumb(BAR, l.listH - BAR, s->top, MaxTop(l, s), l.visibleRows, &start, &length);
        // Below 48 pixels the two arrows leave a track shorter than one button, and the thumb is
        // left out.
        if (length > 0 && l.listH > 3 * BAR) {
            FillColor(dc, x, start, l.width, start + length, COLOR_FACE);
            DrawRaised(dc, x, start, l.width, start + length);
        }
    }
    if (l.hbar) {
        int y = l.listH;
        FillColor(dc, 0, y, l.listW, l.height, Rgb(224, 224, 224));
        DrawArrow(dc, 0, y, BAR, 2, s->hscroll > 0);
        DrawArrow(dc, l.listW - BAR, y, BAR, 3, s->hscroll < MaxHScroll(l, s));
        int start = 0, length = 0;
        Thumb(BAR, l.listW - BAR, s->hscroll, MaxHScroll(l, s), l.listW, &start, &length);
        if (length > 0 && l.listW > 3 * BAR) {
            FillColor(dc, start, y, start + length, l.height, COLOR_FACE);
            DrawRaised(dc, start, y, start + length, l.height);
        }
    }
    // The square where the bars meet belongs to neither, and MouseDown ignores clicks there.
    if (l.vbar && l.hbar) FillColor(dc, l.listW, l.listH, l.width, l.height, COLOR_FACE);
    PaintEnd(w, &p);
}

// Only asks for a repaint. Telling the parent is left to UserSelect.
void Changed(WindowHandle w) { WindowInvalidate(w, nullptr, 1); }

// Shrinks the box so that no row is cut at the bottom (room kept for a horizontal bar).
void FitWholeRows(WindowHandle w) {
    if (WindowGetStyle(w) & LBS_NO_INTEGRAL_HEIGHT) return;
    WindowHandle parent = WindowGetParent(w);
    Rect outer, client;
    // Without a parent or either rectangle the height is left alone.
    if (!parent || !WindowGetRect(w, &outer) || !WindowGetClientRect(w, &client)) return;
    const int row = RowHeight(w);
    // Room is kept whenever the style allows the bar, shown or not, so the height does not depend
    // on the extent.
    const int bar = (WindowGetStyle(w) & STYLE_HSCROLL) ? BAR : 0;
    const int rows = (client.bottom - bar) / row;
    if (rows < 1) return;
    // Takes off just the remainder, which leaves the border alone. A client of 100 with rows of 16
    // and no bar holds 6 rows, so the outer height shrinks by 4. With the bar's 16 kept, 5 rows
    // fit and the remainder is again 4.
    const int height = (outer.bottom - outer.top) - (client.bottom - bar - rows * row);
    // Already whole, so there is nothing to move. A second call after a fit ends here.
    if (height == outer.bottom - outer.top) return;
    Point topLeft{outer.left, outer.top};
    // The window rectangle is in screen coordinates, but a child is moved in those of its parent.
    WindowScreenToClient(parent, &topLeft);
    WindowMove(w, topLeft.x, topLeft.y, outer.right - outer.left, height);
}

// A selection made by the user: scrolled into view and told to the parent.
void UserSelect(WindowHandle w, ListState* s, int index, bool always) {
    if (index < 0 || index >= static_cast<int>(s->items.size())) return;
    const bool changed = index != s->selection;
    s->selection = index;
    ScrollInto(w, s, index);
    Changed(w);
    // A click passes always, so clicking the selected row again is reported; keys report only a
    // real change. Without LBS_NOTIFY the parent hears of neither.
    if ((changed || always) && (WindowGetStyle(w) & LBS_NOTIFY)) ControlNotify(w, LIST_SELECTION_CHANGED);
}

// Only checks and stores nothing: the text must not be null, the list not full and the length in
// bytes within the limit. The LIST_ADD_STRING handler does the insertion.
int Add(ListState* s, const char* text) {
    if (!text || s->items.size() >= static_cast<size_t>(LIST_MAX_ENTRIES) ||
        std::strlen(text) > static_cast<size_t>(LIST_MAX_TEXT))
        return LIST_ERROR_SPACE;
    return 0;
}

void MouseDown(WindowHandle w, ListState* s, int x, int y) {
    Layout l = LayoutOf(w, s);
    // The bars lie inside the client area, so they must be tested before the rows.
    if (l.vbar && x >= l.listW && y < l.listH) {
        int start = 0, length = 0;
        // Same arguments as in Paint, so the thumb that is hit is the thumb that was drawn.
        Thumb(BAR, l.listH - BAR, s->top, MaxTop(l, s), l.visibleRows, &start, &length);
        if (y < BAR)
            s->top -= 1;
        else if (y >= l.listH - BAR)
            s->top += 1;
        else if (y < start)
            s->top -= l.visibleRows;
        else if (y >= start + length)
            s->top += l.visibleRows;
        else {
            s->drag = Drag::VTHUMB;
            s->dragOffset = y - start;
            // With the mouse captured, the drag goes on when the pointer leaves the narrow bar,
            // and the release arrives here too.
            WindowCaptureMouse(w);
        }
        Clamp(l, s);
        Changed(w);
        return;
    }
    if (l.hbar && y >= l.listH && x < l.listW) {
        int start = 0, length = 0;
        // As for the vertical bar, but in pixels: a page is the width of the item area.
        Thumb(BAR, l.listW - BAR, s->hscroll, MaxHScroll(l, s), l.listW, &start, &length);
        if (x < BAR)
            s->hscroll -= HSCROLL_STEP;
        else if (x >= l.listW - BAR)
            s->hscroll += HSCROLL_STEP;
        else if (x < start)
            s->hscroll -= l.listW;
        else if (x >= start + length)
            s->hscroll += l.listW;
        else {
            s->drag = Drag::HTHUMB;
            s->dragOffset = x - start;
            WindowCaptureMouse(w);
        }
        Clamp(l, s);
        Changed(w);
        return;
    }
    if (x >= l.listW || y >= l.listH) return;
    // Counts from the first visible row: with top 3 and rows of 16, y 45 is row 3 + 2 = 5. A click
    // below the last item leaves the selection as it is.
    int index = s->top + y / l.rowHeight;
    if (index < static_cast<int>(s->items.size())) UserSelect(w, s, index, true);
}

void MouseMove(WindowHandle w, ListState* s, int x, int y) {
    if (s->drag == Drag::NONE) return;
    Layout l = LayoutOf(w, s);
    int start = 0, length = 0;
    if (s->drag == Drag::VTHUMB) {
        Thumb(BAR, l.listH - BAR, s->top, MaxTop(l, s), l.visibleRows, &start, &length);
        // The way the thumb can travel, used to turn Thumb's sum round. In a track of 100 with a
        // thumb of 25 it is 75, so a thumb 30 pixels along with a highest top of 15 gives 30 * 15
        // / 75 = 6. Zero means the thumb fills the track, and the division is skipped.
        int room = (l.listH - 2 * BAR) - length;
        if (room > 0) s->top = MulDiv(y - s->dragOffset - BAR, MaxTop(l, s), room);
    } else {
        Thumb(BAR, l.listW - BAR, s->hscroll, MaxHScroll(l, s), l.listW, &start, &length);
        int room = (l.listW - 2 * BAR) - length;
        if (room > 0) s->hscroll = MulDiv(x - s->dragOffset - BAR, MaxHScroll(l, s), room);
    }
    Clamp(l, s);
    Changed(w);
}

// Returns false for keys the list leaves to the default handling.
bool KeyDown(WindowHandle w, ListState* s, unsigned key, int mods) {
    Layout l = LayoutOf(w, s);
    const int count = static_cast<int>(s->items.size());
    // Moves on a copy, which may run past either end until it is limited below. With nothing
    // selected, the first Up, Down or page key picks row 0.
    int sel = s->selection;
    switch (key) {
    case KEY_UP: sel = sel < 0 ? 0 : sel - 1; break;
    case KEY_DOWN: sel = sel < 0 ? 0 : sel + 1; break;
    // One row less than a page, so that a row of the old view stays in sight: with 5 visible rows
    // the selection moves by 4.
    case KEY_PAGE_UP: sel = sel < 0 ? 0 : sel - (l.visibleRows - 1); break;
    case KEY_PAGE_DOWN: sel = sel < 0 ? 0 : sel + (l.visibleRows - 1); break;
    case KEY_HOME: sel = 0; break;
    case KEY_END: sel = count - 1; break;
    case KEY_LEFT:
    case KEY_RIGHT:
        // Scrolls sideways without touching the selection, so it returns before the common part.
        s->hscroll += key == KEY_LEFT ? -HSCROLL_STEP : HSCROLL_STEP;
        Clamp(l, s);
        Changed(w);
        return true;
    default:
        return DialogHandleKey(w, key, mods) != 0;
    }
    // The key is used up although there is nothing to select.
    if (count == 0) return true;
    sel = std::max(0, std::min(sel, count - 1));
    UserSelect(w, s, sel, false);
    return true;
}

intptr_t ListProc(WindowHandle w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    ListState* s = nullptr;
    intptr_t result = 0;
    if (ControlCommonMessage(w, message, wparam, lparam, &s, &result)) {
        // A new font changes the row height, so the box is fitted again even though the shared
        // code has already handled the message.
        if (message == CONTROL_SET_FONT && s) FitWholeRows(w);
        return result;
    }
    if (message == MSG_CREATE) return 0;
    switch (message) {
    case MSG_PAINT:
        if (!s->fitted) {
            // The first paint comes after creation has finished: the size is final then.
            s->fitted = true;
            FitWholeRows(w);
        }
        Paint(w, s);
        return 0;
    case MSG_SIZE:
    case MSG_ENABLE:
    case MSG_FOCUS_GAINED:
    case MSG_FOCUS_LOST:
        Changed(w);
        return 0;
    case MSG_MOUSE_DOWN:
        WindowSetFocus(w);
        MouseDown(w, s, ParamX(lparam), ParamY(lparam));
        return 0;
    case MSG_MOUSE_MOVE:
        MouseMove(w, s, ParamX(lparam), ParamY(lparam));
        return 0;
    case MSG_MOUSE_UP:
        if (s->drag != Drag::NONE) {
            s->drag = Drag::NONE;
            // Another window may have taken the capture during the drag, and it must not lose it
            // here.
            if (WindowGetCapture() == w) WindowReleaseCapture();
        }
        return 0;
    case MSG_MOUSE_WHEEL: {
        Layout l = LayoutOf(w, s);
        // The wheel steps are signed, hence the cast through intptr_t. One step of 1 lowers top by
        // 3 and so scrolls up; -1 scrolls down.
        s->top -= static_cast<int>(static_cast<intptr_t>(wparam)) * WHEEL_ROWS;
        Clamp(l, s);
        Changed(w);
        return 0;
    }
    case MSG_KEY_DOWN:
        if (!KeyDown(w, s, static_cast<unsigned>(wparam), static_cast<int>(lparam)))
            return WindowDefaultProc(w, message, wparam, lparam);  // Alt+F4 and the like
        return 0;
    case MSG_CHAR: {
        // A letter jumps to the next entry that starts with it.
        unsigned c = static_cast<unsigned>(wparam);
        // Leaves only visible ASCII characters; a space does not search.
        if (c < 33 || c > 126) return 0;
        const int count = static_cast<int>(s->items.size());
        for (int k = 1; k <= count; ++k) {
            // Starts after the selection and ends with it: of 5 items with 3 selected, the order
            // is 4, 0, 1, 2, 3. Pressing the same letter again therefore walks through all
            // matches. With nothing selected the search starts at 0.
            int i = ((s->selection < 0 ? -1 : s->selection) + k) % count;
            const std::string& t = s->items[static_cast<size_t>(i)];
            if (!t.empty() && std::tolower(static_cast<unsigned char>(t[0])) == std::tolower(static_cast<int>(c))) {
                UserSelect(w, s, i, false);
                break;
            }
        }
        return 0;
    }
    case LIST_ADD_STRING: {
        const char* text = reinterpret_cast<const char*>(lparam);
        if (Add(s, text) != 0) return LIST_ERROR_SPACE;
        size_t at = s->items.size();
        if (WindowGetStyle(w) & LBS_SORT)
            at = static_cast<size_t>(std::upper_bound(s->items.begin(), s->items.end(), std::string(text),
                                                      [](const std::string& a, const std::string& b) {
                                                          return strcasecmp(a.c_str(), b.c_str()) < 0;
                                                      }) -
                                     s->items.begin());
        s->items.insert(s->items.begin() + static_cast<std::ptrdiff_t>(at), text);
        // The selection belongs to the entry, not the position: a new entry at or before it moves
        // its index up by one. With nothing selected the index is negative and stays so.
        if (s->selection >= static_cast<int>(at)) ++s->selection;
        Changed(w);
        return static_cast<intptr_t>(at);
    }
    case LIST_RESET:
        // The horizontal extent is kept, so a program that refills the list with shorter text has
        // to set it again itself.
        s->items.clear();
        s->selection = LIST_ERROR;
        s->top = 0;
        Changed(w);
        return 0;
    case LIST_GET_COUNT:
        return static_cast<intptr_t>(s->items.size());
    case LIST_GET_SELECTION:
        return s->selection;
    case LIST_SET_SELECTION: {
        int index = static_cast<int>(static_cast<intptr_t>(wparam));
        // An index out of range, such as -1, is the way to clear the selection. The LIST_ERROR
        // returned is then the expected answer.
        if (index < 0 || index >= static_cast<int>(s->items.size())) {
            s->selection = LIST_ERROR;
            Changed(w);
            return LIST_ERROR;
        }
        // A selection made by the program is scrolled into view but, unlike one by the user, not
        // told to the parent.
        s->selection = index;
        ScrollInto(w, s, index);
        Changed(w);
        return index;
    }
    case LIST_GET_TEXT_LENGTH:
    case LIST_GET_TEXT: {
        // A negative index turns into a huge unsigned one, so the single comparison below rejects
        // it as well.
        size_t index = static_cast<size_t>(wparam);
        if (index >= s->items.size()) return LIST_ERROR;
        const std::string& t = s->items[index];
        if (message == LIST_GET_TEXT) {
            char* out = reinterpret_cast<char*>(lparam);
            if (!out) return LIST_ERROR;
            // The terminator is copied too, so the buffer needs one byte more than
            // LIST_GET_TEXT_LENGTH reports.
            std::memcpy(out, t.c_str(), t.size() + 1);
        }
        return static_cast<intptr_t>(t.size());
    }
    case LIST_GET_TOP_INDEX:
        return s->top;
    case LIST_SET_TOP_INDEX:
        s->top = static_cast<int>(static_cast<intptr_t>(wparam));
        Clamp(LayoutOf(w, s), s);
        Changed(w);
        return 0;
    case LIST_GET_HORIZONTAL_EXTENT:
        return s->extent;
    case LIST_SET_HORIZONTAL_EXTENT:
        // Held to 2^24 pixels, so that scrolling steps cannot overflow.
        s->extent = static_cast<int>(std::clamp<intptr_t>(static_cast<intptr_t>(wparam), 0, 1 << 24));
        // A smaller extent may leave the list scrolled too far to the right, or remove the bar
        // altogether.
        Clamp(LayoutOf(w, s), s);
        Changed(w);
        return 0;
    case LIST_GET_HORIZONTAL_SCROLL:
        return s->hscroll;
    case LIST_GET_ITEM_HEIGHT:
        return RowHeight(w);
    default:
        return ControlDefaultProc(w, message, wparam, lparam);
    }
}

}  // namespace

int stdctl::ListBoxClassRegister() { return RegisterControlClass(CLASS_LIST_BOX, ListProc, SYSCOLOR_WINDOW); }

int ListBoxAddString(WindowHandle list, const char* text) {
    const char* name = WindowGetClassName(list);
    // The class is checked as well, so that a list message does not go to another kind of control.
    if (!WindowIsAlive(list) || !name || strcasecmp(name, CLASS_LIST_BOX) != 0) return LIST_ERROR;
    return static_cast<int>(MessageSend(list, LIST_ADD_STRING, 0, reinterpret_cast<intptr_t>(text)));
}
void ListBoxReset(WindowHandle list) { MessageSend(list, LIST_RESET, 0, 0); }
int ListBoxGetCount(WindowHandle list) { return static_cast<int>(MessageSend(list, LIST_GET_COUNT, 0, 0)); }
int ListBoxGetSelection(WindowHandle list) {
    // Row 0 is a valid answer, so a window that is gone has to be told apart with LIST_ERROR.
    if (!WindowIsAlive(list)) return LIST_ERROR;
    return static_cast<int>(MessageSend(list, LIST_GET_SELECTION, 0, 0));
}
int ListBoxSetSelection(WindowHandle list, int index) {
    if (!WindowIsAlive(list)) return LIST_ERROR;
    return static_cast<int>(MessageSend(list, LIST_SET_SELECTION, static_cast<uintptr_t>(index), 0));
}
// Returns the full length even when the copy is cut: "Hello" with n 4 stores "Hel" and returns 5.
// With a null out it only reports the length.
int ListBoxGetText(WindowHandle list, int index, char* out, int n) {
    if (!WindowIsAlive(list) || index < 0) return LIST_ERROR;
    int length = static_cast<int>(MessageSend(list, LIST_GET_TEXT_LENGTH, static_cast<uintptr_t>(index), 0));
    if (length < 0) return LIST_ERROR;
    // Fetched into a buffer of full size first, because LIST_GET_TEXT knows no limit and would run
    // past a short out.
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    MessageSend(list, LIST_GET_TEXT, static_cast<uintptr_t>(index), reinterpret_cast<intptr_t>(buffer.data()));
    if (out && n > 0) {
        size_t copy = std::min(static_cast<size_t>(length), static_cast<size_t>(n - 1));
        std::memcpy(out, buffer.data(), copy);
        out[copy] = '\0';
    }
    return length;
}
void ListBoxSetHorizontalExtent(WindowHandle list, int pixels) {
    // A negative width keeps its sign through the cast, and the handler raises it to 0.
    MessageSend(list, LIST_SET_HORIZONTAL_EXTENT, static_cast<uintptr_t>(pixels), 0);
}
int ListBoxGetHorizontalExtent(WindowHandle list) {
    return static_cast<int>(MessageSend(list, LIST_GET_HORIZONTAL_EXTENT, 0, 0));
}
int ListBoxGetTopIndex(WindowHandle list) { return static_cast<int>(MessageSend(list, LIST_GET_TOP_INDEX, 0, 0)); }
