// X11 specifics of the sdl backend: raising a window without taking the input focus, an
// error handler for windows that vanish, and the connection to wait on. Apart because the
// X11 headers define names (Window, Font) that the layer uses for its own records.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace {

XErrorHandler g_previousHandler = nullptr;

// A window can go between the moment a request names it and the moment the server acts
// on it (one of ours just destroyed, the window manager's frame of it): nothing is left
// to do then. Xlib's default handler would end the program; other errors still go to the
// handler that was there before.
int IgnoreVanishedWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

}  // namespace

void SdlX11InstallErrorHandler() {
    static bool installed = false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (installed || !driver || std::strcmp(driver, "x11") != 0) return;
    g_previousHandler = XSetErrorHandler(IgnoreVanishedWindows);
    installed = true;
}

void SdlRaiseWithoutFocus(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XRaiseWindow(info.info.x11.display, info.info.x11.window);
        XFlush(info.info.x11.display);
    } else {
        SDL_RaiseWindow(window);
    }
}

// An owned tool window (panel, dialog, message box) offers no minimise and no maximise:
// the window manager's functions and decorations cut to moving, closing (and resizing when
// the window has a sizing frame). A window manager that minimises a transient window by
// minimising the window it belongs to would otherwise take the main window away with it.
// Some window managers keep minimising for every utility window whatever the hints say;
// the type list names "toolbar" first (a window torn off the main one, which none of them
// minimises) and "utility" for those that do not know it. Set before the window is first
// mapped, when the window manager reads both.
void SdlX11NoMinimise(SDL_Window* window, bool resizable) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    enum : long {
        HINT_FUNCTIONS = 1L << 0,
        HINT_DECORATIONS = 1L << 1,
        FUNCTION_RESIZE = 1L << 1,
        FUNCTION_MOVE = 1L << 2,
        FUNCTION_CLOSE = 1L << 5,
        DECORATION_BORDER = 1L << 1,
        DECORATION_RESIZE = 1L << 2,
        DECORATION_TITLE = 1L << 3,
        DECORATION_MENU = 1L << 4,
    };
    const long hints[5] = {HINT_FUNCTIONS | HINT_DECORATIONS,
                           FUNCTION_MOVE | FUNCTION_CLOSE | (resizable ? long{FUNCTION_RESIZE} : 0L),
                           DECORATION_BORDER | DECORATION_TITLE | DECORATION_MENU | (resizable ? long{DECORATION_RESIZE} : 0L),
                           0, 0};
    Display* d = info.info.x11.display;
    const Atom atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, info.info.x11.window, atom, atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
    const Atom types[2] = {XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLBAR", False),
                           XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False)};
    XChangeProperty(d, info.info.x11.window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(types), 2);
    XFlush(d);
}

// The window's X11 connection (a Display), or null (another video driver).
void* SdlX11Display(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

// Sends what Xlib holds back and says whether events were read into its queue already (by
// a request that waited for its reply): the connection's descriptor shows no input then.
// No system call when nothing is held back.
bool SdlX11FlushAndPeek(void* display) {
    Display* d = static_cast<Display*>(display);
    XFlush(d);
    return XEventsQueued(d, QueuedAlready) > 0;
}

// The file descriptor of an X11 connection from SdlX11Display.
int SdlX11ConnectionFd(void* display) { return ConnectionNumber(static_cast<Display*>(display)); }
