// Presenting on X11 without the window surface of SDL: that one ends every update with a
// round trip to the server (XSync), which costs the user interface thread a second sleep
// and wake-up per frame. XPutImage copies the rectangles into the request stream before it
// returns, so the composed pixels may change right after; XFlush sends them.
//
// The presenters share one connection of their own, so that the layer's presenting thread
// can show what the meters' thread drew without waking the user interface thread: SDL's
// connection belongs to that thread. Callers hold the present lock, which keeps this
// connection to one thread at a time and the presents in order; a server that stops
// reading holds the caller here (never the thread that drew). Drawing into a window of
// another connection is plain X.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

struct SdlX11Presenter {
    Display* display = nullptr;  // g_own, or SDL's when no connection of our own could be had
    ::Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
};

namespace {

Display* g_own = nullptr;
int g_ownUsers = 0;

// Our connection to the display of SDL's, opened for the first presenter.
Display* OwnConnection(Display* sdl) {
    if (!g_own) g_own = XOpenDisplay(DisplayString(sdl));
    return g_own;
}

void OwnConnectionRelease() {
    if (--g_ownUsers > 0 || !g_own) return;
    XCloseDisplay(g_own);
    g_own = nullptr;
}

// Our pixels are 32-bit 0x00RRGGBB in host order: the window's visual must have those
// masks and its depth a 32-bit pixmap format.
bool PixelsFit(Display* display, const XWindowAttributes& a) {
    if (!a.visual || a.visual->red_mask != 0xFF0000 || a.visual->green_mask != 0xFF00 || a.visual->blue_mask != 0xFF)
        return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool fits = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == a.depth) fits = formats[i].bits_per_pixel == 32;
    if (formats) XFree(formats);
    return fits;
}

}  // namespace

SdlX11Presenter* SdlX11PresenterCreate(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* sdl = info.info.x11.display;
    XWindowAttributes a;
    // A round trip on SDL's connection: the server has the window before ours names it.
    if (!XGetWindowAttributes(sdl, info.info.x11.window, &a) || !PixelsFit(sdl, a)) return nullptr;
    Display* own = OwnConnection(sdl);
    Display* display = own ? own : sdl;
    GC gc = XCreateGC(display, info.info.x11.window, 0, nullptr);
    if (!gc) {
        if (own && g_ownUsers == 0) OwnConnectionRelease();
        return nullptr;
    }
    if (own) ++g_ownUsers;
    auto* p = new SdlX11Presenter;
    p->display = display;
    p->window = info.info.x11.window;
    p->gc = gc;
    p->visual = a.visual;
    p->depth = a.depth;
    return p;
}

void SdlX11PresenterDestroy(SdlX11Presenter* p) {
    if (!p) return;
    XFreeGC(p->display, p->gc);
    if (p->display == g_own) {
        // Everything sent for the window reaches the server before SDL destroys it.
        XSync(p->display, False);
        OwnConnectionRelease();
    }
    delete p;
}

bool SdlX11PresenterOwnConnection(const SdlX11Presenter* p) { return p && p->display == g_own; }

// rects: changed areas inside width x height (already clipped).
void SdlX11Present(SdlX11Presenter* p, const uint32_t* pixels, int width, int height, const SDL_Rect* rects,
                   int count) {
    XImage image{};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(const_cast<uint32_t*>(pixels));
    image.byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = image.byte_order;
    image.bitmap_pad = 32;
    image.depth = p->depth;
    image.bytes_per_line = width * 4;
    image.bits_per_pixel = 32;
    image.red_mask = p->visual->red_mask;
    image.green_mask = p->visual->green_mask;
    image.blue_mask = p->visual->blue_mask;
    if (!XInitImage(&image)) return;
    for (int i = 0; i < count; ++i)
        XPutImage(p->display, p->window, p->gc, &image, rects[i].x, rects[i].y, rects[i].x, rects[i].y, rects[i].w,
                  rects[i].h);
    XFlush(p->display);
}
