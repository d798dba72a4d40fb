// Draws the menu band of a top-level window through its non-client band context.
#include "platform/controls/menu_internal.h"
#include "platform/controls/controls_internal.h"

using namespace stdctl;

// Fails for child windows, for windows without a band and for an empty client area. Callers use
// the result both as the position and as the test whether a band exists.
bool stdctl::MenuBandScreenRect(WindowHandle window, Rect* rect) {
    // The band lies directly above the client area, as wide as it.
    if (!window || WindowGetParent(window)) return false;
    // Fetched only to learn whether the window has a band, and given back at once; MenuBandPaint
    // gets its own.
    DcHandle probe = WindowGetMenuBarContext(window);
    if (!probe) return false;
    WindowReleaseContext(window, probe);
    Rect client;
    if (!WindowGetClientRect(window, &client) || client.right <= 0) return false;
    Point origin{0, 0};
    // For a client area starting at (100, 80) and 400 wide, the band runs from x 100 to 500 and
    // ends at y 80.
    WindowClientToScreen(window, &origin);
    *rect = {origin.x, origin.y - MENU_BAR_HEIGHT, origin.x + client.right, origin.y};
    return true;
}

void stdctl::MenuBandPaint(WindowHandle window, Font* font, const std::vector<BandLabel>& labels, int highlighted) {
    Rect band;
    if (!MenuBandScreenRect(window, &band)) return;
    DcHandle dc = WindowGetMenuBarContext(window);
    if (!dc) return;
    // The context counts from the band's own corner, as the label positions from Layout do, so no
    // screen offset is added.
    const int width = band.right - band.left, height = MENU_BAR_HEIGHT;
    const Color face = Rgb(192, 192, 192), shadow = Rgb(128, 128, 128), light = Rgb(255, 255, 255);
    FillColor(dc, 0, 0, width, height, face);
    DcSelectFont(dc, font);
    // Otherwise the text could paint its own background box over the face colour.
    DcSetBackMode(dc, BACK_TRANSPARENT);
    DcSetTextColor(dc, Rgb(0, 0, 0));
    TextMetrics tm{};
    DcGetTextMetrics(dc, &tm);
    const int y = (height - tm.height) / 2;
    for (size_t i = 0; i < labels.size(); ++i) {
        const BandLabel& l = labels[i];
        const bool lit = static_cast<int>(i) == highlighted;
        if (lit) {  // sunken: shadow above and left, light below and right
            FillColor(dc, l.left, 1, l.right, 2, shadow);
            FillColor(dc, l.left, 1, l.left + 1, height - 1, shadow);
            // Light is drawn after shadow and so takes the two corner pixels that both share.
            FillColor(dc, l.left, height - 2, l.right, height - 1, light);
            FillColor(dc, l.right - 1, 1, l.right, height - 1, light);
        }
        // A lit label's text moves one pixel to the right, which adds to the pressed look.
        const int x = l.left + 6 + (lit ? 1 : 0);
        DcTextOut(dc, x, y, l.plain.c_str(), static_cast<int>(l.plain.size()));
        if (l.marked >= 0 && l.marked < static_cast<int>(l.plain.size())) {
            Point before{0, 0}, letter{0, 0};
            // For "File" with mark 2, the width of "Fi" gives the start of the underline and the
            // width of "l" its length.
            DcGetTextExtent(dc, l.plain.c_str(), l.marked, &before);
            DcGetTextExtent(dc, l.plain.c_str() + l.marked, 1, &letter);
            const int uy = y + tm.ascent + 1;
            FillColor(dc, x + before.x, uy, x + before.x + letter.x, uy + 1, Rgb(0, 0, 0));
        }
    }
    WindowReleaseContext(window, dc);
}
