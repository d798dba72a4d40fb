// Under X: with the layer up on the sdl backend, a request that names a window which no
// longer exists must not end the program. Prints "survived" and exits 0; Xlib's default
// handler would print the error and exit 1.
#include <X11/Xlib.h>

#include <cstdio>

// From platform/ui/ui.h, whose record names clash with the X11 headers.
int UiInit(const char* backend);
void UiShutdown();

int main() {
    if (!UiInit("sdl")) return 77;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 77;
    // An id in our client's range that names no window.
    const ::Window gone = static_cast<::Window>(XAllocID(display));
    XRaiseWindow(display, gone);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, gone, &attributes);
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("survived\n");
    UiShutdown();
    return 0;
}
