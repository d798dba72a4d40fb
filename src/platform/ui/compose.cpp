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

std::mutex& PresentLock() {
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

// An open batch of drawing on this thread, and whether it touched a surface.
thread_local int t_batchDepth = 0;
thread_local bool t_batchTouched = false;
thread_local bool t_batchWake = false;  // one of them untouched since its last composition
// The top-level windows the open batch drew into, and whether it drew where the presenting
// thread cannot show it (a surface outside the layers, too many windows, a window that is
// not one of the presenter's).
constexpr int BATCH_ROOTS = 4;
thread_local Window* t_batchRoots[BATCH_ROOTS];
thread_local int t_batchRootCount = 0;
thread_local bool t_batchElsewhere = false;
// Batches open on any thread: the presenting thread waits for their end, so that the screen
// never shows half of one; g_passWaits tells the end of one to ring it. Each side writes its
// own before it reads the other's: one of them sees the other.
std::atomic<int> g_batchesOpen{0};
std::atomic<bool> g_passWaits{false};

// Batches of drawing from other threads (the meters, once per audio block) come at a
// steady pace. Having seen them come one period apart, the user interface thread sleeps
// until just after the next one is due and takes it then, so that the drawing thread need
// not wake it (a system call, and an interrupt of another processor when it sleeps there).
// g_lookAtNs != 0 promises that look; 0 means a drawing thread must wake it. The drawing
// thread marks the window touched before it reads the promise, and the user interface
// thread withdraws the promise before it reads the marks: one of them sees the other.
// Batches that the presenting thread shows (the usual case) take no part in this.
std::atomic<int64_t> g_lookAtNs{0};
std::atomic<int64_t> g_batchEndNs{0};     // when another thread last ended a batch
std::atomic<uint64_t> g_batchCount{0};    // batches ended by other threads
// Between batches more than this apart (or nearer than a frame) there is no pace to follow.
constexpr int64_t PACE_MAX_NS = 100'000'000;
// How long after a batch's due time the look comes: the batches' jitter.
constexpr int64_t LOOK_LATE_NS = 3'000'000;

int64_t Ns(UiClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void WakeUnlessPromised() {
    if (g_lookAtNs.load() == 0) UiWake();
}

}  // namespace

void DrawBatchBegin() {
    if (t_batchDepth++ == 0) g_batchesOpen.fetch_add(1);
}

// The drawing thread only publishes what it drew: the damage stays with the surfaces, and
// the presenting thread is rung (never waited on) for windows it shows; for others the user
// interface thread is woken (or looks in on its promise). Neither takes the present lock,
// so a display server that stops reading never stops the drawing thread.
void DrawBatchEnd() {
    if (t_batchDepth <= 0 || --t_batchDepth > 0) return;
    const bool touched = t_batchTouched;
    bool presenter = touched && !t_batchElsewhere && PresenterRunning();
    for (int i = 0; presenter && i < t_batchRootCount; ++i) presenter = t_batchRoots[i]->presenterShows.load();
    t_batchTouched = false;
    t_batchRootCount = 0;
    t_batchElsewhere = false;
    g_batchesOpen.fetch_sub(1);
    const bool waited = g_passWaits.load() && g_passWaits.exchange(false);
    if ((touched || waited) && PresenterRunning()) PresenterPublish();
    if (touched && !presenter) {
        g_batchEndNs.store(Ns(UiClock::now()));
        g_batchCount.fetch_add(1);
        if (t_batchWake) WakeUnlessPromised();
    }
    t_batchWake = false;
}

void SurfaceTouched(Surface* surface) { SurfaceTouched(surface, {0, 0, surface->width, surface->height}); }

// Drawing on another thread marks the window drawn elsewhere; the batch's end (if one is
// open) hands it over, else the first touch after a composition wakes the user interface
// thread.
void SurfaceTouched(Surface* surface, const Rect& area) {
    Window* owner = surface->owner;
    if (!owner) return;
    const Rect drawn = Intersect(area, {0, 0, surface->width, surface->height});
    if (Empty(drawn)) return;
    surface->damage = Union(surface->damage, drawn);
    Window* root = owner->root;
    if (UiOnUiThread()) {
        root->touched = true;
        return;
    }
    const bool first = !root->drawnElsewhere.exchange(true);
    if (t_batchDepth > 0) {
        t_batchTouched = true;
        t_batchWake = t_batchWake || first;
        if (!surface->inLayers) t_batchElsewhere = true;
        int i = 0;
        while (i < t_batchRootCount && t_batchRoots[i] != root) ++i;
        if (i == t_batchRootCount) {
            if (i < BATCH_ROOTS) t_batchRoots[t_batchRootCount++] = root;
            else t_batchElsewhere = true;
        }
    } else if (first) {
        WakeUnlessPromised();
    }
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

// Copies surface s with its outer top-left at (ox, oy) of the target, inside clip.
void CopySurface(const Surface* s, std::vector<uint32_t>& out, int outW, int ox, int oy, const Rect& clip) {
    const Rect area = Intersect(clip, {ox, oy, ox + s->width, oy + s->height});
    for (int y = area.top; y < area.bottom && area.left < area.right; ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * static_cast<size_t>(outW) + static_cast<size_t>(area.left),
                    s->pixels.data() + static_cast<size_t>(y - oy) * static_cast<size_t>(s->width) +
                        static_cast<size_t>(area.left - ox),
                    static_cast<size_t>(area.right - area.left) * sizeof(uint32_t));
}

// Copies w's surface with its outer top-left at (ox, oy) of the target, inside clip, then
// its visible children, bottom first, inside its client area.
void ComposeWindow(const Window* w, std::vector<uint32_t>& out, int outW, int ox, int oy, Rect clip) {
    const Surface* s = w->surface.get();
    CopySurface(s, out, outW, ox, oy, clip);
    Rect client = Intersect(clip, {ox + s->client.left, oy + s->client.top, ox + s->client.right,
                                   oy + s->client.bottom});
    if (client.left >= client.right || client.top >= client.bottom) return;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        const Window* c = *it;
        if (!c->visible) continue;
        ComposeWindow(c, out, outW, ox + s->client.left + c->rect.left, oy + s->client.top + c->rect.top, client);
    }
}

// The visible surfaces of w and its descendants in composition order (surface lock held),
// as ComposeWindow places them.
void CollectLayers(Window* w, int ox, int oy, Rect clip, std::vector<ComposeLayer>* layers) {
    Surface* s = w->surface.get();
    s->inLayers = true;
    layers->push_back({w->surface, ox, oy, clip});
    const Rect client = Intersect(clip, {ox + s->client.left, oy + s->client.top, ox + s->client.right,
                                         oy + s->client.bottom});
    if (Empty(client)) return;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        if ((*it)->visible)
            CollectLayers(*it, ox + s->client.left + (*it)->rect.left, oy + s->client.top + (*it)->rect.top, client,
                          layers);
}

// Surface lock held.
void ClearLayers(Window* root) {
    for (ComposeLayer& l : root->layers) l.surface->inLayers = false;
    root->layers.clear();
}

// Composes what changed: everything when the root is dirty (or its size changed), else the
// damage of the surfaces drawn into. Present lock held.
void ComposeDamage(Window* root, Damage* damage) {
    const bool all = root->dirty.exchange(false);
    root->touched = false;
    root->drawnElsewhere = false;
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
    // Every composition here follows the tree as it is now; the layers follow with it.
    if (root->directTarget) {
        ClearLayers(root);
        CollectLayers(root, -content.left, -content.top, whole, &root->layers);
    }
    if (w <= 0 || h <= 0) return;
    if (damage->all) {
        ComposeWindow(root, root->composed, w, -content.left, -content.top, whole);
        return;
    }
    for (int i = 0; i < damage->count; ++i)
        ComposeWindow(root, root->composed, w, -content.left, -content.top, damage->rects[i]);
}

}  // namespace

