// Dialog windows: creation from templates, the modal loop and keyboard handling.
#include "platform/controls/dialog.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/controls/controls_internal.h"
#include "platform/controls/dialog_internal.h"

using namespace stdctl;

namespace {

constexpr const char* DIALOG_CLASS = "vora_dialog";
constexpr int DIALOG_EXTRA_BYTES = static_cast<int>(sizeof(void*));

// State of one dialog, allocated by DialogCreateBare and attached to the window in MSG_CREATE.
// MSG_DESTROY frees it, unless a modal loop is still reading it; then the loop does.
struct DialogRecord {
    DialogProcedure procedure = nullptr;
    Font* font = nullptr;  // owned
    // Pixels for 4 horizontal and 8 vertical dialog units.
    Point base{8, 16};
    bool modal = false;
    // Set by DialogEnd while the window still exists, whereas destroyed means the window itself is
    // going.
    bool ended = false;
    bool looping = false;    // a modal loop holds the record
    bool destroyed = false;
    // Stays -1 until DialogEnd is called, so a modal loop stopped by a quit message returns -1.
    intptr_t result = -1;
    intptr_t initParam = 0;
};

ModalIdleHook g_idleHook = nullptr;
void* g_idleData = nullptr;

// Null for other windows, and also for a dialog whose MSG_DESTROY has already detached the record,
// so callers must test it.
DialogRecord* RecordOf(WindowHandle w) {
    if (!DialogIsDialog(w)) return nullptr;
    return static_cast<DialogRecord*>(WindowGetPointer(w, 0));
}

// Children that are standard controls, in creation order.
std::vector<WindowHandle> Items(WindowHandle dialog) {
    // The first call only asks for the count, the second fills the array.
    int n = WindowGetChildren(dialog, nullptr, 0);
    std::vector<WindowHandle> all(static_cast<size_t>(std::max(n, 0)));
    WindowGetChildren(dialog, all.data(), n);
    std::vector<WindowHandle> out;
    for (WindowHandle c : all)
        if (ControlGetBase(c)) out.push_back(c);
    // Sorting by creation number makes Tab order and the search for the default button independent
    // of the order the layer lists children in. The comparison may dereference because the filter
    // above dropped children without a record.
    std::sort(out.begin(), out.end(), [](WindowHandle a, WindowHandle b) {
        return ControlGetBase(a)->sequence < ControlGetBase(b)->sequence;
    });
    return out;
}

bool Focusable(WindowHandle c) {
    return ControlTakesFocus(c) && WindowIsVisible(c) && WindowIsEnabled(c);
}

WindowHandle FirstFocusable(WindowHandle dialog) {
    for (WindowHandle c : Items(dialog))
        if (Focusable(c)) return c;
    return nullptr;
}

// Means something only for buttons: the low style bits overlap between classes, LBS_NOTIFY having
// the same value as BS_DEFAULT_PUSH_BUTTON. Test IsButton first.
uint32_t ButtonType(WindowHandle c) { return WindowGetStyle(c) & BS_TYPE_MASK; }
bool IsButton(WindowHandle c) {
    const char* name = WindowGetClassName(c);
    return name && strcasecmp(name, CLASS_BUTTON) == 0;
}
bool IsPushButton(WindowHandle c) {
    return IsButton(c) && (ButtonType(c) == BS_PUSH_BUTTON || ButtonType(c) == BS_DEFAULT_PUSH_BUTTON);
}

// The cell to ask the layer for: 8 points gives a 13-pixel line and 6-pixel characters,
// the base units the templates were laid out with.
int Cell(int points) {
    // Zero or negative sizes count as 8 points. With rounding to nearest, 8 points become 11
    // pixels at 96 per inch, and the 109 percent step makes that 12.
    int em = MulDiv(points > 0 ? points : 8, 96, 72);
    return MulDiv(em, 109, 100);
}

Point MeasureBase(Font* font) {
    // A memory context allows measuring before any window exists; without one the default of 8 by
    // 16 is returned.
    DcHandle dc = MemoryContextCreate(nullptr);
    Point base{8, 16};
    if (!dc) return base;
    Font* old = DcSelectFont(dc, font);
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    Point size{0, 0};
    DcGetTextExtent(dc, LETTERS, 52, &size);
    TextMetrics tm{};
    DcGetTextMetrics(dc, &tm);
    // Half the width of a letter pair, rounded up at a half: 312 pixels for the 52 letters give 12
    // and then 6, while 338 give 13 and then 7. The lower limit of 1 keeps a dialog from
    // collapsing to nothing.
    base.x = std::max(1, (size.x / 26 + 1) / 2);
    base.y = std::max(1, static_cast<int>(tm.height));
    // The old font goes back first, so the measured one is no longer selected anywhere when a
    // caller such as DialogBaseUnits deletes it.
    DcSelectFont(dc, old);
    MemoryContextDelete(dc);
    return base;
}

void Centre(WindowHandle dialog, WindowHandle owner) {
    Rect r;
    WindowGetRect(dialog, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    int sw = 0, sh = 0;
    ScreenGetSize(&sw, &sh);
    Rect around{0, 0, sw, sh};
    // An owner that is hidden gives no useful place, so the dialog is then centred on the screen.
    if (owner && WindowIsVisible(WindowGetRoot(owner))) WindowGetRect(WindowGetRoot(owner), &around);
    int x = (around.left + around.right - w) / 2;
    int y = (around.top + around.bottom - h) / 2;
    if (sw > 0 && sh > 0) {
        // The order of the limits matters for a dialog larger than the screen: 700 wide on 640
        // gives at most -60, which the outer max lifts to 0, keeping the left edge in view.
        x = std::max(0, std::min(x, sw - w));
        y = std::max(0, std::min(y, sh - h));
    }
    WindowMove(dialog, x, y, w, h);
}

void RunIdleHook(WindowHandle modal) {
    if (g_idleHook) g_idleHook(modal, g_idleData);
}

intptr_t DialogProc(WindowHandle w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    DialogRecord* rec = static_cast<DialogRecord*>(WindowGetPointer(w, 0));
    if (message == MSG_CREATE) {
        const auto* info = reinterpret_cast<const CreateInfo*>(lparam);
        // The record travels as the last argument of WindowCreate in DialogCreateBare and arrives
        // here as createParam.
        rec = static_cast<DialogRecord*>(info->createParam);
        WindowSetPointer(w, 0, rec);
        return 0;
    }
    if (!rec) return WindowDefaultProc(w, message, wparam, lparam);
    if (message == MSG_DESTROY) {
        // The procedure hears of the destruction while the record is still attached, so calls such
        // as DialogGetResult still work from its handler.
        if (rec->procedure) rec->procedure(w, message, wparam, lparam);
        WindowSetPointer(w, 0, nullptr);
        FontDelete(rec->font);
        rec->font = nullptr;
        rec->destroyed = true;
        // A running modal loop reads ended and destroyed after the dispatch returns, so the record
        // must survive until DialogRunModalWindow deletes it.
        if (!rec->looping) delete rec;
        return 0;
    }
    if (rec->procedure) {
        // A nonzero return means handled and becomes the result of the message. The procedure may
        // have destroyed the dialog, so rec must not be used after this call.
        intptr_t handled = rec->procedure(w, message, wparam, lparam);
        if (handled) return handled;
    }
    switch (message) {
    case MSG_CLOSE:
        // Closing becomes the same command as Esc, which leaves it to the procedure whether the
        // dialog ends.
        MessagePost(w, MSG_COMMAND, DIALOG_CANCEL, 0);
        return 0;
    case MSG_KEY_DOWN:
        if (!DialogHandleKey(w, static_cast<unsigned>(wparam), static_cast<int>(lparam)))
            return WindowDefaultProc(w, message, wparam, lparam);  // Alt+F4 and the like
        return 0;
    case MSG_FOCUS_GAINED:
        // The dialog passes its focus on to its first control.
        if (WindowHandle first = FirstFocusable(w)) WindowSetFocus(first);
        return 0;
    default:
        return WindowDefaultProc(w, message, wparam, lparam);
    }
}

}  // namespace

bool stdctl::DialogIsDialog(WindowHandle window) {
    const char* name = WindowGetClassName(window);
    return WindowIsAlive(window) && name && strcasecmp(name, DIALOG_CLASS) == 0;
}

int stdctl::DialogClassRegister() {
    WindowClassInfo info{};
    info.procedure = DialogProc;
    info.windowExtraBytes = DIALOG_EXTRA_BYTES;
    info.background = SystemColorBrush(SYSCOLOR_BUTTON_FACE);
    info.name = DIALOG_CLASS;
    return WindowClassRegister(&info) != 0;
}

// One hook serves all modal windows; a null hook switches idle work off.
void ModalSetIdleHook(ModalIdleHook hook, void* userData) {
    g_idleData = userData;
    g_idleHook = hook;
}

void stdctl::ModalIdle(WindowHandle modal) { RunIdleHook(modal); }
bool stdctl::ModalHasIdleHook() { return g_idleHook != nullptr; }

Font* stdctl::DialogFontCreate(int points) { return FontCreate(Cell(points), FONT_NORMAL); }

// Takes ownership of the font from the moment of the call. The window comes back hidden and
// centred, without controls and without MSG_DIALOG_INIT having been sent.
WindowHandle stdctl::DialogCreateBare(const char* caption, uint32_t style, int clientWidth, int clientHeight,
                              WindowHandle owner, DialogProcedure procedure, Font* font,
                              intptr_t initParam) {
    auto* rec = new DialogRecord;
    rec->procedure = procedure;
    rec->font = font;
    rec->base = MeasureBase(font);
    rec->initParam = initParam;
    // Visibility is stripped so that nothing shows before the controls exist and the init message
    // has run; DialogStart shows the window. A dialog is always a popup, never a child.
    style = (style | STYLE_POPUP) & ~static_cast<uint32_t>(STYLE_VISIBLE | STYLE_CHILD);
    WindowHandle w = WindowCreate(0, DIALOG_CLASS, caption ? caption : "", style, 0, 0, 100, 100,
                                  owner ? WindowGetRoot(owner) : nullptr, 0, nullptr, rec);
    if (!w) {
        // A failure frees the font here too, so the caller must not delete it.
        FontDelete(font);
        delete rec;
        return nullptr;
    }
    // Outer size from the client size: the layer's frame and caption are fixed.
    Rect outer, client;
    WindowGetRect(w, &outer);
    WindowGetClientRect(w, &client);
    // The provisional 100 by 100 window reveals the frame size: a client width of 94 means 6 extra
    // pixels, so a requested client width of 200 makes the window 206 wide.
    int extraW = (outer.right - outer.left) - client.right;
    int extraH = (outer.bottom - outer.top) - client.bottom;
    WindowMove(w, 0, 0, clientWidth + extraW, clientHeight + extraH);
    Centre(w, owner);
    return w;
}

// Sends the init message and gives the focus; returns false when the dialog ended or died.
static bool DialogStart(WindowHandle w, bool show) {
    DialogRecord* rec = RecordOf(w);
    if (!rec) return false;
    WindowHandle first = FirstFocusable(w);
    intptr_t setFocus = 1;
    // A nonzero return asks for the focus to go to the first control; with zero the procedure has
    // placed it itself or wants it left alone.
    if (rec->procedure)
        setFocus = rec->procedure(w, MSG_DIALOG_INIT, reinterpret_cast<uintptr_t>(first), rec->initParam);
    // The alive test must come first: if the init handler destroyed a modeless dialog, its record
    // is already deleted and rec->ended cannot be read.
    if (!WindowIsAlive(w) || rec->ended) return false;
    if (show) {
        WindowShow(w, SHOW_NORMAL);
        if (!WindowIsAlive(w)) return false;
        if (setFocus && first && WindowIsAlive(first)) WindowSetFocus(first);
    }
    return true;
}

intptr_t stdctl::DialogRunModalWindow(WindowHandle w, WindowHandle owner) {
    DialogRecord* rec = RecordOf(w);
    if (!rec) return -1;
    rec->modal = true;
    // Set before DialogStart, because the init handler may already destroy the window, and the
    // record is still read below.
    rec->looping = true;
    WindowHandle ownerRoot = owner ? WindowGetRoot(owner) : nullptr;
    bool reenable = false;
    // Only an owner disabled by this call is enabled again later. With nested dialogs the owner
    // may already be disabled on behalf of an outer loop and has to stay so.
    if (ownerRoot && WindowIsEnabled(ownerRoot)) {
        WindowEnable(ownerRoot, 0);
        reenable = true;
    }
    if (DialogStart(w, true)) {
        Message m{};
        while (!rec->ended && !rec->destroyed) {
            m.message = MSG_NULL;
            if (!MessagePeek(&m)) {
                RunIdleHook(w);
                // The hook may have ended or destroyed the dialog, and without this test the loop
                // would go on to wait for another message.
                if (rec->ended || rec->destroyed) break;
                if (!MessageGet(&m)) {
                    // The quit message has been taken from the queue, so it is posted again for
                    // the loop outside this one to stop as well.
                    MessagePostQuit(static_cast<int>(m.wparam));
                    break;
                }
            } else if (m.message == MSG_QUIT) {
                MessagePostQuit(static_cast<int>(m.wparam));
                break;
            }
            MessageTranslate(&m);
            MessageDispatch(&m);
        }
    }
    // Copied now because both branches below free the record.
    intptr_t result = rec->result;
    // Enable the owner first, so that it is the window activated when the dialog goes.
    if (reenable && WindowIsAlive(ownerRoot)) WindowEnable(ownerRoot, 1);
    // Must be cleared before WindowDestroy; otherwise MSG_DESTROY would leave the record for a
    // loop that has finished.
    rec->looping = false;
    if (rec->destroyed) {
        if (!rec->ended) result = -1;  // destroyed from outside without an end
        delete rec;
    } else {
        WindowDestroy(w);  // frees the record
    }
    if (ownerRoot && WindowIsAlive(ownerRoot) && WindowIsVisible(ownerRoot)) WindowActivate(ownerRoot);
    return result;
}

namespace {

WindowHandle Build(const DialogTemplate* t, WindowHandle owner, DialogProcedure procedure,
                   intptr_t initParam) {
    if (!t) return nullptr;
    Font* font = DialogFontCreate(t->pointSize);
    Point base = MeasureBase(font);
    // Template sizes are client sizes in dialog units: with a base of 6 by 13, a cx of 200 gives
    // 300 pixels and a cy of 80 gives 130.
    WindowHandle w = DialogCreateBare(t->caption, t->style, MulDiv(t->cx, base.x, 4), MulDiv(t->cy, base.y, 8),
                                      owner, procedure, font, initParam);
    if (!w) return nullptr;
    // Group boxes go last, to the bottom of the z-order: they frame the controls they share
    // their place with instead of covering them.
    std::vector<const DialogItem*> order;
    // Pass 0 collects everything except group boxes, pass 1 the group boxes, each in template
    // order. Group boxes thus also get the highest creation numbers, which does not disturb Tab
    // because they take no focus.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < t->itemCount; ++i) {
            const DialogItem& item = t->items[i];
            const bool group = item.className && strcasecmp(item.className, CLASS_BUTTON) == 0 &&
                               (item.style & BS_TYPE_MASK) == BS_GROUP_BOX;
            if (group == (pass == 1)) order.push_back(&item);
        }
    for (const DialogItem* itemPointer : order) {
        const DialogItem& item = *itemPointer;
        // Place and size are converted each on its own, as the platform's dialog manager
        // does (a rectangle's corners, DialogUnitsToPixels, may differ by a pixel).
        Rect r{item.x, item.y, item.cx, item.cy};
        DialogUnitsToPixels(w, &r);
        // Until here right and bottom hold a width and a height. With a base.x of 6, x 10 and cx
        // 50 become left 15 and width 75, so right ends up 90.
        r.right += r.left;
        r.bottom += r.top;
        uint32_t style = item.style | STYLE_CHILD | STYLE_VISIBLE;
        uint32_t exStyle = item.exStyle;
        // Edit and list boxes trade the plain border for the client edge, so they do not get both
        // frames.
        if ((style & STYLE_BORDER) && item.className &&
            (strcasecmp(item.className, CLASS_EDIT) == 0 || strcasecmp(item.className, CLASS_LIST_BOX) == 0)) {
            style &= ~static_cast<uint32_t>(STYLE_BORDER);
            exStyle |= EXSTYLE_CLIENT_EDGE;
        }
        WindowHandle c = WindowCreate(exStyle, item.className, item.text ? item.text : "", style, r.left, r.top,
                                      r.right - r.left, r.bottom - r.top, w, item.id, nullptr, nullptr);
        // The control borrows the dialog's font and must not delete it. An item whose window could
        // not be created is left out, and the dialog is still built.
        if (c) ControlSetFont(c, DialogGetFont(w));
    }
    return w;
}

}  // namespace

