// The sdl backend: one SDL window per visible top-level window, showing its menu band and
// client area; the window manager (if any) adds its own decoration around it. Stacking is
// set with XRaiseWindow, so that top-most windows stay above also without a window manager.
#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/ui/ui_internal.h"

void SdlRaiseWithoutFocus(SDL_Window* window);
void SdlX11NoMinimise(SDL_Window* window, bool resizable);
void SdlX11InstallErrorHandler();  // after the video subsystem is up
void* SdlX11Display(SDL_Window* window);  // null: another video driver
int SdlX11ConnectionFd(void* display);
bool SdlX11FlushAndPeek(void* display);
struct SdlX11Presenter;
SdlX11Presenter* SdlX11PresenterCreate(SDL_Window* window);  // null: not X11, or other pixels
void SdlX11PresenterDestroy(SdlX11Presenter* presenter);
bool SdlX11PresenterOwnConnection(const SdlX11Presenter* presenter);
void SdlX11Present(SdlX11Presenter* presenter, const uint32_t* pixels, int width, int height, const SDL_Rect* rects,
                   int count);

namespace {

Uint32 g_wakeEvent = 0;
// Other threads wake the waiting user interface thread through an eventfd once the X11
// connection is known: an SDL event would travel through the display server (a client
// message), and the meters wake the thread once per audio block.
int g_wakeFd = -1;
std::atomic<int> g_displayFd{-1};
void* g_display = nullptr;  // the X11 connection behind g_displayFd
bool g_up = false;
// Set while the layer takes over an activation the window system has already made: there is
// nothing to ask the window system for then.
bool g_followingSystem = false;

// A window manager may first place the frame, not the client area, where we asked, before
// SDL knows the frame's extents; for a while after a request we ask again instead of taking
// its place as a move by the user.
struct SdlWindow {
    SDL_Window* window = nullptr;
    SdlX11Presenter* presenter = nullptr;  // else through SDL's window surface
    UiClock::time_point requestedAt{};
    int x = 0, y = 0;
    int retries = 0;
};

SdlWindow* Data(Window* w) { return static_cast<SdlWindow*>(w->backendData); }
SDL_Window* Sdl(Window* w) { return Data(w) ? Data(w)->window : nullptr; }

void RequestPosition(Window* w, int x, int y) {
    SdlWindow* d = Data(w);
    d->requestedAt = UiClock::now();
    d->x = x;
    d->y = y;
    d->retries = 0;
    SDL_SetWindowPosition(d->window, x, y);
}

Window* FromId(Uint32 id) {
    for (Window* w : Ui().topLevel)
        if (Sdl(w) && SDL_GetWindowID(Sdl(w)) == id) return w;
    return nullptr;
}

void ContentPlace(Window* w, int* x, int* y, int* width, int* height) {
    Rect c = WindowContentRect(w);
    *x = w->rect.left + c.left;
    *y = w->rect.top + c.top;
    *width = std::max(1, c.right - c.left);
    *height = std::max(1, c.bottom - c.top);
}

int Init() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 0;
    SdlX11InstallErrorHandler();
    g_wakeEvent = SDL_RegisterEvents(1);
    g_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    SDL_StopTextInput();  // characters come from MessageTranslate
    g_up = true;
    return 1;
}

void Shutdown() {
    if (!g_up) return;
    g_up = false;
    g_displayFd = -1;
    g_display = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (g_wakeFd >= 0) close(g_wakeFd);
    g_wakeFd = -1;
}

int ScreenSize(int* w, int* h) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(0, &r) != 0) return 0;
    *w = r.w;
    *h = r.h;
    return 1;
}

// The size limits as sizes of the content area, for a window manager's resizing.
void ApplyLimits(Window* w) {
    SDL_Window* s = Sdl(w);
    if (!s || !(w->style & STYLE_SIZING_FRAME)) return;
    Rect c = WindowContentRect(w);
    int extraW = (w->rect.right - w->rect.left) - (c.right - c.left);
    int extraH = (w->rect.bottom - w->rect.top) - (c.bottom - c.top);
    SDL_SetWindowMinimumSize(s, std::max(1, w->limits.minTrackSize.x - extraW),
                             std::max(1, w->limits.minTrackSize.y - extraH));
    SDL_SetWindowMaximumSize(s, std::max(1, w->limits.maxTrackSize.x - extraW),
                             std::max(1, w->limits.maxTrackSize.y - extraH));
}

