// Dialog pieces shared with the message box and the menu; not for users of the module.
#pragma once

#include <cstdint>

#include "platform/controls/dialog.h"

// Internal to the standard controls.
namespace stdctl {

// The dialog font for a point size (cell height at 96 dots per inch).
Font* DialogFontCreate(int points);
// A dialog window with no items and a client area of the given pixels, centred on the
// owner, hidden. Takes the font (deleted with the dialog).
WindowHandle DialogCreateBare(const char* caption, uint32_t style, int clientWidth, int clientHeight,
                              WindowHandle owner, DialogProcedure procedure, Font* font, intptr_t initParam);
// Runs an existing dialog window modally (see DialogRunModal).
intptr_t DialogRunModalWindow(WindowHandle dialog, WindowHandle owner);
// The test idle hook, for other modal loops.
void ModalIdle(WindowHandle modal);
bool ModalHasIdleHook();

}  // namespace stdctl