intptr_t DialogRunModal(const DialogTemplate* t, WindowHandle owner, DialogProcedure procedure,
                        intptr_t initParam) {
    WindowHandle w = Build(t, owner, procedure, initParam);
    // The same -1 is returned for a dialog that closes without DialogEnd, so a caller cannot tell
    // the two apart.
    if (!w) return -1;
    return DialogRunModalWindow(w, owner);
}

WindowHandle DialogCreateModeless(const DialogTemplate* t, WindowHandle owner, DialogProcedure procedure,
                                  intptr_t initParam) {
    WindowHandle w = Build(t, owner, procedure, initParam);
    if (!w) return nullptr;
    // The return value is not needed: a dialog that ended during init is hidden but alive and
    // still goes to the caller, and only a destroyed one yields null.
    DialogStart(w, (t->style & STYLE_VISIBLE) != 0);
    return WindowIsAlive(w) ? w : nullptr;
}

// Records the result without destroying the window, so a procedure may call it and carry on. A
// modal dialog goes when its loop sees the flag; a modeless one is only hidden and keeps its
// record until it is destroyed. A later call replaces the result.
int DialogEnd(WindowHandle dialog, intptr_t result) {
    DialogRecord* rec = RecordOf(dialog);
    if (!rec) return 0;
    rec->result = result;
    rec->ended = true;
    if (rec->modal || rec->looping)
        MessagePost(dialog, MSG_NULL, 0, 0);  // wakes the loop
    else if (!rec->modal)
        WindowShow(dialog, SHOW_HIDE);
    return 1;
}

