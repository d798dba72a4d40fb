// Pens, brushes, bitmaps, contexts and the drawing primitives.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ui/ui_internal.h"

// Contexts hold a raw pointer to the selected pen, so a created pen must be selected out of every
// context before PenDelete frees it. The stock flag marks the static pens below, which PenDelete
// leaves alone.
struct Pen {
    int style;
    Color color;
    bool stock;
};
// A brush with null set fills nothing, whatever its color says; the primitives test null before
// they read color.
struct Brush {
    Color color;
    bool null;
    bool stock;
};
// The pixels are shared with the context the bitmap is selected into, so they outlive the Bitmap
// itself. selectedInto and the context's bitmap pointer mirror each other; whatever changes one
// must change the other under the surface lock.
struct Bitmap {
    std::shared_ptr<Surface> surface;
    DrawContext* selectedInto = nullptr;
};

// One structure serves window, menu band and memory contexts; the flags decide which calls accept
// it and how it is released. The primitives use only surface and the selected objects, so drawing
// takes the same path for all three kinds.
struct DrawContext {
    uint32_t magic = 0;
    bool memory = false;
    // Set for a window's private context: WindowReleaseContext and PaintEnd then leave it alive.
    bool own = false;
    bool menuBand = false;              // draws into the menu bar band, not the client area
    Window* window = nullptr;           // window contexts
    std::shared_ptr<Surface> surface;   // window surface, or the selected bitmap's
    Bitmap* bitmap = nullptr;           // memory contexts
    Pen* pen = nullptr;
    Brush* brush = nullptr;
    Font* font = nullptr;
    Color textColor = 0, backColor = 0xFFFFFF;
    int backMode = BACK_OPAQUE;
    Point position{0, 0};
};