bool ComposePending(const Window* root) {
    return root->dirty.load() || root->touched.load() || root->drawnElsewhere.load();
}

void ComposeRepaintAll(Window* root) {
    std::lock_guard<std::mutex> present(PresentLock());
    root->dirty = true;
    root->lastPresent = {};
}

namespace {

// Top-level windows that the presenting thread shows what other threads drew into
// (present lock).
constexpr int MAX_DIRECT = 16;
Window* g_direct[MAX_DIRECT] = {};
void (*g_presentDirect)(void*, const uint32_t*, int, int, const Rect*, int) = nullptr;
int64_t g_frameNs = 0;

Window** DirectSlot(const Window* w) {
    for (Window*& d : g_direct)
        if (d == w) return &d;
    return nullptr;
}

void DirectEnd(Window* w) {
    if (Window** slot = DirectSlot(w)) *slot = nullptr;
    w->directTarget = nullptr;
    w->presenterShows = false;
    std::lock_guard<std::mutex> lock(SurfaceLock());
    ClearLayers(w);
}

UiClock::time_point PresentDirectPass();

// A top-level window with a backend target may be presented from any thread while it is
// shown (hidden, drawing into it needs no one to present it); its layers come from the
// composition just made. Present lock held.
void DirectUpdate(Window* w, const UiBackend* backend, UiClock::duration frame) {
    void* target = backend->directTarget && backend->presentDirect ? backend->directTarget(w) : nullptr;
    w->directShown = w->visible && !w->minimized;
    if (target == w->directTarget) return;
    DirectEnd(w);
    Window** slot = target ? DirectSlot(nullptr) : nullptr;
    if (!slot) return;
    *slot = w;
    w->directTarget = target;
    g_presentDirect = backend->presentDirect;
    g_frameNs = std::chrono::duration_cast<std::chrono::nanoseconds>(frame).count();
    Rect content = WindowContentRect(w);
    {
        std::lock_guard<std::mutex> lock(SurfaceLock());
        CollectLayers(w, -content.left, -content.top,
                      {0, 0, std::max(0, content.right - content.left), std::max(0, content.bottom - content.top)},
                      &w->layers);
    }
    PresenterStart(PresentDirectPass);
    w->presenterShows = true;
}

// The presenting thread's pass: composes and presents, from its layers, the damage of each
// window of its own that another thread drew into, at most once a frame. A window changed
// since its layers were made (or composed for reading) goes to the user interface thread,
// which is woken for it. Returns when the next pass is due (max: at the next ring).
UiClock::time_point PresentDirectPass() {
    UiClock::time_point due = UiClock::time_point::max();
    g_passWaits.store(true);
    if (g_batchesOpen.load() > 0) return due;  // its end rings again
    g_passWaits.store(false);
    std::lock_guard<std::mutex> present(PresentLock());
    const UiClock::time_point now = UiClock::now();
    bool wakeUi = false;
    for (Window* root : g_direct) {
        if (!root || !root->directShown || !root->drawnElsewhere.load()) continue;  // shown again, it is composed whole
        const Rect whole{0, 0, root->composedWidth, root->composedHeight};
        if (root->dirty.load() || root->presentAll || Empty(whole) ||
            root->composed.size() != static_cast<size_t>(whole.right) * static_cast<size_t>(whole.bottom)) {
            wakeUi = true;
            continue;
        }
        const UiClock::time_point next = root->lastDirectPresent + std::chrono::nanoseconds(g_frameNs);
        if (now < next) {
            due = std::min(due, next);
            continue;
        }
        root->drawnElsewhere = false;
        Damage damage;
        {
            std::lock_guard<std::mutex> lock(SurfaceLock());
            for (ComposeLayer& l : root->layers) {
                Surface* s = l.surface.get();
                if (Empty(s->damage)) continue;
                damage.Add(Intersect(Intersect(l.clip, whole), {l.ox + s->damage.left, l.oy + s->damage.top,
                                                                l.ox + s->damage.right, l.oy + s->damage.bottom}));
                s->damage = {0, 0, 0, 0};
            }
            for (int d = 0; d < damage.count; ++d)
                for (const ComposeLayer& l : root->layers)
                    CopySurface(l.surface.get(), root->composed, whole.right, l.ox, l.oy, Intersect(damage.rects[d], l.clip));
        }
        if (damage.count == 0) continue;
        g_presentDirect(root->directTarget, root->composed.data(), root->composedWidth, root->composedHeight,
                        damage.rects, damage.count);
        root->lastDirectPresent = now;
        root->presents++;
    }
    if (wakeUi) UiWake();
    return due;
}

}  // namespace