int DialogIsModal(WindowHandle dialog) {
    DialogRecord* rec = RecordOf(dialog);
    return rec && rec->modal ? 1 : 0;
}

intptr_t DialogGetResult(WindowHandle dialog) {
    DialogRecord* rec = RecordOf(dialog);
    return rec ? rec->result : -1;
}

WindowHandle DialogGetItem(WindowHandle dialog, int id) {
    if (!WindowIsAlive(dialog)) return nullptr;
    return WindowGetChild(dialog, id);
}

int DialogSetItemText(WindowHandle dialog, int id, const char* text) {
    WindowHandle item = DialogGetItem(dialog, id);
    return item ? WindowSetText(item, text ? text : "") : 0;
}

int DialogGetItemText(WindowHandle dialog, int id, char* out, int n) {
    WindowHandle item = DialogGetItem(dialog, id);
    if (!item) {
        // With no such item the buffer still becomes an empty string, so it can be read without
        // testing the return value.
        if (out && n > 0) out[0] = '\0';
        return 0;
    }
    return WindowGetText(item, out, n);
}

int DialogUnitsToPixels(WindowHandle dialog, Rect* r) {
    DialogRecord* rec = RecordOf(dialog);
    if (!rec || !r) return 0;
    r->left = MulDiv(r->left, rec->base.x, 4);
    r->right = MulDiv(r->right, rec->base.x, 4);
    r->top = MulDiv(r->top, rec->base.y, 8);
    r->bottom = MulDiv(r->bottom, rec->base.y, 8);
    return 1;
}

