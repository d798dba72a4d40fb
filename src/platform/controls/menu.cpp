// Menu bar and pop-up menus.
#include "platform/controls/menu.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/controls/controls_internal.h"
#include "platform/controls/dialog_internal.h"
#include "platform/controls/menu_internal.h"

using namespace stdctl;

namespace {

constexpr const char* POPUP_CLASS = "vora_menu_popup";
constexpr int LABEL_PAD = 6;      // pixels on each side of a bar label
constexpr int ROW_H = 20;         // pop-up entry height
constexpr int SEPARATOR_H = 8;
// CreatePopup adds this margin on both sides of the widest text.
constexpr int POPUP_TEXT_X = 20;

// Holds its own copy of the text and of nested entries, so a bar does not depend on the caller's
// MenuEntry table after creation.
struct Entry {
    std::string text;
    unsigned command = 0;
    std::vector<Entry> popup;
    bool hasPopup = false;
    bool separator = false;
};

}  // namespace

// Owns its entries and its font; the window is merely referred to and is null while the bar is
// unattached. labels runs parallel to entries, and one index is used for both, so a change to the
// entries or the font needs a new Layout.
struct MenuBar {
    std::vector<Entry> entries;
    Font* font = nullptr;
    WindowHandle window = nullptr;
    std::vector<BandLabel> labels;
    int highlighted = -1;
};

namespace {

// Bars from MenuBarCreate until MenuBarDelete, searched to get from a window to its bar. The list
// does not own them.
std::vector<MenuBar*> g_bars;

// State of the one pop-up that can be open at a time. It is global because PopupProc and the query
// functions have no other way to reach the bar. done ends the loop in TrackPopup; chosen and
// switchTo then tell why it ended, and with neither set the menu was cancelled.
struct Tracking {
    bool active = false;
    MenuBar* bar = nullptr;
    int entry = -1;           // bar entry whose pop-up is open
    WindowHandle popup = nullptr;
    int hover = -1;           // pop-up row
    bool done = false;
    bool chosen = false;
    unsigned command = 0;
    int switchTo = -1;        // another bar entry to open next
};
Tracking g_track;

// Follows the same '&' rules as DrawMnemonicText, so band labels and pop-up rows read alike.
// "&File" gives "File" with marked = 0.
std::string Plain(const std::string& text, int* marked) {
    std::string out;
    *marked = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
                continue;
            }
            if (i + 1 < text.size() && *marked < 0) *marked = static_cast<int>(out.size());
            continue;
        }
        out += text[i];
    }
    return out;
}

Entry Copy(const MenuEntry& e) {
    Entry out;
    out.text = e.text ? e.text : "";
    // A null text and the text "-" both mean a separator.
    out.separator = !e.text || out.text == "-";
    out.command = e.command;
    // A null table or a count of 0 makes a plain command entry, and the flag also keeps the loop
    // below from reading a null table. Nested tables are copied by recursion.
    out.hasPopup = e.popup && e.popupCount > 0;
    for (int i = 0; out.hasPopup && i < e.popupCount; ++i) out.popup.push_back(Copy(e.popup[i]));
    return out;
}

int TextWidth(Font* font, const std::string& text) {
    DcHandle dc = MemoryContextCreate(nullptr);
    // Without a context to measure in, the width is estimated at 8 pixels per byte, so "File"
    // counts as 32.
    if (!dc) return 8 * static_cast<int>(text.size());
    Font* old = DcSelectFont(dc, font);
    Point size{0, 0};
    DcGetTextExtent(dc, text.c_str(), static_cast<int>(text.size()), &size);
    DcSelectFont(dc, old);
    MemoryContextDelete(dc);
    return size.x;
}

// Places the labels side by side, relative to the band's left edge. Text widths of 24 and 30 give
// 0 to 36 and 36 to 78, each with 6 pixels of padding per side. The labels touch without
// overlapping, so a point within their span belongs to exactly one.
void Layout(MenuBar* bar) {
    bar->labels.clear();
    int x = 0;
    for (const Entry& e : bar->entries) {
        BandLabel l;
        l.plain = Plain(e.text, &l.marked);
        l.left = x;
        l.right = x + TextWidth(bar->font, l.plain) + 2 * LABEL_PAD;
        x = l.right;
        bar->labels.push_back(l);
    }
}

