// The message queue and loop, timers, accelerators and input routing.
#include <algorithm>
#include <vector>

#include "platform/ui/ui_internal.h"

namespace {

struct Timer {
    Window* window;
    uintptr_t id;
    UiClock::duration period;
    UiClock::time_point due;
};
std::vector<Timer> g_timers;
constexpr auto TIMER_FLOOR = std::chrono::duration_cast<UiClock::duration>(std::chrono::microseconds(15625));

unsigned g_mouseButtons = 0;  // MOUSE_KEY_LEFT / RIGHT held
int g_modifiers = 0;

void Push(const Message& m, bool front = false) {
    UiState& ui = Ui();
    {
        std::lock_guard<std::mutex> lock(ui.queueMutex);
        if (front)
            ui.queue.push_front(m);
        else
            ui.queue.push_back(m);
    }
    UiWake();
}

bool PopPosted(Message* m) {
    UiState& ui = Ui();
    std::lock_guard<std::mutex> lock(ui.queueMutex);
    while (!ui.queue.empty()) {
        *m = ui.queue.front();
        ui.queue.pop_front();
        if (!m->window || WindowFromHandle(m->window)) return true;
    }
    return false;
}

Window* FindInvalid(Window* w) {
    if (!w->visible || w->minimized) return nullptr;
    if (w->invalid) return w;
    for (Window* c : w->children)
        if (Window* f = FindInvalid(c)) return f;
    return nullptr;
}

bool NextPaint(Message* m) {
    auto& z = Ui().topLevel;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        if (Window* w = FindInvalid(*it)) {
            *m = {w, MSG_PAINT, 0, 0};
            return true;
        }
    }
    return false;
}

bool NextTimer(Message* m, UiClock::time_point now, UiClock::time_point* nextDue) {
    Timer* best = nullptr;
    for (Timer& t : g_timers)
        if (!best || t.due < best->due) best = &t;
    if (!best) return false;
    if (best->due > now) {
        *nextDue = std::min(*nextDue, best->due);
        return false;
    }
    best->due += best->period;
    if (best->due <= now) best->due = now + best->period;  // missed ticks are dropped
    *m = {best->window, MSG_TIMER, best->id, 0};
    return true;
}

bool TakeQuit(Message* m) {
    UiState& ui = Ui();
    if (!ui.quitPosted.exchange(false)) return false;
    *m = {nullptr, MSG_QUIT, static_cast<uintptr_t>(ui.quitCode), 0};
    return true;
}

// One pass: backend events, posted messages, quit, paints, timers. Fills nextDue.
bool Next(Message* m, UiClock::time_point* nextDue) {
    UiState& ui = Ui();
    ui.backend->pollEvents();
    auto now = UiClock::now();
    ComposeAndPresentDue(now, nextDue);
    if (PopPosted(m)) return true;
    if (TakeQuit(m)) return true;
    if (NextPaint(m)) return true;
    if (NextTimer(m, now, nextDue)) return true;
    return false;
}

intptr_t Call(Window* w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    UiState& ui = Ui();
    ui.dispatchDepth++;
    intptr_t r = w->cls->procedure(w, message, wparam, lparam);
    if (--ui.dispatchDepth == 0) WindowFreeAll();
    return r;
}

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

unsigned CharOf(unsigned key, int modifiers) {
    const bool shift = (modifiers & KEYMOD_SHIFT) != 0;
    if (modifiers & (KEYMOD_CONTROL | KEYMOD_ALT)) return 0;
    if (key >= 'A' && key <= 'Z') return shift ? key : key - 'A' + 'a';
    if (key >= '0' && key <= '9') return shift ? static_cast<unsigned>(")!@#$%^&*("[key - '0']) : key;
    switch (key) {
    case KEY_SPACE: return ' ';
    case KEY_RETURN: return 13;
    case KEY_TAB: return 9;
    case KEY_BACKSPACE: return 8;
    case KEY_ESCAPE: return 27;
    case KEY_OEM_PERIOD: return shift ? '>' : '.';
    case KEY_OEM_COMMA: return shift ? '<' : ',';
    case KEY_OEM_MINUS: return shift ? '_' : '-';
    case KEY_OEM_SLASH: return shift ? '?' : '/';
    default: return 0;
    }
}