void Create(Window* w) {
    int x, y, width, height;
    ContentPlace(w, &x, &y, &width, &height);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if ((w->style & STYLE_CAPTION) != STYLE_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    if (w->style & STYLE_SIZING_FRAME) flags |= SDL_WINDOW_RESIZABLE;
    // An owned window without minimise and maximise boxes (tool windows, dialogs) is a
    // utility window to the window manager: a close box only, and no minimising it (which
    // would take the owner and the whole program along), no task-bar entry of its own.
    const bool tool = w->owner && !(w->style & (STYLE_MINIMIZE_BOX | STYLE_MAXIMIZE_BOX));
    if (tool) flags |= SDL_WINDOW_UTILITY;
    SDL_Window* s = SDL_CreateWindow(w->text.c_str(), x, y, width, height, flags);
    if (!s) return;
    if (tool) SdlX11NoMinimise(s, (w->style & STYLE_SIZING_FRAME) != 0);
    if (w->cls && w->cls->icon) {
        const WindowClass& c = *w->cls;
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(c.icon), c.iconWidth,
                                                               c.iconHeight, 32, c.iconWidth * 4,
                                                               SDL_PIXELFORMAT_RGB888);
        if (icon) {
            SDL_SetWindowIcon(s, icon);
            SDL_FreeSurface(icon);
        }
    }
    auto* d = new SdlWindow;
    d->window = s;
    d->x = x;
    d->y = y;
    d->requestedAt = UiClock::now();
    {
        // The presenters share one connection of their own, used under the present lock.
        std::lock_guard<std::mutex> present(PresentLock());
        d->presenter = SdlX11PresenterCreate(s);
    }
    w->backendData = d;
    if (g_displayFd < 0 && g_wakeFd >= 0 && (g_display = SdlX11Display(s)) != nullptr)
        g_displayFd = SdlX11ConnectionFd(g_display);
    ApplyLimits(w);
    if (w->owner && Sdl(w->owner)) SDL_SetWindowModalFor(s, Sdl(w->owner));
    if (w->topmost) SDL_SetWindowAlwaysOnTop(s, SDL_TRUE);
}

void Destroy(Window* w) {
    if (Data(w)) {
        std::lock_guard<std::mutex> present(PresentLock());
        SdlX11PresenterDestroy(Data(w)->presenter);
    }
    if (Sdl(w)) SDL_DestroyWindow(Sdl(w));
    delete Data(w);
    w->backendData = nullptr;
}

void Show(Window* w) {
    SDL_Window* s = Sdl(w);
    if (!s) return;
    if (!w->visible) {
        SDL_HideWindow(s);
    } else if (w->minimized) {
        SDL_MinimizeWindow(s);
    } else {
        // A window manager drops the "above" state of a window that is withdrawn: stated
        // again before it is mapped, where it reads it.
        if (w->topmost && (SDL_GetWindowFlags(s) & SDL_WINDOW_HIDDEN)) {
            SDL_SetWindowAlwaysOnTop(s, SDL_FALSE);
            SDL_SetWindowAlwaysOnTop(s, SDL_TRUE);
        }
        SDL_ShowWindow(s);
        SDL_RestoreWindow(s);
        int x, y, width, height;
        ContentPlace(w, &x, &y, &width, &height);
        RequestPosition(w, x, y);
    }
}

void Move(Window* w) {
    SDL_Window* s = Sdl(w);
    if (!s) return;
    int x, y, width, height;
    ContentPlace(w, &x, &y, &width, &height);
    ApplyLimits(w);
    SDL_SetWindowSize(s, width, height);
    RequestPosition(w, x, y);
}

