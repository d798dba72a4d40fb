// X11 specifics of the sdl backend: raising a window without taking the input focus, an
// error handler for windows that vanish, and the connection to wait on. Apart because the
// X11 headers define names (Window, Font) that the layer uses for its own records.
#include <SDL.h>
#include <SDL_syswm.h>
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
