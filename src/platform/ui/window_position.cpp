/*
 * Pulls a window back inside the screen: the placement is read, its normal rectangle shifted, and
 * the whole placement written back, so its other fields return as they were read. A failed query
 * returns 0 before anything is written.
 */
#include "platform/ui/window_position.h"

#include "platform/core/message_box.h"
#include "platform/ui/window.h"

int WindowPositionCheck(WindowHandle window) {
    WindowPlacement placement{};
    placement.length = sizeof placement;
    if (!WindowGetPlacement(window, &placement)) return 0;
    int screenW = 0, screenH = 0;
    if (!ScreenGetSize(&screenW, &screenH)) return 0;
    const Rect r = placement.normalRect;
    // 64-bit: the edges may be anywhere a placement key put them.
    const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    if (w > screenW) {
        // The text is the system's own, spelling included.
        MessageBoxShow(window, "Window Width Exceeds Sreen Width", WINDOW_POSITION_CAPTION, MB_OK_ONLY);
        return 0;
    }
    if (h > screenH) {
        MessageBoxShow(window, "Window Height Exceeds Screen Height", WINDOW_POSITION_CAPTION, MB_OK_ONLY);
        return 0;
    }
    int64_t left = r.left, top = r.top;
    // The size checks above guarantee w <= screenW, so screenW - w is at least 0. Width 800 at
    // left 1500 on a 1920 screen ends at 2300, so left becomes 1120.
    if (left < 0) left = 0;
    else if (left + w > screenW) left = screenW - w;
    if (top < 0) top = 0;
    else if (top + h > screenH) top = screenH - h;
    placement.normalRect = Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + w),
                                static_cast<int>(top + h)};
    return WindowSetPlacement(window, &placement) ? 1 : 0;
}