namespace {

constexpr uint32_t DC_MAGIC = 0x44430001u;

// Initialisers go by field order: style, color, stock for pens; color, null, stock for brushes.
Pen g_nullPen{PEN_NULL, 0, true};
Pen g_blackPen{PEN_SOLID, 0, true};
Brush g_nullBrush{0, true, true};
Brush g_whiteBrush{0xFFFFFF, false, true};

struct SysBrush {
    int index;
    Brush brush;
};
// SystemColor and SystemColorBrush both search this table. The button face entry has to stay
// first, because SystemColorBrush falls back to entry 0 while SystemColor falls back to the same
// grey written out.
SysBrush g_sysBrushes[] = {
    {SYSCOLOR_BUTTON_FACE, {Rgb(192, 192, 192), false, true}},
    {SYSCOLOR_BUTTON_SHADOW, {Rgb(128, 128, 128), false, true}},
    {SYSCOLOR_WINDOW, {Rgb(255, 255, 255), false, true}},
    {SYSCOLOR_WINDOW_TEXT, {Rgb(0, 0, 0), false, true}},
    {SYSCOLOR_HIGHLIGHT, {Rgb(0, 0, 128), false, true}},
    {SYSCOLOR_HIGHLIGHT_TEXT, {Rgb(255, 255, 255), false, true}},
    {SYSCOLOR_BUTTON_HIGHLIGHT, {Rgb(255, 255, 255), false, true}},
    {SYSCOLOR_GRAY_TEXT, {Rgb(128, 128, 128), false, true}},
};

// Accepts null. Requiring a surface as well lets each caller dereference dc->surface once this has
// passed.
bool Valid(const DrawContext* dc) { return dc && dc->magic == DC_MAGIC && dc->surface; }

// Selects real objects from the start; since the select calls refuse null, the primitives can read
// dc->pen and dc->brush without a test.
void InitDefaults(DrawContext* dc) {
    dc->magic = DC_MAGIC;
    dc->pen = &g_blackPen;
    dc->brush = &g_whiteBrush;
    dc->font = FontStockDefault();
    dc->textColor = 0;
    dc->backColor = 0xFFFFFF;
    dc->backMode = BACK_OPAQUE;
    dc->position = {0, 0};
}

// Client origin and clip of the context's target, in surface pixels.
inline const Rect& Target(const DrawContext* dc) {
    return dc->menuBand ? dc->surface->menuBand : dc->surface->client;
}
inline Point Origin(const DrawContext* dc) { return {Target(dc).left, Target(dc).top}; }
inline Rect Clip(const DrawContext* dc) {
    const Surface* s = dc->surface.get();
    Rect c = Target(dc);
    // Cutting to the surface keeps the row and column arithmetic of the primitives inside the
    // pixel array. A target wholly outside the surface yields left >= right or top >= bottom,
    // which every pixel test then rejects.
    c.left = std::max(c.left, 0);
    c.top = std::max(c.top, 0);
    c.right = std::min(c.right, s->width);
    c.bottom = std::min(c.bottom, s->height);
    return c;
}

// Expects a clip from Clip(), which lies within the surface, so the test also bounds the index. On
// a surface 100 wide, (3, 2) is element 2 * 100 + 3 = 203.
inline void Plot(Surface* s, const Rect& clip, int x, int y, Color c) {
    if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
        s->pixels[static_cast<size_t>(y) * static_cast<size_t>(s->width) + static_cast<size_t>(x)] = c;
}

// Bresenham from (x0, y0) towards (x1, y1), leaving out the end point. Coordinates are
// surface pixels in 64 bits, so that no client coordinate overflows on the way.
void Line(Surface* s, const Rect& clip, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Color c) {
    bool plotEnd = false;
    // A line longer than any surface is first cut to the clip (grown by a pixel) so that the
    // walk stays short; the pixels of the cut line lie within a pixel of the exact ones.
    constexpr int64_t LONG_LINE = 1 << 16;
    // Cuts by the parameter t, where t = 0 is the start and t = 1 the end. Each of the four clip
    // sides either raises t0 or lowers t1.
    if (std::max(std::llabs(x1 - x0), std::llabs(y1 - y0)) > LONG_LINE) {
        const double dx = static_cast<double>(x1 - x0), dy = static_cast<double>(y1 - y0);
        double t0 = 0.0, t1 = 1.0;
        const double p[4] = {-dx, dx, -dy, dy};
        // Distance from the start point to each side: left, right, top, bottom. A negative value
        // means that the start lies beyond that side.
        const double q[4] = {static_cast<double>(x0 - (clip.left - 1)), static_cast<double>(clip.right - x0),
                             static_cast<double>(y0 - (clip.top - 1)), static_cast<double>(clip.bottom - y0)};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0.0) {
                // The line runs parallel to this side and lies beyond it, so no pixel can show.
                if (q[i] < 0.0) return;
                continue;
            }
            // With a clip of columns 0 to 99 and a line from (0, 50) to (200000, 50), the right
            // side gives r = 100 / 200000 = 0.0005. That becomes t1, and the walk ends at x = 100
            // instead of 200000.
            const double r = q[i] / p[i];
            if (p[i] < 0.0) {
                // The line would enter past this side only after it had left through another, so
                // it misses the clip.
                if (r > t1) return;
                t0 = std::max(t0, r);
            } else {
                if (r < t0) return;
                t1 = std::min(t1, r);
            }
        }
        // Both ends are computed from the original start before x0 and y0 are overwritten;
        // assigning earlier would shift the second end.
        const int64_t ax = x0 + std::llround(t0 * dx), ay = y0 + std::llround(t0 * dy);
        const int64_t bx = x0 + std::llround(t1 * dx), by = y0 + std::llround(t1 * dy);
        plotEnd = t1 < 1.0;  // a cut end is not the line's own end point
        x0 = ax, y0 = ay, x1 = bx, y1 = by;
    }
    const int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // dy is kept negative, so err balances the two axes. From (0, 0) to (3, 1): dx = 3, dy = -1,
    // err = 2, and the loop plots (0, 0), (1, 0) and (2, 1), then stops at (3, 1) without plotting
    // it.
    int64_t err = dx + dy;
    auto plot = [&](int64_t x, int64_t y) {
        // The test is made in 64 bits before the casts, so a far coordinate is dropped rather than
        // narrowed into a visible one.
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
            Plot(s, clip, static_cast<int>(x), static_cast<int>(y), c);
    };
    while (!(x0 == x1 && y0 == y1)) {
        plot(x0, y0);
        // e2 is taken once for both tests, because the first step changes err. Both steps may
        // happen in one pass, which gives a diagonal move.
        const int64_t e2 = 2 * err;
        if (e2 >= dy) { err += dy; x0 += sx; }
        if (e2 <= dx) { err += dx; y0 += sy; }
    }
    if (plotEnd) plot(x1, y1);
}