void RaiseOne(Window* w) {
    SDL_Window* s = Sdl(w);
    if (!s) return;
    SdlRaiseWithoutFocus(s);
}

// Without a window manager nobody else moves the keyboard focus between our windows.
void Activate(Window* w) {
    if (!g_followingSystem && Sdl(w) && w->visible && !w->minimized) SDL_SetWindowInputFocus(Sdl(w));
}

// The window system's focus is the truth: a window manager may answer a request of ours by
// focusing another window (after a window is hidden, its own choice of the next one).
void FollowSystemFocus(Uint32 windowId) {
    Window* w = FromId(windowId);
    if (!w || w == Ui().active) return;
    g_followingSystem = true;
    InputFocusFromSystem(w);
    g_followingSystem = false;
}

void TopMost(Window* w) {
    if (Sdl(w)) SDL_SetWindowAlwaysOnTop(Sdl(w), w->topmost ? SDL_TRUE : SDL_FALSE);
}

void Title(Window* w) {
    if (Sdl(w)) SDL_SetWindowTitle(Sdl(w), w->text.c_str());
}

constexpr int MAX_SENT = 32;

// The rectangles inside whole (count 0: all of it); more than MAX_SENT: all of it.
int ClipRects(const Rect& whole, const Rect* rects, int count, SDL_Rect (&sent)[MAX_SENT]) {
    if (whole.right <= 0 || whole.bottom <= 0) return 0;
    if (count <= 0) {
        rects = &whole;
        count = 1;
    }
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const int l = std::max(rects[i].left, 0), t = std::max(rects[i].top, 0);
        const int r = std::min(rects[i].right, whole.right), b = std::min(rects[i].bottom, whole.bottom);
        if (l >= r || t >= b) continue;
        if (n < MAX_SENT) sent[n++] = {l, t, r - l, b - t};
        else sent[MAX_SENT - 1] = {0, 0, whole.right, whole.bottom};
    }
    return n;
}

void PresentX11(SdlX11Presenter* presenter, const uint32_t* pixels, int width, int height, const Rect* rects,
                int count) {
    SDL_Rect sent[MAX_SENT];
    if (const int n = ClipRects({0, 0, width, height}, rects, count, sent)) SdlX11Present(presenter, pixels, width, height, sent, n);
}

// Only the changed rectangles are sent to the display: the meters change a few small
// areas of an 800 x 600 window about 43 times a second.
void Present(Window* w, const uint32_t* pixels, int width, int height, const Rect* rects, int count) {
    SDL_Window* s = Sdl(w);
    if (!s || !w->visible || w->minimized) return;
    if (SdlX11Presenter* presenter = Data(w)->presenter) {
        PresentX11(presenter, pixels, width, height, rects, count);
        return;
    }
    SDL_Surface* target = SDL_GetWindowSurface(s);
    if (!target) return;
    SDL_Rect sent[MAX_SENT];
    const int n = ClipRects({0, 0, std::min(width, target->w), std::min(height, target->h)}, rects, count, sent);
    if (n == 0) return;
    SDL_LockSurface(target);
    for (int i = 0; i < n; ++i) {
        const SDL_Rect& r = sent[i];
        SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888, pixels + static_cast<size_t>(r.y) * width + r.x,
                          width * 4, target->format->format,
                          static_cast<uint8_t*>(target->pixels) + static_cast<size_t>(r.y) * target->pitch +
                              static_cast<size_t>(r.x) * target->format->BytesPerPixel,
                          target->pitch);
    }
    SDL_UnlockSurface(target);
    SDL_UpdateWindowSurfaceRects(s, sent, n);
}

void Capture(Window*, bool capture) { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }

int Modifiers(Uint16 mod) {
    int m = 0;
    if (mod & KMOD_SHIFT) m |= KEYMOD_SHIFT;
    if (mod & KMOD_CTRL) m |= KEYMOD_CONTROL;
    if (mod & KMOD_ALT) m |= KEYMOD_ALT;
    return m;
}

