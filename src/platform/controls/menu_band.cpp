// Draws the menu band straight into the window's surface (the band is non-client).
#include <mutex>

#include "platform/controls/menu_internal.h"
#include "platform/ui/ui_internal.h"

using namespace stdctl;

namespace {

// The band inside the surface: below the frame and caption, above the client edge.
bool BandInSurface(Window* w, Rect* r) {
    if (!w || !w->menuBar || w->parent || !w->surface) return false;
    Rect content = WindowContentRect(w);
    *r = {content.left, content.top, content.right, content.top + MENU_BAR_HEIGHT};
    return r->right > r->left;
}

}  // namespace

bool stdctl::MenuBandScreenRect(WindowHandle window, Rect* rect) {
    Window* w = WindowFromHandle(window);
    Rect band;
    if (!BandInSurface(w, &band)) return false;
    *rect = {w->rect.left + band.left, w->rect.top + band.top, w->rect.left + band.right,
             w->rect.top + band.bottom};
    return true;
}

void stdctl::MenuBandPaint(WindowHandle window, Font* font, const std::vector<BandLabel>& labels, int highlighted) {
    Window* w = WindowFromHandle(window);
    Rect band;
    if (!BandInSurface(w, &band)) return;
    const Color face = Rgb(192, 192, 192), shadow = Rgb(128, 128, 128), light = Rgb(255, 255, 255);
    std::lock_guard<std::mutex> lock(SurfaceLock());
    Surface* s = w->surface.get();
    SurfaceFillRect(s, band, band.left, band.top, band.right, band.bottom, face);
    int textH = FontHeight(font);
    int y = band.top + (MENU_BAR_HEIGHT - textH) / 2;
    TextMetrics tm{};
    FontMetrics(font, &tm);
    for (size_t i = 0; i < labels.size(); ++i) {
        const BandLabel& l = labels[i];
        int left = band.left + l.left, right = band.left + l.right;
        if (static_cast<int>(i) == highlighted) {
            SurfaceFillRect(s, band, left, band.top + 1, right, band.top + 2, shadow);
            SurfaceFillRect(s, band, left, band.top + 1, left + 1, band.bottom - 1, shadow);
            SurfaceFillRect(s, band, left, band.bottom - 2, right, band.bottom - 1, light);
            SurfaceFillRect(s, band, right - 1, band.top + 1, right, band.bottom - 1, light);
        }
        int x = left + 6 + (static_cast<int>(i) == highlighted ? 1 : 0);
        FontDrawText(font, s, band, x, y, l.plain.c_str(), static_cast<int>(l.plain.size()), 0);
        if (l.marked >= 0 && l.marked < static_cast<int>(l.plain.size())) {
            int before = FontTextWidth(font, l.plain.c_str(), l.marked);
            int width = FontTextWidth(font, l.plain.c_str() + l.marked, 1);
            int uy = y + tm.ascent + 1;
            SurfaceFillRect(s, band, x + before, uy, x + before + width, uy + 1, 0);
        }
    }
    SurfaceTouched(s);
}