// Holds the surface lock for the enclosing scope. The mutex is not recursive, so no code under a
// Locked may call another primitive that takes one; shared work goes through helpers that do not
// lock.
class Locked {
public:
    Locked() : lock_(SurfaceLock()) {}
private:
    std::lock_guard<std::mutex> lock_;
};

}  // namespace

// Takes no lock itself; the primitives call it with the surface lock held and a clip that lies
// within the surface. With clip columns 0 to 99, l = -5 and r = 3 fill columns 0, 1 and 2. An
// empty or reversed rectangle changes nothing.
void SurfaceFillRect(Surface* s, const Rect& clip, int l, int t, int r, int b, Color c) {
    l = std::max(l, clip.left);
    t = std::max(t, clip.top);
    r = std::min(r, clip.right);
    b = std::min(b, clip.bottom);
    if (l >= r || t >= b) return;
    for (int y = t; y < b; ++y) {
        uint32_t* row = s->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(s->width);
        std::fill(row + l, row + r, c);
    }
}

// ---- System colours and stock objects ----------------------------------------------------
Color SystemColor(int index) {
    for (auto& b : g_sysBrushes)
        if (b.index == index) return b.brush.color;
    return Rgb(192, 192, 192);
}
Brush* SystemColorBrush(int index) {
    for (auto& b : g_sysBrushes)
        if (b.index == index) return &b.brush;
    return &g_sysBrushes[0].brush;
}

Pen* PenCreate(int style, int width, Color color) {
    (void)width;
    // Every style other than PEN_NULL becomes solid. The mask clears the top byte, so a pen's
    // colour can never equal COLOR_INVALID.
    return new Pen{style == PEN_NULL ? PEN_NULL : PEN_SOLID, color & 0xFFFFFFu, false};
}
Pen* PenStockNull() { return &g_nullPen; }
Pen* PenStockBlack() { return &g_blackPen; }
// Returns 0 only for null; a stock pen reports success though it stays.
int PenDelete(Pen* pen) {
    if (!pen) return 0;
    if (!pen->stock) delete pen;
    return 1;
}
Brush* BrushCreateSolid(Color color) { return new Brush{color & 0xFFFFFFu, false, false}; }
Brush* BrushStockNull() { return &g_nullBrush; }
Brush* BrushStockWhite() { return &g_whiteBrush; }
// As with pens, a created brush must no longer be selected in a context, or be a class background,
// when it is deleted.
int BrushDelete(Brush* brush) {
    if (!brush) return 0;
    if (!brush->stock) delete brush;
    return 1;
}
// A stock null brush still reports its stored colour, 0; only a null pointer gives COLOR_INVALID.
Color BrushGetColor(const Brush* brush) { return brush ? brush->color : COLOR_INVALID; }

Bitmap* BitmapCreateCompatible(DcHandle, int width, int height) {
    // The limit bounds the allocation: 16384 x 16384 pixels of 4 bytes are 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    auto* b = new Bitmap;
    b->surface = std::make_shared<Surface>();
    b->surface->width = width;
    b->surface->height = height;
    b->surface->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    // The client area is the whole bitmap, so a memory context has its origin at (0, 0) and clips
    // to the bitmap's edges.
    b->surface->client = {0, 0, width, height};
    return b;
}
int BitmapDelete(Bitmap* bitmap) {
    if (!bitmap) return 0;
    std::lock_guard<std::mutex> lock(SurfaceLock());
    // Still selected: the context keeps the pixels until it is deleted or another bitmap is
    // selected, so that deleting in either order leaks nothing.
    if (bitmap->selectedInto) bitmap->selectedInto->bitmap = nullptr;
    delete bitmap;
    return 1;
}