// The character of another printable key (given unshifted), with Shift as on a US keyboard.
unsigned OtherChar(unsigned base, int modifiers) {
    if (modifiers & (KEYMOD_CONTROL | KEYMOD_ALT)) return 0;
    if (!(modifiers & KEYMOD_SHIFT)) return base;
    static const char plain[] = ";'[]\\`=";
    static const char shifted[] = ":\"{}|~+";
    for (int i = 0; plain[i]; ++i)
        if (static_cast<unsigned char>(plain[i]) == base) return static_cast<unsigned char>(shifted[i]);
    return base;
}

}  // namespace

void TimersOfWindowKilled(Window* w) {
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                  [w](const Timer& t) { return t.window == w; }),
                   g_timers.end());
}

void MessageQueueReset() {
    g_timers.clear();
    g_mouseButtons = 0;
    g_modifiers = 0;
    UiState& ui = Ui();
    std::lock_guard<std::mutex> lock(ui.queueMutex);
    ui.queue.clear();
    ui.wakePending = false;
    ui.quitPosted = false;
}

// ---- Timers ------------------------------------------------------------------------------
uintptr_t WindowTimerSet(WindowHandle window, uintptr_t id, unsigned periodMs) {
    Window* w = WindowFromHandle(window);
    if (!w || id == 0) return 0;
    // No timer runs faster than the scheduler tick the program's timings were chosen on
    // (1/64 s): the push buttons' 5 ms repeat, say, ticks 64 times a second.
    auto period = std::max<UiClock::duration>(
        std::chrono::duration_cast<UiClock::duration>(std::chrono::milliseconds(periodMs)), TIMER_FLOOR);
    for (Timer& t : g_timers) {
        if (t.window == w && t.id == id) {
            t.period = period;
            t.due = UiClock::now() + period;
            return id;
        }
    }
    g_timers.push_back({w, id, period, UiClock::now() + period});
    return id;
}

int WindowTimerKill(WindowHandle window, uintptr_t id) {
    auto it = std::find_if(g_timers.begin(), g_timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == g_timers.end()) return 0;
    g_timers.erase(it);
    return 1;
}

// ---- Loop --------------------------------------------------------------------------------
int MessageGet(Message* message) {
    UiEnsure();
    for (;;) {
        auto nextDue = UiClock::time_point::max();
        if (Next(message, &nextDue)) return message->message == MSG_QUIT ? 0 : 1;
        Ui().backend->wait(nextDue);
    }
}

int MessagePeek(Message* message) {
    UiEnsure();
    auto nextDue = UiClock::time_point::max();
    return Next(message, &nextDue) ? 1 : 0;
}

int MessageTranslate(const Message* m) {
    if (!m || m->message != MSG_KEY_DOWN || !m->window) return 0;
    unsigned c = CharOf(static_cast<unsigned>(m->wparam), static_cast<int>(m->lparam));
    if (m->wparam == KEY_OEM_OTHER)
        c = OtherChar(static_cast<unsigned>((m->lparam >> 8) & 0xFF), static_cast<int>(m->lparam));
    if (!c) return 0;
    Push({m->window, MSG_CHAR, c, m->lparam & 0xFF}, true);
    return 1;
}

intptr_t MessageDispatch(const Message* m) {
    if (!m) return 0;
    Window* w = WindowFromHandle(m->window);
    if (!w) return 0;
    if (m->message == MSG_PAINT) {
        if (!w->invalid || !WindowEffectivelyVisible(w)) return 0;
        w->invalid = false;  // a paint handler that does not validate is not called again
    }
    return Call(w, m->message, m->wparam, m->lparam);
}

int MessagePost(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    UiEnsure();
    Push({window, message, wparam, lparam});
    return 1;
}

intptr_t MessageSend(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    return Call(w, message, wparam, lparam);
}

void MessagePostQuit(int exitCode) {
    UiEnsure();
    UiState& ui = Ui();
    {
        std::lock_guard<std::mutex> lock(ui.queueMutex);
        ui.quitCode = exitCode;
    }
    ui.quitPosted = true;
    UiWake();
}