// Our key code, and for other printable keys the character in bits 8-15 of the modifiers.
unsigned KeyOf(SDL_Keycode k, int* extra) {
    *extra = 0;
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<unsigned>('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<unsigned>('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return KEY_F1 + static_cast<unsigned>(k - SDLK_F1);
    switch (k) {
    case SDLK_BACKSPACE: return KEY_BACKSPACE;
    case SDLK_TAB: return KEY_TAB;
    case SDLK_RETURN: case SDLK_KP_ENTER: return KEY_RETURN;
    case SDLK_ESCAPE: return KEY_ESCAPE;
    case SDLK_SPACE: return KEY_SPACE;
    case SDLK_PAGEUP: return KEY_PAGE_UP;
    case SDLK_PAGEDOWN: return KEY_PAGE_DOWN;
    case SDLK_END: return KEY_END;
    case SDLK_HOME: return KEY_HOME;
    case SDLK_LEFT: return KEY_LEFT;
    case SDLK_UP: return KEY_UP;
    case SDLK_RIGHT: return KEY_RIGHT;
    case SDLK_DOWN: return KEY_DOWN;
    case SDLK_INSERT: return KEY_INSERT;
    case SDLK_DELETE: return KEY_DELETE;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return KEY_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return KEY_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return KEY_ALT;
    case SDLK_PERIOD: return KEY_OEM_PERIOD;
    case SDLK_COMMA: return KEY_OEM_COMMA;
    case SDLK_MINUS: return KEY_OEM_MINUS;
    case SDLK_SLASH: return KEY_OEM_SLASH;
    default:
        if (k > 32 && k < 127) {
            *extra = static_cast<int>(k) << 8;
            return KEY_OEM_OTHER;
        }
        return 0;
    }
}

void ToScreen(Window* w, int x, int y, int* sx, int* sy) {
    Rect c = WindowContentRect(w);
    *sx = w->rect.left + c.left + x;
    *sy = w->rect.top + c.top + y;
}

void Poll() {
    // One look at the connection per pass (SDL_PollEvent would look again for every event).
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        switch (e.type) {
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            Uint32 id = e.type == SDL_MOUSEMOTION ? e.motion.windowID : e.button.windowID;
            Window* w = FromId(id);
            if (!w) break;
            int sx, sy;
            if (e.type == SDL_MOUSEMOTION) {
                ToScreen(w, e.motion.x, e.motion.y, &sx, &sy);
                InputMouse(sx, sy, MSG_MOUSE_MOVE, w);
            } else {
                ToScreen(w, e.button.x, e.button.y, &sx, &sy);
                bool down = e.type == SDL_MOUSEBUTTONDOWN;
                if (e.button.button == SDL_BUTTON_LEFT)
                    InputMouse(sx, sy, down ? MSG_MOUSE_DOWN : MSG_MOUSE_UP, w);
                else if (e.button.button == SDL_BUTTON_RIGHT)
                    InputMouse(sx, sy, down ? MSG_RIGHT_DOWN : MSG_RIGHT_UP, w);
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            Window* w = FromId(e.wheel.windowID);
            if (!w) break;
            int x = 0, y = 0, sx, sy;
            SDL_GetMouseState(&x, &y);
            ToScreen(w, x, y, &sx, &sy);
            int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (notches) InputWheel(sx, sy, notches);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // A key goes to the window the window system gave it to, even when its focus
            // event has not reached us.
            FollowSystemFocus(e.key.windowID);
            int extra = 0;
            unsigned key = KeyOf(e.key.keysym.sym, &extra);
            if (key) InputKey(key, e.type == SDL_KEYDOWN, Modifiers(e.key.keysym.mod) | extra);
            break;
        }
        case SDL_WINDOWEVENT: {
            Window* w = FromId(e.window.windowID);
            if (!w) break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: InputClose(w); break;
            case SDL_WINDOWEVENT_MOVED: {
                SdlWindow* d = Data(w);
                const int x = e.window.data1, y = e.window.data2;
                if (x == d->x && y == d->y) break;
                if (UiClock::now() - d->requestedAt < std::chrono::seconds(2) && d->retries < 3) {
                    d->retries++;
                    SDL_SetWindowPosition(d->window, d->x, d->y);
                    break;
                }
                Rect c = WindowContentRect(w);
                d->x = x;
                d->y = y;
                if (w->visible && !w->minimized) InputMoved(w, x - c.left, y - c.top);
                break;
            }
            case SDL_WINDOWEVENT_MINIMIZED: InputMinimized(w, true); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                // A window manager activated it (its caption, a task list, its choice after a
                // window was hidden), or the echo of a request of ours: either way the active
                // window from here on. An echo of an older request is overtaken by the events
                // of the later ones, which follow it in the queue.
                FollowSystemFocus(e.window.windowID);
                break;
            case SDL_WINDOWEVENT_RESTORED:
                if (w->minimized) InputMinimized(w, false);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                InputResized(w, e.window.data1, e.window.data2);
                ComposeRepaintAll(w);
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
                ComposeRepaintAll(w);
                break;
            default: break;
            }
            break;
        }
        default: break;
        }
    }
}