// ---- Contexts ----------------------------------------------------------------------------
DrawContext* DrawContextCreateForWindow(Window* w) {
    auto* dc = new DrawContext;
    InitDefaults(dc);
    dc->window = w;
    dc->surface = w->surface;
    return dc;
}
// Frees the context and its share of the surface, never the selected objects. It does not unlink a
// bitmap, so MemoryContextDelete does that first.
void DrawContextFree(DrawContext* dc) {
    if (!dc) return;
    dc->magic = 0;
    delete dc;
}

// Unless the window has its own context, every call allocates a new one with default pen, brush,
// font and colours; selections do not carry over from an earlier call.
DcHandle WindowGetContext(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    if (!w) return nullptr;
    if (w->ownContext) return w->ownContext;
    return DrawContextCreateForWindow(w);
}
DcHandle WindowGetMenuBarContext(WindowHandle window) {
    Window* w = WindowFromHandle(window);
    if (!w || !w->menuBar) return nullptr;
    DrawContext* dc = DrawContextCreateForWindow(w);
    // Switches Target(), and with it both origin and clip, from the client area to the band. Such
    // a context is neither memory nor own, so WindowReleaseContext frees it like an ordinary one.
    dc->menuBand = true;
    return dc;
}

int WindowReleaseContext(WindowHandle window, DcHandle context) {
    // Memory contexts are refused here because only MemoryContextDelete unlinks their bitmap.
    if (!Valid(context) || context->memory) return 0;
    if (context->own) return 1;  // kept for the window's life
    (void)window;
    DrawContextFree(context);
    return 1;
}

namespace {
// Built once, on the first call, and used as the pattern that new memory contexts copy.
std::shared_ptr<Surface>& StockBitmapSurface() {
    static auto s = [] {
        auto p = std::make_shared<Surface>();
        p->width = p->height = 1;
        p->pixels.assign(1, 0);
        p->client = {0, 0, 1, 1};
        return p;
    }();
    return s;
}
}  // namespace

DcHandle MemoryContextCreate(DcHandle) {
    auto* dc = new DrawContext;
    InitDefaults(dc);
    dc->memory = true;
    // Each context gets a surface object of its own. No Bitmap stands behind it, so dc->bitmap
    // stays null and the first DcSelectBitmap has no previous bitmap to return.
    dc->surface = std::make_shared<Surface>(*StockBitmapSurface());
    return dc;
}
int MemoryContextDelete(DcHandle context) {
    if (!Valid(context) || !context->memory) return 0;
    std::lock_guard<std::mutex> lock(SurfaceLock());
    // The bitmap outlives the context; clearing its back pointer lets it be selected elsewhere and
    // keeps BitmapDelete from writing into a freed context.
    if (context->bitmap) context->bitmap->selectedInto = nullptr;
    DrawContextFree(context);
    return 1;
}

Pen* DcSelectPen(DcHandle dc, Pen* pen) {
    // Null is refused, not taken as "no pen": DcLineTo and others read dc->pen->style directly.
    // PenStockNull() is the way to draw without a pen.
    if (!Valid(dc) || !pen) return nullptr;
    Pen* old = dc->pen;
    dc->pen = pen;
    return old;
}
Brush* DcSelectBrush(DcHandle dc, Brush* brush) {
    if (!Valid(dc) || !brush) return nullptr;
    Brush* old = dc->brush;
    dc->brush = brush;
    return old;
}
Font* DcSelectFont(DcHandle dc, Font* font) {
    if (!Valid(dc) || !font) return nullptr;
    Font* old = dc->font;
    dc->font = font;
    return old;
}
Bitmap* DcSelectBitmap(DcHandle dc, Bitmap* bitmap) {
    if (!Valid(dc) || !dc->memory || !bitmap) return nullptr;
    // A bitmap belongs to at most one context at a time; selecting it again into the same one is
    // allowed.
    if (bitmap->selectedInto && bitmap->selectedInto != dc) return nullptr;
    std::lock_guard<std::mutex> lock(SurfaceLock());
    Bitmap* old = dc->bitmap;
    // Clearing the old link comes before setting the new one. When the same bitmap is selected
    // again, old and bitmap are equal, and the reverse order would leave it marked as unselected.
    if (old) old->selectedInto = nullptr;
    dc->bitmap = bitmap;
    bitmap->selectedInto = dc;
    dc->surface = bitmap->surface;
    return old;
}