void PaintBand(MenuBar* bar) {
    if (bar && WindowIsAlive(bar->window)) MenuBandPaint(bar->window, bar->font, bar->labels, bar->highlighted);
}

MenuBar* BarOfWindow(WindowHandle window) {
    // The predicate returns false for each bar, so none is removed; the pass serves to detach bars
    // whose window has died. The bars themselves stay until MenuBarDelete.
    g_bars.erase(std::remove_if(g_bars.begin(), g_bars.end(),
                                [](MenuBar* b) {
                                    if (b->window && !WindowIsAlive(b->window)) b->window = nullptr;
                                    return false;
                                }),
                 g_bars.end());
    // Unattached bars have a null window, so a null argument would otherwise match one of them.
    if (!window) return nullptr;
    for (MenuBar* b : g_bars)
        if (b->window == window) return b;
    return nullptr;
}

unsigned Mnemonic(const std::string& text) { return MnemonicOf(text.c_str()); }

// ---- Pop-up window ------------------------------------------------------------------------
int RowTop(const std::vector<Entry>& rows, int index) {
    // The first row starts below the 2-pixel edge that DrawRaised paints. For a command, a
    // separator and a command, index 2 gives 2 + 20 + 8 = 30. An index equal to the row count is
    // allowed and gives the bottom of the last row, here 50.
    int y = 2;
    for (int i = 0; i < index; ++i) y += rows[static_cast<size_t>(i)].separator ? SEPARATOR_H : ROW_H;
    return y;
}

// The reverse of RowTop, and the two must change together. With the same three rows, y = 30 is row
// 2, while 22 to 29 is the separator and gives -1, so a separator can be neither highlighted nor
// chosen with the mouse.
int RowAt(const std::vector<Entry>& rows, int y) {
    int top = 2;
    for (size_t i = 0; i < rows.size(); ++i) {
        int h = rows[i].separator ? SEPARATOR_H : ROW_H;
        if (y >= top && y < top + h) return rows[i].separator ? -1 : static_cast<int>(i);
        top += h;
    }
    return -1;
}

// The pointer leads into the bar's own entries, so it holds only while the bar exists and its
// entries stay unchanged.
const std::vector<Entry>* OpenRows() {
    if (!g_track.active || !g_track.bar || g_track.entry < 0) return nullptr;
    return &g_track.bar->entries[static_cast<size_t>(g_track.entry)].popup;
}

intptr_t PopupProc(WindowHandle w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    // Painting is all this window does itself; mouse and keys are taken by TrackInput before they
    // are dispatched.
    if (message != MSG_PAINT) return WindowDefaultProc(w, message, wparam, lparam);
    PaintInfo p;
    DcHandle dc = PaintBegin(w, &p);
    if (!dc) return 0;
    Rect rc;
    WindowGetClientRect(w, &rc);
    FillColor(dc, 0, 0, rc.right, rc.bottom, COLOR_FACE);
    DrawRaised(dc, 0, 0, rc.right, rc.bottom);
    // Outside tracking there are no rows, and just the empty raised face is drawn.
    if (const std::vector<Entry>* rows = OpenRows()) {
        DcSelectFont(dc, g_track.bar->font);
        int textH = TextHeight(dc);
        for (size_t i = 0; i < rows->size(); ++i) {
            int top = RowTop(*rows, static_cast<int>(i));
            const Entry& e = (*rows)[i];
            if (e.separator) {
                // A dark line with a light one beneath it makes the separator look like a groove.
                FillColor(dc, 3, top + 3, rc.right - 3, top + 4, COLOR_SHADOW);
                FillColor(dc, 3, top + 4, rc.right - 3, top + 5, COLOR_LIGHT);
                continue;
            }
            const bool hot = static_cast<int>(i) == g_track.hover;
            if (hot) FillColor(dc, 3, top, rc.right - 3, top + ROW_H, COLOR_SELECTED);
            DrawMnemonicText(dc, POPUP_TEXT_X, top + (ROW_H - textH) / 2, e.text.c_str(), hot ? COLOR_LIGHT : COLOR_TEXT);
        }
    }
    PaintEnd(w, &p);
    return 0;
}

