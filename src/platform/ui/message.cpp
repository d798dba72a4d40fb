// The message queue and loop: posted and sent messages, paints, quit, key translation.
#include "platform/ui/ui_internal.h"

namespace {

// Picks the next message for the user interface thread and delivers it to a window procedure. Next
// makes one pass in a fixed order; MessageGet repeats it, sleeping in the backend between passes,
// while MessagePeek makes one pass and returns. Paints are not queued but found from the windows'
// invalid flags, so several invalidations become one paint. A loop passes each message to
// MessageTranslate and then MessageDispatch, which shares Call with MessageSend.
bool PopPosted(Message* m) {
    UiState& ui = Ui();
    std::lock_guard<std::mutex> lock(ui.queueMutex);
    while (!ui.queue.empty()) {
        *m = ui.queue.front();
        ui.queue.pop_front();
        // Messages whose window has died since posting are dropped here; those posted to no window
        // are kept.
        if (!m->window || WindowFromHandle(m->window)) return true;
    }
    return false;
}

// A parent comes before its children, and a hidden or minimized window rules out everything inside
// it.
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
        // The flag is left set, so a paint that is fetched but not dispatched is offered again.
        if (Window* w = FindInvalid(*it)) {
            *m = {w, MSG_PAINT, 0, 0};
            return true;
        }
    }
    return false;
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
    // Done before looking for messages, so a steady stream of them cannot hold back the screen.
    ComposeAndPresentDue(now, nextDue);
    if (PopPosted(m)) return true;
    if (TakeQuit(m)) return true;
    if (NextPaint(m)) return true;
    if (TimerNextDue(m, now, nextDue)) return true;
    return false;
}

// Counts nested calls so that destroyed windows are freed only when the outermost one returns. If
// a handler sends a message that destroys its own window, the depth goes 1, 2, 1 and the memory
// stays until 0.
intptr_t Call(Window* w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    UiState& ui = Ui();
    ui.dispatchDepth++;
    intptr_t r = w->cls->procedure(w, message, wparam, lparam);
    if (--ui.dispatchDepth == 0) WindowFreeAll();
    return r;
}

unsigned CharOf(unsigned key, int modifiers) {
    const bool shift = (modifiers & KEYMOD_SHIFT) != 0;
    if (modifiers & (KEYMOD_CONTROL | KEYMOD_ALT)) return 0;
    if (key >= 'A' && key <= 'Z') return shift ? key : key - 'A' + 'a';
    // The string is indexed by digit, starting at 0: Shift+4 gives '$'.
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
    // Both strings must keep the same order and length, since a position in one selects the
    // character in the other.
    static const char plain[] = ";'[]\\`=";
    static const char shifted[] = ":\"{}|~+";
    for (int i = 0; plain[i]; ++i)
        if (static_cast<unsigned char>(plain[i]) == base) return static_cast<unsigned char>(shifted[i]);
    return base;
}

}  // namespace

void MessageQueuePush(const Message& m, bool front) {
    UiState& ui = Ui();
    {
        std::lock_guard<std::mutex> lock(ui.queueMutex);
        if (front)
            ui.queue.push_front(m);
        else
            ui.queue.push_back(m);
    }
    // Must come after the lock is released: UiWake takes the same mutex, which is not recursive.
    UiWake();
}

void MessageQueueReset() {
    UiState& ui = Ui();
    std::lock_guard<std::mutex> lock(ui.queueMutex);
    ui.queue.clear();
    ui.wakePending = false;
    ui.quitPosted = false;
}

// ---- Loop --------------------------------------------------------------------------------
int MessageGet(Message* message) {
    UiEnsure();
    for (;;) {
        auto nextDue = UiClock::time_point::max();
        // On quit the message is still filled in, with the exit code in wparam. MessagePeek
        // returns 1 for quit, so its callers must check for it.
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
    // For this key, bits 8 to 15 of lparam hold the unshifted character: 0x3B00 means ';'. The low
    // byte holds the modifiers.
    if (m->wparam == KEY_OEM_OTHER)
        c = OtherChar(static_cast<unsigned>((m->lparam >> 8) & 0xFF), static_cast<int>(m->lparam));
    if (!c) return 0;
    // Goes to the front so the character follows its own key press, ahead of keys already waiting.
    MessageQueuePush({m->window, MSG_CHAR, c, m->lparam & 0xFF}, true);
    return 1;
}

intptr_t MessageDispatch(const Message* m) {
    if (!m) return 0;
    Window* w = WindowFromHandle(m->window);
    if (!w) return 0;
    if (m->message == MSG_PAINT) {
        // The window may have been validated or hidden since the paint was fetched.
        if (!w->invalid || !WindowEffectivelyVisible(w)) return 0;
        w->invalid = false;  // a paint handler that does not validate is not called again
    }
    return Call(w, m->message, m->wparam, m->lparam);
}

// Returns 1 even for a dead window; the message is then discarded when its turn comes.
int MessagePost(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    UiEnsure();
    MessageQueuePush({window, message, wparam, lparam});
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
    // Raised after the code is stored, so a loop that sees the flag reads the right code.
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
        // Posted to the root, so Alt+F4 closes the whole window even when a child has the focus.
        if (wparam == KEY_F4 && (lparam & KEYMOD_ALT)) MessagePost(WindowGetRoot(window), MSG_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}