Color DcSetTextColor(DcHandle dc, Color color) {
    if (!Valid(dc)) return COLOR_INVALID;
    Color old = dc->textColor;
    // Stored colours are masked to 24 bits, so the old colour returned later cannot be mistaken
    // for COLOR_INVALID.
    dc->textColor = color & 0xFFFFFFu;
    return old;
}
Color DcSetBackColor(DcHandle dc, Color color) {
    if (!Valid(dc)) return COLOR_INVALID;
    Color old = dc->backColor;
    dc->backColor = color & 0xFFFFFFu;
    return old;
}
int DcSetBackMode(DcHandle dc, int mode) {
    // Both modes are non-zero, so a return of 0 always means that nothing was changed.
    if (!Valid(dc) || (mode != BACK_OPAQUE && mode != BACK_TRANSPARENT)) return 0;
    int old = dc->backMode;
    dc->backMode = mode;
    return old;
}

// ---- Primitives --------------------------------------------------------------------------
// Damage of one drawing call: the area it may have changed, inside its clip (surface pixels).
static void Touched(Surface* s, const Rect& clip, const Rect& area) {
    SurfaceTouched(s, {std::max(clip.left, area.left), std::max(clip.top, area.top),
                       std::min(clip.right, area.right), std::min(clip.bottom, area.bottom)});
}

// The pixels a line from (x0, y0) to (x1, y1) may set, end point included.
static Rect LineBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    // The ends are clamped after the 64-bit + 1, so the exclusive right and bottom edges cannot
    // overflow. Columns 3 to 7 give left 3 and right 8.
    auto c = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    return {c(std::min(x0, x1)), c(std::min(y0, y1)), c(std::max(x0, x1) + 1), c(std::max(y0, y1) + 1)};
}

int DcMoveTo(DcHandle dc, int x, int y, Point* previous) {
    if (!Valid(dc)) return 0;
    if (previous) *previous = dc->position;
    dc->position = {x, y};
    return 1;
}

int DcLineTo(DcHandle dc, int x, int y) {
    if (!Valid(dc)) return 0;
    Point from = dc->position;
    // The position moves before the pen is looked at, so a null pen still advances it as a drawn
    // line would.
    dc->position = {x, y};
    if (dc->pen->style == PEN_NULL) return 1;
    Locked lock;
    Surface* s = dc->surface.get();
    Point o = Origin(dc);
    const Rect clip = Clip(dc);
    Line(s, clip, int64_t{from.x} + o.x, int64_t{from.y} + o.y, int64_t{x} + o.x, int64_t{y} + o.y,
         dc->pen->color);
    Touched(s, clip, LineBox(from.x + int64_t{o.x}, from.y + int64_t{o.y}, x + int64_t{o.x}, y + int64_t{o.y}));
    return 1;
}

int DcPolyline(DcHandle dc, const Point* points, int count) {
    if (!Valid(dc) || !points || count < 2) return 0;
    if (dc->pen->style == PEN_NULL) return 1;
    Locked lock;
    Surface* s = dc->surface.get();
    Point o = Origin(dc);
    Rect clip = Clip(dc);
    Rect box{0, 0, 0, 0};
    // Each segment leaves out its end point and the next one starts there, so a join is drawn by
    // the later segment; the last point of the whole line stays unplotted.
    for (int i = 1; i < count; ++i) {
        Line(s, clip, int64_t{points[i - 1].x} + o.x, int64_t{points[i - 1].y} + o.y, int64_t{points[i].x} + o.x,
             int64_t{points[i].y} + o.y, dc->pen->color);
        const Rect part = LineBox(points[i - 1].x + int64_t{o.x}, points[i - 1].y + int64_t{o.y},
                                  points[i].x + int64_t{o.x}, points[i].y + int64_t{o.y});
        // The first segment replaces the empty starting box. Merging with it would stretch the
        // damage to the surface's top-left corner.
        box = i == 1 ? part : Rect{std::min(box.left, part.left), std::min(box.top, part.top),
                                   std::max(box.right, part.right), std::max(box.bottom, part.bottom)};
    }
    Touched(s, clip, box);
    return 1;
}