intptr_t WindowDefaultProc(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
    case MSG_PAINT: {
        PaintInfo p;
        PaintBegin(window, &p);
        PaintEnd(window, &p);
        return 0;
    }
    case MSG_CLOSE:
        WindowDestroy(window);
        return 0;
    case MSG_KEY_DOWN:
        if (wparam == KEY_F4 && (lparam & KEYMOD_ALT)) MessagePost(WindowGetRoot(window), MSG_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

// ---- Accelerators ------------------------------------------------------------------------
struct AcceleratorTable {
    std::vector<AcceleratorEntry> entries;
};

AcceleratorTable* AcceleratorTableCreate(const AcceleratorEntry* entries, int count) {
    if (!entries || count <= 0) return nullptr;
    auto* t = new AcceleratorTable;
    t->entries.assign(entries, entries + count);
    return t;
}
void AcceleratorTableDelete(AcceleratorTable* table) { delete table; }

int AcceleratorTranslate(const AcceleratorTable* table, WindowHandle window, const Message* m) {
    if (!table || !m || !WindowFromHandle(window)) return 0;
    for (const AcceleratorEntry& e : table->entries) {
        bool match = false;
        if (e.flags & ACCEL_KEY) {
            if (m->message == MSG_KEY_DOWN && m->wparam == e.key) {
                int want = ((e.flags & ACCEL_SHIFT) ? KEYMOD_SHIFT : 0) |
                           ((e.flags & ACCEL_CONTROL) ? KEYMOD_CONTROL : 0) |
                           ((e.flags & ACCEL_ALT) ? KEYMOD_ALT : 0);
                match = (m->lparam & (KEYMOD_SHIFT | KEYMOD_CONTROL | KEYMOD_ALT)) == want;
            }
        } else {
            match = m->message == MSG_CHAR && m->wparam == e.key;
        }
        if (match) {
            MessageSend(window, MSG_COMMAND, (e.command & 0xFFFFu) | (1u << 16), 0);
            return 1;
        }
    }
    return 0;
}

// ---- Input routing -----------------------------------------------------------------------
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
            if (message == MSG_MOUSE_DOWN && top->menuBar && ox >= content.left && ox < content.right &&
                oy >= content.top && oy < content.top + MENU_BAR_HEIGHT)
                Push({top, MSG_NC_MOUSE_DOWN, keys, PackPoint(x, y)});
            return;
        }
        target = HitChild(top, x, y);
    }
    Point o = WindowClientOrigin(target);
    Push({target, message, keys, PackPoint(x - o.x, y - o.y)});
}

void InputWheel(int x, int y, int notches) {
    Window* target = Ui().capture;
    if (!target) {
        Window* top = UiWindowAtScreen(x, y);
        if (!top || !top->enabled) return;
        target = HitChild(top, x, y);
    }
    Point o = WindowClientOrigin(target);
    Push({target, MSG_MOUSE_WHEEL, static_cast<uintptr_t>(static_cast<intptr_t>(notches)),
          PackPoint(x - o.x, y - o.y)});
}

void InputKey(unsigned key, int down, int modifiers) {
    UiState& ui = Ui();
    g_modifiers = modifiers;
    Window* target = ui.focus ? ui.focus : ui.active;
    if (!target || !target->root->enabled) return;
    Push({target, down ? MSG_KEY_DOWN : MSG_KEY_UP, key, modifiers});
}

void InputClose(Window* w) {
    if (WindowFromHandle(w) && w->enabled) Push({w, MSG_CLOSE, 0, 0});
}

void InputMoved(Window* w, int x, int y) {
    if (!WindowFromHandle(w)) return;
    if (w->rect.left == x && w->rect.top == y) return;
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    w->rect = {x, y, x + width, y + height};
    if (!w->minimized) w->restored = w->rect;
    MessageSend(w, MSG_MOVE, 0, PackPoint(x + w->insets.left, y + w->insets.top));
}

void InputResized(Window* w, int contentWidth, int contentHeight) {
    if (!WindowFromHandle(w) || w->minimized) return;
    Rect c = WindowContentRect(w);
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    int newWidth = contentWidth + (width - (c.right - c.left));
    int newHeight = contentHeight + (height - (c.bottom - c.top));
    if (newWidth == width && newHeight == height) return;
    WindowMove(w, w->rect.left, w->rect.top, newWidth, newHeight);  // held to the size limits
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

void UiNextDeadline(UiClock::time_point* deadline) {
    for (const Timer& t : g_timers) *deadline = std::min(*deadline, t.due);
    ComposeAndPresentDue(UiClock::now(), deadline);
}
