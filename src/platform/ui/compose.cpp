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

namespace {

Rect Intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

bool Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

Rect Union(const Rect& a, const Rect& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace

namespace {

// An open batch of drawing on this thread, and whether it touched a surface that would
// have woken the user interface thread.
thread_local int t_batchDepth = 0;
thread_local bool t_batchWake = false;

}  // namespace

void DrawBatchBegin() { ++t_batchDepth; }

void DrawBatchEnd() {
    if (t_batchDepth <= 0 || --t_batchDepth > 0 || !t_batchWake) return;
    t_batchWake = false;
    UiWake();
}

void SurfaceTouched(Surface* surface) { SurfaceTouched(surface, {0, 0, surface->width, surface->height}); }

// Drawing on another thread wakes the user interface thread once per composition (the
// first touch after one), at the end of the drawing thread's batch if one is open.
void SurfaceTouched(Surface* surface, const Rect& area) {
    Window* owner = surface->owner;
    if (!owner) return;
    const Rect drawn = Intersect(area, {0, 0, surface->width, surface->height});
    if (Empty(drawn)) return;
    surface->damage = Union(surface->damage, drawn);
    if (owner->root->touched.exchange(true) || UiOnUiThread()) return;
    if (t_batchDepth > 0) t_batchWake = true;
    else UiWake();
}

namespace {

// Damage rectangles of one composition, in composed pixels. More than this many separate
// ones are merged into their bounding box.
constexpr int MAX_DAMAGE_RECTS = 32;

struct Damage {
    Rect rects[MAX_DAMAGE_RECTS];
    int count = 0;
    bool all = false;

    void Add(const Rect& r) {
        if (Empty(r) || all) return;
        for (int i = 0; i < count; ++i) {
            if (Empty(Intersect(rects[i], r))) continue;
            rects[i] = Union(rects[i], r);  // overlapping: one rectangle
            return;
        }
        if (count < MAX_DAMAGE_RECTS) {
            rects[count++] = r;
            return;
        }
        Rect box = r;
        for (int i = 0; i < count; ++i) box = Union(box, rects[i]);
        rects[0] = box;
        count = 1;
    }
};

// Takes the damage of w and its descendants (surface lock held), as the composition places
// them: w's outer top-left at (ox, oy), visible parts inside clip. Hidden windows' damage is
// dropped: showing them again recomposes everything.
void CollectDamage(const Window* w, int ox, int oy, Rect clip, bool visible, Damage* damage) {
    Surface* s = w->surface.get();
    if (visible && !Empty(s->damage))
        damage->Add(Intersect(clip, {ox + s->damage.left, oy + s->damage.top, ox + s->damage.right,
                                     oy + s->damage.bottom}));
    s->damage = {0, 0, 0, 0};
    const Rect client = Intersect(clip, {ox + s->client.left, oy + s->client.top, ox + s->client.right,
                                         oy + s->client.bottom});
    for (const Window* c : w->children)
        CollectDamage(c, ox + s->client.left + c->rect.left, oy + s->client.top + c->rect.top, client,
                      visible && c->visible, damage);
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

// Composes what changed: everything when the root is dirty (or its size changed), else the
// damage of the surfaces drawn into.
void ComposeDamage(Window* root, Damage* damage) {
    const bool all = root->dirty.exchange(false);
    root->touched = false;
    Rect content = WindowContentRect(root);
    int w = content.right - content.left, h = content.bottom - content.top;
    std::lock_guard<std::mutex> lock(SurfaceLock());
    const size_t pixels = static_cast<size_t>(std::max(0, w)) * static_cast<size_t>(std::max(0, h));
    damage->all = all || root->composed.size() != pixels || root->composedWidth != w;
    root->composed.resize(pixels);
    root->composedWidth = w;
    root->composedHeight = h;
    const Rect whole{0, 0, std::max(0, w), std::max(0, h)};
    CollectDamage(root, -content.left, -content.top, whole, true, damage);
    if (w <= 0 || h <= 0) return;
    if (damage->all) {
        ComposeWindow(root, root->composed, w, -content.left, -content.top, whole);
        return;
    }
    for (int i = 0; i < damage->count; ++i)
        ComposeWindow(root, root->composed, w, -content.left, -content.top, damage->rects[i]);
}

}  // namespace

void ComposeRoot(Window* root) {
    Damage damage;
    ComposeDamage(root, &damage);
}

// Presents every window with something new, at most once per display frame: a window
// presented less than a frame ago is due at the end of that frame.
void ComposeAndPresentDue(UiClock::time_point now, UiClock::time_point* nextDue) {
    UiState& ui = Ui();
    const double hz = ui.backend->refreshHz > 0 ? ui.backend->refreshHz : 60.0;
    const auto interval = std::chrono::duration_cast<UiClock::duration>(std::chrono::duration<double>(1.0 / hz));
    for (Window* w : ui.topLevel) {
        if (!w->visible || w->minimized || !(w->dirty.load() || w->touched.load())) continue;
        if (now - w->lastPresent < interval) {
            // In whole milliseconds (the backends wait in milliseconds): a wait that ends
            // there needs no second, shorter one for the rest.
            *nextDue = std::min(*nextDue, now + std::chrono::ceil<std::chrono::milliseconds>(w->lastPresent + interval - now));
            continue;
        }
        Damage damage;
        ComposeDamage(w, &damage);
        // A composition for reading pixels took damage that was not shown yet.
        if (w->presentAll) damage.all = true;
        w->presentAll = false;
        if (!damage.all && damage.count == 0) continue;
        ui.backend->present(w, w->composed.data(), w->composedWidth, w->composedHeight, damage.rects,
                            damage.all ? 0 : damage.count);
        w->lastPresent = now;
        w->presents++;
    }
}

void UiComposeNow(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    if (!w) return;
    w = w->root;
    ComposeRoot(w);
    w->presentAll = true;
}

Color UiReadPixel(WindowHandle window, int x, int y) {
    Window* w = WindowFromHandle(window);
    if (!w) return COLOR_INVALID;
    Window* root = w->root;
    // Composed pixels stay valid until something draws, moves, shows or hides.
    if (root->dirty.load() || root->touched.load() || root->composed.empty()) UiComposeNow(root);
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