void ComposeWindowGone(Window* w) {
    std::lock_guard<std::mutex> present(PresentLock());
    DirectEnd(w);
}

namespace {

int64_t g_seenBatchNs = 0;     // user interface thread: the last batch end it has seen
uint64_t g_seenBatches = 0;
int64_t g_batchPeriodNs = 0;  // 0: no steady pace

// Promises the next look at other threads' drawing, or withdraws the promise.
void PlanNextLook(UiClock::time_point now, UiClock::duration frame, UiClock::time_point* nextDue) {
    const uint64_t count = g_batchCount.load();
    const int64_t end = g_batchEndNs.load();
    if (count != g_seenBatches) {
        const int64_t period = (end - g_seenBatchNs) / static_cast<int64_t>(count - g_seenBatches);
        const bool steady = g_seenBatches != 0 && period >= std::chrono::nanoseconds(frame).count() &&
                            period <= PACE_MAX_NS;
        g_batchPeriodNs = steady ? period : 0;
        g_seenBatches = count;
        g_seenBatchNs = end;
    }
    const int64_t look = g_batchPeriodNs ? g_seenBatchNs + g_batchPeriodNs + LOOK_LATE_NS : 0;
    if (look > Ns(now)) {
        g_lookAtNs = look;
        *nextDue = std::min(*nextDue, UiClock::time_point(std::chrono::nanoseconds(look)));
        return;
    }
    // Late or stopped: the next batch wakes us. One may have come while the promise held.
    g_lookAtNs = 0;
    for (Window* w : Ui().topLevel)
        if (w->visible && !w->minimized && (w->touched.load() || (w->drawnElsewhere.load() && !w->presenterShows.load())))
            *nextDue = std::min(*nextDue, std::max(now, w->lastPresent + frame));
}

}  // namespace

