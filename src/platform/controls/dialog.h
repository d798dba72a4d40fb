// Dialogs built from templates in dialog units, modal and modeless.
//
// Dialog units: x pixels = x * average character width / 4, y pixels = y * character height / 8,
// measured in the template's font (its point size at 96 dots per inch; the family is the
// layer's). The template's size is the client area; the dialog is centred on its owner.
//
// The dialog procedure gets every message of the dialog window first and returns non-zero
// when it handled it; otherwise the default handling runs:
//   - MSG_CLOSE (close box, Alt+F4) posts MSG_COMMAND DIALOG_CANCEL, like Esc: a dialog that
//     should close on its close box handles MSG_CLOSE or DIALOG_CANCEL itself;
//   - in a modal dialog (and a message box) only, the dialog keys: Enter presses the default
//     push button (or the focused push button), else sends MSG_COMMAND DIALOG_OK; Esc sends
//     DIALOG_CANCEL; Tab and Shift+Tab move the focus; Alt+letter (a plain letter while a
//     button has the focus) presses the button whose text marks that letter with '&'.
//     A modeless dialog runs in the program's loop, which has no dialog navigation: its keys
//     are what its controls make of them.
// Controls tell the dialog what happened with MSG_COMMAND (controls.h).
#pragma once

#include <cstdint>

#include "platform/ui/draw.h"
#include "platform/ui/window.h"

struct DialogItem {
    const char* className;  // CLASS_BUTTON, CLASS_EDIT, CLASS_LIST_BOX, CLASS_STATIC
    const char* text;       // null: none
    int id;                 // DIALOG_NO_ID for items nobody talks to
    int x, y, cx, cy;       // dialog units, in the dialog's client area
    uint32_t style;         // window style and control bits; child and visible are implied.
                            // STYLE_BORDER on an edit or list box draws a sunken edge.
    uint32_t exStyle;
};

struct DialogTemplate {
    int resourceId;
    const char* caption;
    const char* fontName;   // kept for reference; the layer has one family
    int pointSize;
    int cx, cy;             // client size, dialog units
    uint32_t style;         // STYLE_POPUP | STYLE_CAPTION | ..., STYLE_VISIBLE to show a
                            // modeless dialog at once (modal dialogs are always shown)
    const DialogItem* items;
    int itemCount;
};

constexpr int DIALOG_NO_ID = -1;
constexpr int DIALOG_OK = 1;
constexpr int DIALOG_CANCEL = 2;

enum : unsigned {
    // Sent once the items exist, before the dialog is shown. wparam: the control that gets
    // the focus; lparam: the init parameter. Return non-zero to let the dialog give the focus
    // to that control, 0 when the procedure set the focus itself.
    MSG_DIALOG_INIT = 0x0110,
};

using DialogProcedure = intptr_t (*)(WindowHandle dialog, unsigned message, uintptr_t wparam,
                                     intptr_t lparam);

// Runs the dialog modally: the owner's top-level window is disabled until the dialog ends,
// a nested message loop runs, then the dialog is destroyed and the owner activated again.
// Returns the DialogEnd result; -1 when it could not be created or was destroyed otherwise.
// A quit message ends the loop and is posted again for the outer loop.
intptr_t DialogRunModal(const DialogTemplate* dialogTemplate, WindowHandle owner,
                        DialogProcedure procedure, intptr_t initParam);
// Creates a modeless dialog owned by owner; shown when the template says visible. It runs
// in the caller's loop (see DialogOwnsKeys). Null on failure.
WindowHandle DialogCreateModeless(const DialogTemplate* dialogTemplate, WindowHandle owner,
                                  DialogProcedure procedure, intptr_t initParam);
// Modal: ends the loop with the result. Modeless: hides the dialog and keeps the result.
int DialogEnd(WindowHandle dialog, intptr_t result);
int DialogIsModal(WindowHandle dialog);
intptr_t DialogGetResult(WindowHandle dialog);

WindowHandle DialogGetItem(WindowHandle dialog, int id);
int DialogSetItemText(WindowHandle dialog, int id, const char* text);
// Copies at most n - 1 characters and a terminator; returns the characters copied.
int DialogGetItemText(WindowHandle dialog, int id, char* out, int n);
// Dialog units of this dialog to pixels (in place).
int DialogUnitsToPixels(WindowHandle dialog, Rect* rect);
// Base units (average character width and height in pixels) of a template's font.
Point DialogBaseUnits(const DialogTemplate* dialogTemplate);
Font* DialogGetFont(WindowHandle dialog);

// 1 when the message is a key or character for a writable edit box of a dialog. A program
// loop that translates accelerators skips them for such messages, so that a letter typed
// into a modeless dialog's edit box is not taken for a shortcut (modal loops never translate).
int DialogOwnsKeys(const Message* message);

// Tests: called whenever a modal loop (dialog, message box, menu) has nothing waiting, with
// the modal window. The hook may inject input, or end the dialog.
using ModalIdleHook = void (*)(WindowHandle modal, void* userData);
void ModalSetIdleHook(ModalIdleHook hook, void* userData);