int DcRectangle(DcHandle dc, int left, int top, int right, int bottom) {
    if (!Valid(dc)) return 0;
    // Corners may come in any order; after the swaps left <= right and top <= bottom, which the
    // outline code relies on.
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    Locked lock;
    Surface* s = dc->surface.get();
    Point o = Origin(dc);
    Rect clip = Clip(dc);
    int l = left + o.x, t = top + o.y, r = right + o.x, b = bottom + o.y;
    if (dc->pen->style == PEN_NULL) {
        if (!dc->brush->null) SurfaceFillRect(s, clip, l, t, r, b, dc->brush->color);
    } else {
        // The fill stops one pixel short on each side, where the outline goes. For left 0 and
        // right 4 the outline takes columns 0 and 3 and the brush columns 1 and 2; a box one or
        // two pixels wide has no interior.
        if (!dc->brush->null) SurfaceFillRect(s, clip, l + 1, t + 1, r - 1, b - 1, dc->brush->color);
        Color c = dc->pen->color;
        if (r > l && b > t) {
            SurfaceFillRect(s, clip, l, t, r, t + 1, c);
            SurfaceFillRect(s, clip, l, b - 1, r, b, c);
            SurfaceFillRect(s, clip, l, t, l + 1, b, c);
            SurfaceFillRect(s, clip, r - 1, t, r, b, c);
        }
    }
    Touched(s, clip, {l, t, r, b});
    return 1;
}

// Uses the brush passed in and leaves the selected one alone. Unlike DcRectangle it does not swap
// corners, so a reversed rectangle fills nothing.
int DcFillRect(DcHandle dc, const Rect* rect, Brush* brush) {
    if (!Valid(dc) || !rect || !brush) return 0;
    if (brush->null) return 1;
    Locked lock;
    Surface* s = dc->surface.get();
    Point o = Origin(dc);
    const Rect clip = Clip(dc);
    const Rect area{rect->left + o.x, rect->top + o.y, rect->right + o.x, rect->bottom + o.y};
    SurfaceFillRect(s, clip, area.left, area.top, area.right, area.bottom, brush->color);
    Touched(s, clip, area);
    return 1;
}

int DcEllipse(DcHandle dc, int left, int top, int right, int bottom) {
    if (!Valid(dc)) return 0;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const int64_t w = static_cast<int64_t>(right) - left, h = static_cast<int64_t>(bottom) - top;
    if (w <= 0 || h <= 0) return 1;
    Locked lock;
    Surface* s = dc->surface.get();
    Point o = Origin(dc);
    Rect clip = Clip(dc);
    // Pixel centres inside the ellipse inscribed in the box.
    const double cx = (static_cast<double>(left) + right) / 2.0, cy = (static_cast<double>(top) + bottom) / 2.0;
    const double ax = static_cast<double>(w) / 2.0, by = static_cast<double>(h) / 2.0;
    // Tests the pixel's centre in units of the half axes. In a 4 x 4 box, pixel (0, 0) gives 0.75²
    // + 0.75² = 1.125 and is out, while (1, 0) gives 0.25² + 0.75² = 0.625 and is in. The small
    // slack keeps centres on the curve despite rounding.
    auto inside = [&](int x, int y) {
        if (x < left || x >= right || y < top || y >= bottom) return false;
        double u = (x + 0.5 - cx) / ax, v = (y + 0.5 - cy) / by;
        return u * u + v * v <= 1.0 + 1e-9;
    };
    const bool outline = dc->pen->style != PEN_NULL;
    // Only the part of the box inside the clip is walked: a huge box costs no more than the
    // clip (the inside test computes, it reads no pixels).
    const int x0 = std::max(left, clip.left - o.x), x1 = std::min(right, clip.right - o.x);
    const int y0 = std::max(top, clip.top - o.y), y1 = std::min(bottom, clip.bottom - o.y);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!inside(x, y)) continue;
            // A pixel is outline when one of its four neighbours is outside the shape. The
            // neighbours are tested against the ellipse, not the clip, so a shape cut by the clip
            // gets no outline along the cut. In the 4 x 4 case the middle four pixels get the
            // brush.
            bool edge = outline && (!inside(x - 1, y) || !inside(x + 1, y) ||
                                    !inside(x, y - 1) || !inside(x, y + 1));
            if (edge)
                Plot(s, clip, x + o.x, y + o.y, dc->pen->color);
            else if (!dc->brush->null)
                Plot(s, clip, x + o.x, y + o.y, dc->brush->color);
        }
    }
    Touched(s, clip, {left + o.x, top + o.y, right + o.x, bottom + o.y});
    return 1;
}

