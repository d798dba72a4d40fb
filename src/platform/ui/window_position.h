// Keeps a shown tool window on the screen: a window partly off an edge is moved back so
// that it lies inside the screen, same size; a window larger than the screen is left where
// it is, after a message. User interface thread.
#pragma once

#include "platform/core/handle.h"

constexpr const char* WINDOW_POSITION_CAPTION = "Window Position Check";

// 1 when the window's placement was set, 0 otherwise (no placement, too large, refused).
int WindowPositionCheck(WindowHandle window);
