// Composition of top-level windows from their own and their visible children's surfaces.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/ui_internal.h"

std::mutex& SurfaceLock() {
    static std::mutex lock;
    return lock;
}

void SurfaceTouched(Surface* surface) {
    Window* owner = surface->owner;
    if (!owner) return;
    if (!owner->root->dirty.exchange(true) && !UiOnUiThread()) UiWake();
}

namespace {

Rect Intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Copies w's surface with its outer top-left at (ox, oy) of the target, inside clip, then
// its visible children, bottom first, inside its client area.
void ComposeWindow(const Window* w, std::vector<uint32_t>& out, int outW, int ox, int oy, Rect clip) {
    const Surface* s = w->surface.get();
    Rect area = Intersect(clip, {ox, oy, ox + s->width, oy + s->height});
    for (int y = area.top; y < area.bottom; ++y) {
        if (area.left >= area.right) break;
        std::memcpy(out.data() + static_cast<size_t>(y) * static_cast<size_t>(outW) + static_cast<size_t>(area.left),
                    s->pixels.data() + static_cast<size_t>(y - oy) * static_cast<size_t>(s->width) +
                        static_cast<size_t>(area.left - ox),
                    static_cast<size_t>(area.right - area.left) * sizeof(uint32_t));
    }
    Rect client = Intersect(clip, {ox + s->client.left, oy + s->client.top, ox + s->client.right,
                                   oy + s->client.bottom});
    if (client.left >= client.right || client.top >= client.bottom) return;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        const Window* c = *it;
        if (!c->visible) continue;
        ComposeWindow(c, out, outW, ox + s->client.left + c->rect.left, oy + s->client.top + c->rect.top, client);
    }
}

}  // namespace

void ComposeRoot(Window* root) {
    Rect content = WindowContentRect(root);
    int w = content.right - content.left, h = content.bottom - content.top;
    std::lock_guard<std::mutex> lock(SurfaceLock());
    root->composed.resize(static_cast<size_t>(std::max(0, w)) * static_cast<size_t>(std::max(0, h)));
    root->composedWidth = w;
    root->composedHeight = h;
    if (w <= 0 || h <= 0) return;
    ComposeWindow(root, root->composed, w, -content.left, -content.top, {0, 0, w, h});
}

void ComposeAndPresentDue(UiClock::time_point now, UiClock::time_point* nextDue) {
    UiState& ui = Ui();
    const double hz = ui.backend->refreshHz > 0 ? ui.backend->refreshHz : 60.0;
    const auto interval = std::chrono::duration_cast<UiClock::duration>(std::chrono::duration<double>(1.0 / hz));
    for (Window* w : ui.topLevel) {
        if (!w->visible || w->minimized || !w->dirty.load()) continue;
        if (now - w->lastPresent < interval) {
            *nextDue = std::min(*nextDue, w->lastPresent + interval);
            continue;
        }
        w->dirty = false;
        ComposeRoot(w);
        ui.backend->present(w, w->composed.data(), w->composedWidth, w->composedHeight);
        w->lastPresent = now;
        w->presents++;
    }
}

void UiComposeNow(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    if (!w) return;
    w = w->root;
    w->dirty = false;
    ComposeRoot(w);
}

Color UiReadPixel(WindowHandle window, int x, int y) {
    Window* w = WindowFromHandle(window);
    if (!w) return COLOR_INVALID;
    Window* root = w->root;
    // Composed pixels stay valid until something draws, moves, shows or hides.
    if (root->dirty.load() || root->composed.empty()) UiComposeNow(root);
    Point o = WindowClientOrigin(w);
    Rect content = WindowContentRect(root);
    int cx = o.x + x - root->rect.left - content.left;
    int cy = o.y + y - root->rect.top - content.top;
    if (cx < 0 || cy < 0 || cx >= root->composedWidth || cy >= root->composedHeight) return COLOR_INVALID;
    return root->composed[static_cast<size_t>(cy) * static_cast<size_t>(root->composedWidth) + static_cast<size_t>(cx)];
}

int64_t UiLastPresentNanoseconds(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    if (!w || w->root->presents.load() == 0) return 0;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(w->root->lastPresent.time_since_epoch()).count();
}

uint64_t UiPresentCount(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    return w ? w->root->presents.load() : 0;
}

int WritePng(const char* path, const uint32_t* pixels, int width, int height) {
    if (!path || width <= 0 || height <= 0) return 0;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                         width * 4, SDL_PIXELFORMAT_RGB888);
    if (!s) return 0;
    int ok = IMG_SavePNG(s, path) == 0;
    SDL_FreeSurface(s);
    return ok;
}

int UiSavePng(WindowHandle window, const char* path) {
    Window* w = WindowFromHandle(window);
    if (!w) return 0;
    UiComposeNow(w->root);
    return WritePng(path, w->root->composed.data(), w->root->composedWidth, w->root->composedHeight);
}