// Measures with a temporary font, so no dialog has to exist; a null template counts as 8 points.
Point DialogBaseUnits(const DialogTemplate* t) {
    Font* font = DialogFontCreate(t ? t->pointSize : 8);
    Point base = MeasureBase(font);
    FontDelete(font);
    return base;
}

Font* DialogGetFont(WindowHandle dialog) {
    DialogRecord* rec = RecordOf(dialog);
    return rec ? rec->font : nullptr;
}

// Tells whether a key message is typing for an edit box in a dialog. Read-only boxes do not count,
// as they accept no text; modeless dialogs do, since only the root window's class is tested.
int DialogOwnsKeys(const Message* m) {
    if (!m || !m->window) return 0;
    if (m->message != MSG_KEY_DOWN && m->message != MSG_KEY_UP && m->message != MSG_CHAR) return 0;
    const char* name = WindowGetClassName(m->window);
    if (!name || strcasecmp(name, CLASS_EDIT) != 0) return 0;
    if (MessageSend(m->window, EDIT_GET_READ_ONLY, 0, 0)) return 0;
    return DialogIsDialog(WindowGetRoot(m->window)) ? 1 : 0;
}

// ---- Keys ---------------------------------------------------------------------------------
int stdctl::DialogHandleKey(WindowHandle from, unsigned key, int modifiers) {
    // Only modal loops give dialogs their keyboard handling; a modeless dialog's keys are
    // its controls' own, as in the program's loop, which runs no dialog navigation.
    WindowHandle dialog = WindowGetRoot(from);
    if (!DialogIsDialog(dialog) || !WindowIsEnabled(dialog) || !DialogIsModal(dialog)) return 0;
    const bool alt = (modifiers & KEYMOD_ALT) != 0;
    if (modifiers & KEYMOD_CONTROL) return 0;
    if (key == KEY_RETURN && !alt) {
        WindowHandle focus = WindowGetFocus();
        // A focused push button takes Enter ahead of the default button. Other focused controls,
        // radio buttons included, fall through to the search below.
        if (focus && WindowGetParent(focus) == dialog && IsPushButton(focus) && WindowIsEnabled(focus)) {
            ButtonClick(focus);
            return 1;
        }
        for (WindowHandle c : Items(dialog)) {
            if (IsButton(c) && ButtonType(c) == BS_DEFAULT_PUSH_BUTTON) {
                // A disabled or hidden default button still uses up the key; DIALOG_OK is sent
                // only when the dialog has no default button at all.
                if (WindowIsEnabled(c) && WindowIsVisible(c)) ButtonClick(c);
                return 1;
            }
        }
        MessageSend(dialog, MSG_COMMAND, DIALOG_OK, 0);
        return 1;
    }
    if (key == KEY_ESCAPE && !alt) {
        MessageSend(dialog, MSG_COMMAND, DIALOG_CANCEL, 0);
        return 1;
    }
    if (key == KEY_TAB && !alt) {
        std::vector<WindowHandle> ring;
        for (WindowHandle c : Items(dialog))
            if (Focusable(c)) ring.push_back(c);
        if (ring.empty()) return 1;
        auto at = std::find(ring.begin(), ring.end(), WindowGetFocus());
        size_t i = at == ring.end() ? 0 : static_cast<size_t>(at - ring.begin());
        const size_t n = ring.size();
        // Adding n before subtracting keeps the unsigned index from wrapping: with three controls,
        // Shift+Tab from 0 gives (0 + 3 - 1) % 3 = 2. If the focus is outside the ring, either
        // direction lands on the first control.
        if (at != ring.end()) i = (modifiers & KEYMOD_SHIFT) ? (i + n - 1) % n : (i + 1) % n;
        WindowSetFocus(ring[i]);
        return 1;
    }
    // Mnemonics: Alt+letter anywhere, a plain letter while the focus is on a button (edit
    // and list boxes take their letters themselves).
    const bool letter = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    if (letter && (alt || IsButton(from) || from == dialog)) {
        for (WindowHandle c : Items(dialog)) {
            if (!IsButton(c) || ButtonType(c) == BS_GROUP_BOX || !WindowIsEnabled(c) || !WindowIsVisible(c))
                continue;
            std::vector<char> text(static_cast<size_t>(WindowGetTextLength(c)) + 1);
            WindowGetText(c, text.data(), static_cast<int>(text.size()));
            // MnemonicOf returns upper case, matching the key range tested above. If two buttons
            // share a letter, the one created first wins.
            if (MnemonicOf(text.data()) == key) {
                // The focus moves before the click, because the click can end or destroy the
                // dialog and c may be gone afterwards.
                WindowSetFocus(c);
                ButtonClick(c);
                return 1;
            }
        }
    }
    return 0;
}