WindowHandle CreatePopup(MenuBar* bar, int entry) {
    const std::vector<Entry>& rows = bar->entries[static_cast<size_t>(entry)].popup;
    int width = 0;
    for (const Entry& e : rows) {
        int marked = 0;
        // Measured without the marks, since a '&' is not drawn and would widen the pop-up.
        width = std::max(width, TextWidth(bar->font, Plain(e.text, &marked)));
    }
    width += 2 * POPUP_TEXT_X;
    int height = RowTop(rows, static_cast<int>(rows.size())) + 2;
    Rect band{};
    MenuBandScreenRect(bar->window, &band);
    const BandLabel& l = bar->labels[static_cast<size_t>(entry)];
    int x = band.left + l.left, y = band.bottom;
    int sw = 0, sh = 0;
    if (ScreenGetSize(&sw, &sh) && sw > 0) {
        // Keeps the pop-up on the screen. On one 800 wide, a pop-up 150 wide that would start at
        // 700 moves to 650; one wider than the screen starts at 0. If it would run past the
        // bottom, it opens above the band instead.
        x = std::max(0, std::min(x, sw - width));
        if (y + height > sh) y = std::max(0, band.top - height);
    }
    WindowHandle w = WindowCreate(0, POPUP_CLASS, "", STYLE_POPUP, x, y, width, height, bar->window, 0, nullptr, nullptr);
    if (!w) return nullptr;
    // A pop-up of ordinary rank could end up beneath a topmost window, so it takes over that rank.
    // Neither this call nor the show below activates it, which leaves the bar's window active.
    if (WindowIsTopMost(bar->window))
        WindowSetPosition(w, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE | POSITION_NO_ACTIVATE);
    WindowShow(w, SHOW_NO_ACTIVATE);
    return w;
}

void Choose(const std::vector<Entry>& rows, int index) {
    // Index -1, meaning no row, and separators are ignored, and the menu stays open.
    if (index < 0 || index >= static_cast<int>(rows.size()) || rows[static_cast<size_t>(index)].separator) return;
    g_track.chosen = true;
    g_track.command = rows[static_cast<size_t>(index)].command;
    g_track.done = true;
}

void Hover(int index) {
    // Mouse moves arrive in quick succession; repainting only when the row changes avoids needless
    // redraws.
    if (index == g_track.hover) return;
    g_track.hover = index;
    WindowInvalidate(g_track.popup, nullptr, 1);
}

int LabelAtScreen(MenuBar* bar, int x, int y) {
    Rect band{};
    if (!MenuBandScreenRect(bar->window, &band)) return -1;
    if (y < band.top || y >= band.bottom) return -1;
    for (size_t i = 0; i < bar->labels.size(); ++i)
        if (x >= band.left + bar->labels[i].left && x < band.left + bar->labels[i].right) return static_cast<int>(i);
    return -1;
}

