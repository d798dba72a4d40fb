// Input routing: mouse, wheel and keys from a backend or a test to the window they are for,
// and the window manager's moves, sizes and activations.
#include "platform/ui/ui_internal.h"

namespace {

// Turns events in screen coordinates into queued messages in the target window's client
// coordinates. A window holding the capture gets mouse and wheel events directly; otherwise the
// top-level window under the point is found and HitChild goes down to the innermost child. Keys go
// to the focus window, or to the active one when nothing has the focus. The buttons held and the
// modifiers of the last key event are remembered here, since mouse messages report both. Window
// manager changes are compared with the stored state first, so repeated reports do nothing.
unsigned g_mouseButtons = 0;  // MOUSE_KEY_LEFT / RIGHT held
int g_modifiers = 0;

// Never returns null: a point outside the client area, or over no usable child, belongs to w
// itself. Hidden and disabled children are passed over, so a click on one reaches the sibling or
// parent beneath. Child rectangles are relative to the parent's client origin.
Window* HitChild(Window* w, int x, int y) {
    // x, y: screen. Children in z-order, top first.
    Point o = WindowClientOrigin(w);
    const Rect& c = w->surface->client;
    int cx = x - o.x, cy = y - o.y;
    if (cx < 0 || cy < 0 || cx >= c.right - c.left || cy >= c.bottom - c.top) return w;
    for (Window* ch : w->children) {
        if (!ch->visible || !ch->enabled) continue;
        if (cx >= ch->rect.left && cx < ch->rect.right && cy >= ch->rect.top && cy < ch->rect.bottom)
            return HitChild(ch, x, y);
    }
    return w;
}

}  // namespace

void InputReset() {
    g_mouseButtons = 0;
    g_modifiers = 0;
}

// The top-level list runs from bottom to top, the reverse of a child list, so it is searched from
// its end. Disabled windows are found too; callers check for that.
WindowHandle UiWindowAtScreen(int x, int y) {
    auto& z = Ui().topLevel;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        Window* w = *it;
        if (!w->visible || w->minimized) continue;
        if (x >= w->rect.left && x < w->rect.right && y >= w->rect.top && y < w->rect.bottom) return w;
    }
    return nullptr;
}

void InputMouse(int x, int y, unsigned message, Window* window) {
    UiState& ui = Ui();
    // Held buttons are updated before any early return, so they stay right even when the event
    // reaches no window. A press carries its own button's bit, a release does not.
    if (message == MSG_MOUSE_DOWN) g_mouseButtons |= MOUSE_KEY_LEFT;
    if (message == MSG_MOUSE_UP) g_mouseButtons &= ~static_cast<unsigned>(MOUSE_KEY_LEFT);
    if (message == MSG_RIGHT_DOWN) g_mouseButtons |= MOUSE_KEY_RIGHT;
    if (message == MSG_RIGHT_UP) g_mouseButtons &= ~static_cast<unsigned>(MOUSE_KEY_RIGHT);
    uintptr_t keys = g_mouseButtons | ((g_modifiers & KEYMOD_SHIFT) ? MOUSE_KEY_SHIFT : 0) |
                     ((g_modifiers & KEYMOD_CONTROL) ? MOUSE_KEY_CONTROL : 0);
    Window* target = ui.capture;
    if (!target) {
        Window* top = window && WindowFromHandle(window) ? window : UiWindowAtScreen(x, y);
        if (!top) return;
        const bool press = message == MSG_MOUSE_DOWN || message == MSG_RIGHT_DOWN;
        if (!top->enabled) {
            // A window disabled by a modal one: a press brings the modal one forward.
            if (press)
                for (Window* o : ui.topLevel)
                    if (o->owner == top && o->enabled && o->visible && !o->minimized) {
                        WindowActivate(o);
                        // Stop here: activating a window can reorder the list being walked.
                        break;
                    }
            return;
        }
        if (press) {
            // A click activates and raises the window under it.
            WindowActivate(top);
            if (!top->alive) return;
        }
        Point o = WindowClientOrigin(top);
        const Rect& c = top->surface->client;
        Rect content = WindowContentRect(top);
        int ox = x - top->rect.left, oy = y - top->rect.top;
        bool inClient = x >= o.x && y >= o.y && x < o.x + (c.right - c.left) && y < o.y + (c.bottom - c.top);
        if (!inClient) {
            // A left press on the menu bar is the one event outside the client area that is passed
            // on, and it keeps screen coordinates. The others are dropped.
            if (message == MSG_MOUSE_DOWN && top->menuBar && ox >= content.left && ox < content.right &&
                oy >= content.top && oy < content.top + MENU_BAR_HEIGHT)
                MessageQueuePush({top, MSG_NC_MOUSE_DOWN, keys, PackPoint(x, y)});
            return;
        }
        target = HitChild(top, x, y);
    }
    // Under capture the point may lie outside the client area: with an origin of (100, 50), a
    // pointer at (90, 60) is reported as (-10, 10).
    Point o = WindowClientOrigin(target);
    MessageQueuePush({target, message, keys, PackPoint(x - o.x, y - o.y)});
}

