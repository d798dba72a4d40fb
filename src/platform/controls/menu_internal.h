// The menu band of a top-level window lies outside its client area, where drawing contexts
// cannot reach; menu_band.cpp draws it through the layer's surface. Not for other users.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/draw.h"
#include "platform/ui/window.h"

// Internal to the standard controls.
namespace stdctl {

struct BandLabel {
    std::string plain;  // text without '&'
    int marked;         // byte index of the underlined letter, or -1
    int left, right;    // pixels from the band's left end
};

// The band in screen pixels; false when the window has none.
bool MenuBandScreenRect(WindowHandle window, Rect* rect);
// Face, labels, and the highlighted label (or -1) sunken.
void MenuBandPaint(WindowHandle window, Font* font, const std::vector<BandLabel>& labels, int highlighted);

}  // namespace stdctl