int DcTextOut(DcHandle dc, int x, int y, const char* text, int length) {
    if (!Valid(dc) || !text) return 0;
    // A negative length means the text ends at its zero byte; otherwise exactly length bytes are
    // used.
    if (length < 0) length = static_cast<int>(std::strlen(text));
    Locked lock;
    Surface* s = dc->surface.get();
    Point o = Origin(dc);
    Rect clip = Clip(dc);
    const int w = FontTextWidth(dc->font, text, length);
    const int h = FontHeight(dc->font);
    // The background goes down first, since filling after FontDrawText would cover the glyphs.
    if (dc->backMode == BACK_OPAQUE)
        SurfaceFillRect(s, clip, x + o.x, y + o.y, x + o.x + w, y + o.y + h, dc->backColor);
    FontDrawText(dc->font, s, clip, x + o.x, y + o.y, text, length, dc->textColor);
    // Glyphs may reach a little outside the advance and the line height.
    Touched(s, clip, {x + o.x - h, y + o.y - h, x + o.x + w + h, y + o.y + 2 * h});
    return 1;
}

int DcGetTextExtent(DcHandle dc, const char* text, int length, Point* size) {
    if (!Valid(dc) || !text || !size) return 0;
    if (length < 0) length = static_cast<int>(std::strlen(text));
    // The font is measured under the surface lock, as in DcTextOut; keep new calls to the font
    // functions under it too.
    Locked lock;
    size->x = FontTextWidth(dc->font, text, length);
    size->y = FontHeight(dc->font);
    return 1;
}

int DcGetTextMetrics(DcHandle dc, TextMetrics* metrics) {
    if (!Valid(dc) || !metrics) return 0;
    Locked lock;
    FontMetrics(dc->font, metrics);
    return 1;
}

int DcBlit(DcHandle dst, int x, int y, int width, int height, DcHandle src, int sx, int sy) {
    if (!Valid(dst) || !Valid(src) || width <= 0 || height <= 0) return width >= 0 && height >= 0;
    Locked lock;
    Surface* d = dst->surface.get();
    Surface* s = src->surface.get();
    Point od = Origin(dst), os = Origin(src);
    Rect dclip = Clip(dst), sclip = Clip(src);
    int dx0 = x + od.x, dy0 = y + od.y, sx0 = sx + os.x, sy0 = sy + os.y;
    // Trim the block so that both the source and the destination stay in their clips.
    int l = 0, t = 0, r = width, b = height;
    // l, t, r and b are offsets into the block, applied to source and destination alike, so
    // trimming one side trims the other. With x = -5 and the destination clip at 0, l becomes 5
    // and source column sx + 5 lands in column 0.
    l = std::max({l, dclip.left - dx0, sclip.left - sx0});
    t = std::max({t, dclip.top - dy0, sclip.top - sy0});
    r = std::min({r, dclip.right - dx0, sclip.right - sx0});
    b = std::min({b, dclip.bottom - dy0, sclip.bottom - sy0});
    if (l < r && t < b) {
        const size_t n = static_cast<size_t>(r - l);
        auto row = [&](int i) {
            std::memmove(d->pixels.data() + static_cast<size_t>(dy0 + i) * static_cast<size_t>(d->width) +
                             static_cast<size_t>(dx0 + l),
                         s->pixels.data() + static_cast<size_t>(sy0 + i) * static_cast<size_t>(s->width) +
                             static_cast<size_t>(sx0 + l),
                         n * sizeof(uint32_t));
        };
        // Moving pixels down within one surface must start at the bottom row, or rows would be
        // overwritten before they are read. Overlap within a row is handled by memmove.
        if (d == s && dy0 > sy0)
            for (int i = b - 1; i >= t; --i) row(i);
        else
            for (int i = t; i < b; ++i) row(i);
        Touched(d, dclip, {dx0 + l, dy0 + t, dx0 + r, dy0 + b});
    }
    return 1;
}