void InputWheel(int x, int y, int notches) {
    Window* target = Ui().capture;
    if (!target) {
        Window* top = UiWindowAtScreen(x, y);
        if (!top || !top->enabled) return;
        target = HitChild(top, x, y);
    }
    Point o = WindowClientOrigin(target);
    // Notches are signed and pass through intptr_t, so a handler gets -1 back by casting wparam to
    // a signed type.
    MessageQueuePush({target, MSG_MOUSE_WHEEL, static_cast<uintptr_t>(static_cast<intptr_t>(notches)),
          PackPoint(x - o.x, y - o.y)});
}

void InputKey(unsigned key, int down, int modifiers) {
    UiState& ui = Ui();
    // Stored even when no window takes the key, because later mouse messages depend on it.
    g_modifiers = modifiers;
    Window* target = ui.focus ? ui.focus : ui.active;
    if (!target || !target->root->enabled) return;
    MessageQueuePush({target, down ? MSG_KEY_DOWN : MSG_KEY_UP, key, modifiers});
}

void InputClose(Window* w) {
    if (WindowFromHandle(w) && w->enabled) MessageQueuePush({w, MSG_CLOSE, 0, 0});
}

void InputMoved(Window* w, int x, int y) {
    if (!WindowFromHandle(w)) return;
    if (w->rect.left == x && w->rect.top == y) return;
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    w->rect = {x, y, x + width, y + height};
    // The place to restore to follows each move, except while minimized, when it must keep the
    // earlier position.
    if (!w->minimized) w->restored = w->rect;
    MessageSend(w, MSG_MOVE, 0, PackPoint(x + w->insets.left, y + w->insets.top));
}

void InputResized(Window* w, int contentWidth, int contentHeight) {
    if (!WindowFromHandle(w) || w->minimized) return;
    Rect c = WindowContentRect(w);
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    // The frame's share is carried over: an outer width of 410 around a content of 400 becomes 510
    // for a content of 500.
    int newWidth = contentWidth + (width - (c.right - c.left));
    int newHeight = contentHeight + (height - (c.bottom - c.top));
    if (newWidth == width && newHeight == height) return;
    WindowMove(w, w->rect.left, w->rect.top, newWidth, newHeight);  // held to the size limits
    // The limits may have changed the size asked for, so the backend is told the final one. The
    // window is looked up again because a handler run by the move may have destroyed it.
    if (WindowFromHandle(w)) Ui().backend->windowMove(w);
}

void InputMinimized(Window* w, bool minimized) {
    if (!WindowFromHandle(w) || w->minimized == minimized) return;
    WindowShow(w, minimized ? SHOW_MIN_NO_ACTIVE : SHOW_RESTORE);
}

void InputFocusFromSystem(Window* w) {
    // A late event for a window hidden since then is out of date.
    if (WindowFromHandle(w) && Ui().active != w && w->visible && !w->minimized) WindowActivate(w);
}

void UiInjectMouseMove(int x, int y) { UiEnsure(); InputMouse(x, y, MSG_MOUSE_MOVE); }
void UiInjectMouseButton(int x, int y, int down, int right) {
    UiEnsure();
    InputMouse(x, y, right ? (down ? MSG_RIGHT_DOWN : MSG_RIGHT_UP) : (down ? MSG_MOUSE_DOWN : MSG_MOUSE_UP));
}
void UiInjectWheel(int x, int y, int notches) { UiEnsure(); InputWheel(x, y, notches); }
void UiInjectKey(unsigned key, int down, int modifiers) { UiEnsure(); InputKey(key, down, modifiers); }
void UiInjectClose(WindowHandle window) { UiEnsure(); InputClose(window); }