// Presents every window with something new, at most once per display frame: a window
// presented less than a frame ago is due at the end of that frame.
void ComposeAndPresentDue(UiClock::time_point now, UiClock::time_point* nextDue) {
    UiState& ui = Ui();
    const double hz = ui.backend->refreshHz > 0 ? ui.backend->refreshHz : 60.0;
    const auto interval = std::chrono::duration_cast<UiClock::duration>(std::chrono::duration<double>(1.0 / hz));
    std::lock_guard<std::mutex> present(PresentLock());
    for (Window* w : ui.topLevel) {
        if (!w->visible || w->minimized || !ComposePending(w)) {
            DirectUpdate(w, ui.backend, interval);
            continue;
        }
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
        if (damage.all || damage.count > 0) {
            ui.backend->present(w, w->composed.data(), w->composedWidth, w->composedHeight, damage.rects,
                                damage.all ? 0 : damage.count);
            w->lastPresent = now;
            w->presents++;
        }
        DirectUpdate(w, ui.backend, interval);
    }
    PlanNextLook(now, interval, nextDue);
}

namespace {

// Present lock held.
void ComposeForReading(Window* root) {
    Damage damage;
    ComposeDamage(root, &damage);
    root->presentAll = true;
}

}  // namespace

void UiComposeNow(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    if (!w) return;
    std::lock_guard<std::mutex> present(PresentLock());
    ComposeForReading(w->root);
}

Color UiReadPixel(WindowHandle window, int x, int y) {
    Window* w = WindowFromHandle(window);
    if (!w) return COLOR_INVALID;
    Window* root = w->root;
    std::lock_guard<std::mutex> present(PresentLock());
    // Composed pixels stay valid until something draws, moves, shows or hides.
    if (ComposePending(root) || root->composed.empty()) ComposeForReading(root);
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
    std::lock_guard<std::mutex> present(PresentLock());
    const UiClock::time_point last = std::max(w->root->lastPresent, w->root->lastDirectPresent);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(last.time_since_epoch()).count();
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
    std::lock_guard<std::mutex> present(PresentLock());
    ComposeForReading(w->root);
    return WritePng(path, w->root->composed.data(), w->root->composedWidth, w->root->composedHeight);
}
