// Raising an SDL window without taking the input focus, and the X11 connection to wait on.
// Apart because the X11 headers define names (Window, Font) that the layer uses for its own
// records.
#include <SDL.h>
#include <SDL_syswm.h>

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

// The file descriptor of the window's X11 connection, or -1 (another video driver).
int SdlX11ConnectionFd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(info.info.x11.display);
}