// Input while a pop-up is open. Returns true when the message was taken.
bool TrackInput(const Message& m) {
    // Needs an open pop-up, as OpenRows is dereferenced unchecked. TrackPopup guarantees this by
    // calling here only from its loop.
    const std::vector<Entry>& rows = *OpenRows();
    MenuBar* bar = g_track.bar;
    const int count = static_cast<int>(rows.size());
    switch (m.message) {
    case MSG_MOUSE_MOVE:
    case MSG_MOUSE_DOWN:
    case MSG_MOUSE_UP:
    case MSG_RIGHT_DOWN:
    case MSG_RIGHT_UP: {
        // Captured: coordinates are the pop-up's client coordinates.
        Point screen{ParamX(m.lparam), ParamY(m.lparam)};
        // Going through screen coordinates lets one point be tested against both the pop-up and
        // the bar, whose origins differ.
        WindowClientToScreen(m.window, &screen);
        Rect r;
        WindowGetRect(g_track.popup, &r);
        const bool inside = screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
        Point local = screen;
        WindowScreenToClient(g_track.popup, &local);
        if (inside) {
            int row = RowAt(rows, local.y);
            Hover(row);
            // Only a left release inside the pop-up chooses. A release outside is ignored, because
            // the release of the very press that opened the menu arrives over the bar and would
            // otherwise close it at once.
            if (m.message == MSG_MOUSE_UP) Choose(rows, row);
        } else {
            if (m.message == MSG_MOUSE_MOVE) {
                int label = LabelAtScreen(bar, screen.x, screen.y);
                // Sliding along the bar opens other pop-ups but passes over plain commands, which
                // would run if they were switched to.
                if (label >= 0 && label != g_track.entry && bar->entries[static_cast<size_t>(label)].hasPopup) {
                    g_track.switchTo = label;
                    g_track.done = true;
                }
            }
            if (m.message == MSG_MOUSE_DOWN || m.message == MSG_RIGHT_DOWN) {
                int label = LabelAtScreen(bar, screen.x, screen.y);
                // Here a plain command may be the target as well: MenuBarOpen then sends it. A
                // press on the label already open leaves switchTo at -1, so the menu just closes.
                if (label >= 0 && label != g_track.entry) g_track.switchTo = label;
                g_track.done = true;
            }
        }
        return true;
    }
    case MSG_KEY_DOWN: {
        const unsigned key = static_cast<unsigned>(m.wparam);
        if (key == KEY_ESCAPE) {
            g_track.done = true;
        } else if (key == KEY_DOWN || key == KEY_UP) {
            int i = g_track.hover;
            // Wraps at both ends: among 3 rows, Down from row 2 gives (2 + 1 + 3) % 3 = 0 and Up
            // from row 0 gives 2. The step limit ends the search when the rows are all separators.
            for (int step = 0; step < count; ++step) {
                i = key == KEY_DOWN ? (i + 1 + count) % count : (i - 1 + count) % count;
                if (i >= 0 && !rows[static_cast<size_t>(i)].separator) break;
            }
            Hover(i);
        } else if (key == KEY_RETURN) {
            Choose(rows, g_track.hover);
        } else if (key == KEY_LEFT || key == KEY_RIGHT) {
            // To the next pop-up along the bar; plain command entries are passed over.
            int n = static_cast<int>(bar->entries.size());
            int next = g_track.entry;
            for (int step = 0; step < n; ++step) {
                // Adding n - 1 steps left without going negative: of 4 entries, 0 leads to 3. If
                // no other entry has a pop-up, n steps come back to the open one and nothing
                // changes.
                next = (next + (key == KEY_RIGHT ? 1 : n - 1)) % n;
                if (bar->entries[static_cast<size_t>(next)].hasPopup) break;
            }
            if (next != g_track.entry) {
                g_track.switchTo = next;
                g_track.done = true;
            }
        } else if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
            // The first row that marks the key wins. Mnemonic returns upper case, matching the key
            // codes, and 0 for an unmarked text, which no key in this range equals.
            for (int i = 0; i < count; ++i)
                if (!rows[static_cast<size_t>(i)].separator && Mnemonic(rows[static_cast<size_t>(i)].text) == key) {
                    Choose(rows, i);
                    break;
                }
        }
        return true;
    }
    case MSG_KEY_UP:
    case MSG_CHAR:
    case MSG_NC_MOUSE_DOWN:
        // Swallowed so that the window below does not act on the rest of a keystroke, or on a
        // press in its frame, while the menu is open.
        return true;
    default:
        return false;
    }
}