// Waits on the X11 connection and the eventfd together. Every pass of the loop has just
// taken the events (Poll); what came since is in SDL's queue (events SDL sends itself) or
// in Xlib's (read while a request waited for its reply), else the connection shows it.
void WaitOnDisplay(int displayFd, UiClock::time_point deadline) {
    if (SdlX11FlushAndPeek(g_display)) return;
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
    int timeout = -1;
    if (deadline != UiClock::time_point::max()) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - UiClock::now()).count();
        if (ms <= 0) return;
        timeout = static_cast<int>(std::min<long long>(ms, 1000000));
    }
    pollfd fds[2] = {{displayFd, POLLIN, 0}, {g_wakeFd, POLLIN, 0}};
    (void)poll(fds, 2, timeout);
    // One read takes the whole count.
    uint64_t count = 0;
    if (fds[1].revents & POLLIN) (void)!read(g_wakeFd, &count, sizeof count);
}

void Wait(UiClock::time_point deadline) {
    if (const int fd = g_displayFd.load(); fd >= 0) {
        WaitOnDisplay(fd, deadline);
        return;
    }
    if (deadline == UiClock::time_point::max()) {
        SDL_WaitEvent(nullptr);
        return;
    }
    auto now = UiClock::now();
    if (deadline <= now) return;
    // SDL waits in whole milliseconds: wait the whole ones for events, sleep the rest, so
    // that a 5 ms timer keeps its period.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
    if (us >= 1000)
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<long long>(us / 1000, 1000000)));
    else
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void Wake() {
    if (!g_up) return;
    if (g_displayFd.load() >= 0) {
        const uint64_t one = 1;
        (void)!write(g_wakeFd, &one, sizeof one);
        return;
    }
    if (g_wakeEvent == static_cast<Uint32>(-1)) return;
    SDL_Event e;
    SDL_zero(e);
    e.type = g_wakeEvent;
    SDL_PushEvent(&e);
}

double RefreshHz() {
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    return 60.0;
}

// A window shown through a presenter on its own connection may be presented by the layer's
// presenting thread too (the present lock keeps the connection to one thread at a time).
void* DirectTarget(Window* w) {
    SdlX11Presenter* p = Data(w) ? Data(w)->presenter : nullptr;
    return p && SdlX11PresenterOwnConnection(p) ? p : nullptr;
}

void PresentDirect(void* target, const uint32_t* pixels, int width, int height, const Rect* rects, int count) {
    PresentX11(static_cast<SdlX11Presenter*>(target), pixels, width, height, rects, count);
}

UiBackend g_sdl = {
    "sdl", nullptr, Shutdown, ScreenSize, Create, Destroy, Show, Move, RaiseOne, Activate, TopMost, Title,
    Present, Capture, Poll, Wait, Wake, 60.0, DirectTarget, PresentDirect,
};

int InitAndRate() {
    if (!Init()) return 0;
    g_sdl.refreshHz = RefreshHz();
    return 1;
}

}  // namespace

const UiBackend* SdlBackend() {
    g_sdl.init = InitAndRate;
    return &g_sdl;
}