Color DcGetPixel(DcHandle dc, int x, int y) {
    if (!Valid(dc)) return COLOR_INVALID;
    Locked lock;
    Surface* s = dc->surface.get();
    Point o = Origin(dc);
    Rect clip = Clip(dc);
    x += o.x;
    y += o.y;
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return COLOR_INVALID;
    return s->pixels[static_cast<size_t>(y) * static_cast<size_t>(s->width) + static_cast<size_t>(x)];
}

// Returns the colour as passed, before masking, even when the point falls outside the clip and
// nothing is set.
Color DcSetPixel(DcHandle dc, int x, int y, Color color) {
    if (!Valid(dc)) return COLOR_INVALID;
    Locked lock;
    Surface* s = dc->surface.get();
    Point o = Origin(dc);
    const Rect clip = Clip(dc);
    Plot(s, clip, x + o.x, y + o.y, color & 0xFFFFFFu);
    Touched(s, clip, {x + o.x, y + o.y, x + o.x + 1, y + o.y + 1});
    return color;
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t p = static_cast<int64_t>(a) * b;
    bool negative = (p < 0) != (c < 0);
    // The magnitudes are taken unsigned so that one rounding formula serves both signs. Adding 1
    // before negating and again after gives the same magnitude without negating the extreme value.
    uint64_t up = p < 0 ? static_cast<uint64_t>(-(p + 1)) + 1 : static_cast<uint64_t>(p);
    uint64_t uc = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    // Adding half the divisor rounds halves up in magnitude: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and
    // -7 * 1 / 2 gives -4.
    uint64_t q = (up + uc / 2) / uc;
    if (negative) {
        // The negative side reaches one further than the positive: 0x80000000 is still a valid
        // result here, but not below.
        if (q > 0x80000000ull) return -1;
        return static_cast<int32_t>(-static_cast<int64_t>(q));
    }
    if (q > 0x7FFFFFFFull) return -1;
    return static_cast<int32_t>(q);
}

// Own contexts are made by the window code; flag them here.
DrawContext* DrawContextCreateOwn(Window* w) {
    DrawContext* dc = DrawContextCreateForWindow(w);
    dc->own = true;
    return dc;
}

// ---- Painting ----------------------------------------------------------------------------
DcHandle PaintBegin(WindowHandle window, PaintInfo* paint) {
    Window* w = WindowFromHandle(window);
    if (!w || !paint) return nullptr;
    DcHandle dc = WindowGetContext(window);
    paint->context = dc;
    paint->erase = 0;
    // Client coordinates, so the area starts at (0, 0) wherever the client lies on the surface;
    // DcFillRect adds the origin back.
    paint->area = {0, 0, w->surface->client.right - w->surface->client.left,
                   w->surface->client.bottom - w->surface->client.top};
    // Without a usable background brush nothing is filled and paint->erase stays 0, which tells
    // the caller to clear the area itself; the request is dropped either way. DcFillRect takes the
    // surface lock, so it must not be held here.
    if (w->erase && w->cls->background && !w->cls->background->null) {
        DcFillRect(dc, &paint->area, w->cls->background);
        paint->erase = 1;
    }
    w->erase = false;
    w->invalid = false;
    return dc;
}

int PaintEnd(WindowHandle window, const PaintInfo* paint) {
    if (!paint) return 0;
    Window* w = WindowFromHandle(window);
    if (w) w->invalid = false;
    // Runs even when the window is gone, so a context handed out by PaintBegin is still freed. It
    // must not be released separately as well.
    if (paint->context && !paint->context->own) DrawContextFree(paint->context);
    return 1;
}