// One pop-up, tracked until chosen or cancelled. Returns the bar entry to open next, or -1.
int TrackPopup(MenuBar* bar, int entry) {
    // The bar and entry are set before the window is created because PopupProc finds its rows
    // through g_track when it paints.
    g_track = Tracking{};
    g_track.active = true;
    g_track.bar = bar;
    g_track.entry = entry;
    bar->highlighted = entry;
    PaintBand(bar);
    g_track.popup = CreatePopup(bar, entry);
    if (!g_track.popup) {
        // If active stayed set, MenuBarOpen would refuse every later menu.
        g_track.active = false;
        bar->highlighted = -1;
        PaintBand(bar);
        return -1;
    }
    // Capture brings in mouse input from outside the pop-up too, which is how a press elsewhere
    // closes it and a move over the bar switches it.
    WindowCaptureMouse(g_track.popup);
    // A copy of the handle, because BarOfWindow clears bar->window once the window has died, and
    // the checks below still need to ask about it.
    WindowHandle window = bar->window;
    Message m{};
    while (!g_track.done && WindowIsAlive(window) && WindowIsAlive(g_track.popup)) {
        m.message = MSG_NULL;
        if (!MessagePeek(&m)) {
            // The idle hook runs before MessageGet, since it may inject the very input to be
            // fetched next.
            ModalIdle(g_track.popup);
            if (g_track.done) break;
            if (!MessageGet(&m)) {
                MessagePostQuit(static_cast<int>(m.wparam));
                break;
            }
        } else if (m.message == MSG_QUIT) {
            // The quit message has been taken from the queue here, so it is posted again for the
            // outer loop to end as well.
            MessagePostQuit(static_cast<int>(m.wparam));
            break;
        }
        if (TrackInput(m)) continue;
        MessageTranslate(&m);
        MessageDispatch(&m);
    }
    // Released only if the pop-up still holds it; by now another window may have taken the
    // capture.
    if (WindowGetCapture() == g_track.popup) WindowReleaseCapture();
    if (WindowIsAlive(g_track.popup)) WindowDestroy(g_track.popup);
    // The outcome is copied and g_track cleared before the command is sent, because its handler
    // may open a menu again and MenuBarOpen refuses while tracking is active.
    Tracking result = g_track;
    g_track = Tracking{};
    if (WindowIsAlive(window)) {
        bar->highlighted = -1;
        PaintBand(bar);
        // Cut to 16 bits because the high half of wparam is the notification code: command 0x12345
        // is sent as 0x2345 with code 0. The zero lparam shows that no control sent it.
        if (result.chosen) MessageSend(window, MSG_COMMAND, result.command & 0xFFFFu, 0);
    }
    // After a choice the result is -1, so MenuBarOpen ends its loop without touching the bar
    // again, even if the command's handler deleted it.
    return result.chosen ? -1 : result.switchTo;
}

}  // namespace

int stdctl::MenuClassRegister() {
    WindowClassInfo info{};
    info.procedure = PopupProc;
    info.background = SystemColorBrush(SYSCOLOR_BUTTON_FACE);
    info.name = POPUP_CLASS;
    return WindowClassRegister(&info) != 0;
}

MenuBar* MenuBarCreate(const MenuEntry* entries, int count) {
    if (!entries || count <= 0) return nullptr;
    auto* bar = new MenuBar;
    for (int i = 0; i < count; ++i) bar->entries.push_back(Copy(entries[i]));
    // The font must exist before Layout, which measures the labels in it. The bar owns it until
    // MenuBarDelete.
    bar->font = DialogFontCreate(8);
    Layout(bar);
    g_bars.push_back(bar);
    return bar;
}

// Must not be called while one of this bar's pop-ups is open, as g_track.bar still points to it
// then. The window's band is not repainted.
void MenuBarDelete(MenuBar* bar) {
    if (!bar) return;
    g_bars.erase(std::remove(g_bars.begin(), g_bars.end(), bar), g_bars.end());
    FontDelete(bar->font);
    delete bar;
}

int MenuBarAttach(WindowHandle window, MenuBar* bar) {
    Rect band;
    if (!MenuBandScreenRect(window, &band)) return 0;
    // A window has one bar at a time, so the earlier one is detached first. With a null bar, that
    // detaching is the whole effect.
    if (MenuBar* old = BarOfWindow(window)) old->window = nullptr;
    if (!bar) return 1;
    bar->window = window;
    bar->highlighted = -1;
    PaintBand(bar);
    return 1;
}

int MenuBarOpen(WindowHandle window, int entryIndex) {
    MenuBar* bar = BarOfWindow(WindowGetRoot(window));
    // A window disabled by a modal dialog opens no menu, and a second menu cannot start inside a
    // running one.
    if (!bar || g_track.active || !WindowIsEnabled(bar->window)) return 0;
    int entry = entryIndex;
    // Each round handles one bar entry. TrackPopup returns the neighbour to open next, or -1 to
    // stop: opening 0, pressing Right and choosing a row runs entry 0, then 1, then ends.
    while (entry >= 0 && entry < static_cast<int>(bar->entries.size())) {
        const Entry& e = bar->entries[static_cast<size_t>(entry)];
        if (!e.hasPopup) {
            MessageSend(bar->window, MSG_COMMAND, e.command & 0xFFFFu, 0);
            return 1;
        }
        entry = TrackPopup(bar, entry);
        if (!WindowIsAlive(window)) break;
    }
    return 1;
}

int MenuBarEntryRect(WindowHandle window, int entryIndex, Rect* rect) {
    MenuBar* bar = BarOfWindow(WindowGetRoot(window));
    Rect band;
    if (!bar || !rect || entryIndex < 0 || entryIndex >= static_cast<int>(bar->labels.size()) ||
        !MenuBandScreenRect(bar->window, &band))
        return 0;
    // Labels are relative to the band, so adding its left edge gives screen coordinates.
    const BandLabel& l = bar->labels[static_cast<size_t>(entryIndex)];
    *rect = {band.left + l.left, band.top, band.left + l.right, band.bottom};
    return 1;
}

WindowHandle MenuOpenPopup() { return g_track.active ? g_track.popup : nullptr; }

int MenuPopupEntryRect(int entryIndex, Rect* rect) {
    // Null rows mean no pop-up is open, which makes the call return 0.
    const std::vector<Entry>* rows = OpenRows();
    if (!rows || !rect || entryIndex < 0 || entryIndex >= static_cast<int>(rows->size())) return 0;
    Rect r;
    WindowGetRect(g_track.popup, &r);
    int top = RowTop(*rows, entryIndex);
    int h = (*rows)[static_cast<size_t>(entryIndex)].separator ? SEPARATOR_H : ROW_H;
    *rect = {r.left, r.top + top, r.right, r.top + top + h};
    return 1;
}

// For the program's loop: a result of 1 means the message has been dealt with and must not be
// dispatched again.
int MenuTranslate(const Message* m) {
    if (!m || !m->window) return 0;
    WindowHandle root = WindowGetRoot(m->window);
    MenuBar* bar = BarOfWindow(root);
    if (!bar) return 0;
    if (m->message == MSG_PAINT && m->window == root) {
        // The layer redraws the band plain when the window is sized; draw it again after.
        MessageDispatch(m);
        PaintBand(bar);
        return 1;
    }
    // Comes after the paint case on purpose, so the labels are still redrawn while a modal dialog
    // keeps the window disabled.
    if (!WindowIsEnabled(root)) return 0;
    if (m->message == MSG_NC_MOUSE_DOWN && m->window == root) {
        // The coordinates of this message are used as screen coordinates directly, unlike the
        // client ones TrackInput has to convert.
        int label = LabelAtScreen(bar, ParamX(m->lparam), ParamY(m->lparam));
        if (label >= 0) MenuBarOpen(root, label);
        return 1;
    }
    // For key messages lparam carries the modifier bits. Ctrl+Alt combinations are left to the
    // rest of the loop.
    if (m->message == MSG_KEY_DOWN && (m->lparam & KEYMOD_ALT) && !(m->lparam & KEYMOD_CONTROL)) {
        const unsigned key = static_cast<unsigned>(m->wparam);
        for (size_t i = 0; i < bar->entries.size(); ++i) {
            if (Mnemonic(bar->entries[i].text) == key) {
                MenuBarOpen(root, static_cast<int>(i));
                return 1;
            }
        }
    }
    return 0;
}
