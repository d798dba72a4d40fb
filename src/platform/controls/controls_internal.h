// Shared pieces of the standard controls; not for users of the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/ui/draw.h"
#include "platform/ui/window.h"

// Internal to the standard controls.
namespace stdctl {

// Every control keeps this record first in its own state (window extra bytes hold a pointer).
struct ControlBase {
    Font* font = nullptr;     // null: the stock font
    uint64_t sequence = 0;    // creation order, for radio groups and Tab order
};

constexpr int CONTROL_EXTRA_BYTES = static_cast<int>(sizeof(void*));

uint64_t ControlNextSequence();
ControlBase* ControlGetBase(WindowHandle window);  // null for windows of other classes
Font* ControlFont(WindowHandle window);
// Standard handling of CONTROL_SET_FONT / CONTROL_GET_FONT; returns 1 when it took the message.
int ControlHandleFontMessage(WindowHandle window, ControlBase* base, unsigned message,
                             uintptr_t wparam, intptr_t* result);

inline ControlBase* BaseOf(ControlBase* base) { return base; }
template <typename State>
ControlBase* BaseOf(State* state) { return &state->base; }

// The start every standard control's procedure shares. State is ControlBase or a record
// whose member `base` is one. MSG_CREATE makes the record, attaches it and returns false:
// the caller finishes the creation. MSG_DESTROY frees it; the font messages are answered;
// before MSG_CREATE the default procedure runs. Returns true when the message is dealt
// with (*result is then the procedure's result); *state is the record.
template <typename State>
bool ControlCommonMessage(WindowHandle w, unsigned message, uintptr_t wparam, intptr_t lparam, State** state,
                          intptr_t* result) {
    auto* s = static_cast<State*>(WindowGetPointer(w, 0));
    if (message == MSG_CREATE) {
        s = new State;
        BaseOf(s)->sequence = ControlNextSequence();
        WindowSetPointer(w, 0, s);
        *state = s;
        return false;
    }
    *state = s;
    if (!s) {
        *result = WindowDefaultProc(w, message, wparam, lparam);
        return true;
    }
    if (ControlHandleFontMessage(w, BaseOf(s), message, wparam, result)) return true;
    if (message == MSG_DESTROY) {
        WindowSetPointer(w, 0, nullptr);
        delete s;
        *state = nullptr;
        *result = 0;
        return true;
    }
    return false;
}

void ControlNotify(WindowHandle control, unsigned code);
// The layer's default handling, except that a command from the accelerator table (code 1),
// which the program's loop gives to the focused window, goes on to the control's parent:
// Esc or Q with the focus on a control reaches its dialog or tool window.
intptr_t ControlDefaultProc(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam);
bool ControlIsStandard(WindowHandle window);
bool ControlTakesFocus(WindowHandle window);  // buttons (not group boxes), edits, lists

// Registration of each class (called by ControlsInit).
int ButtonClassRegister();
int EditClassRegister();
int ListBoxClassRegister();
int StaticClassRegister();
int DialogClassRegister();
int MenuClassRegister();
void MessageBoxInstallProvider();

// Dialog keys: Enter, Esc, Tab and Alt+letter pressed in a control of a dialog (or in the
// dialog itself). Returns 1 when the dialog took the key.
int DialogHandleKey(WindowHandle from, unsigned key, int modifiers);
bool DialogIsDialog(WindowHandle window);

// ---- Drawing ------------------------------------------------------------------------------
constexpr Color COLOR_FACE = Rgb(192, 192, 192);
constexpr Color COLOR_SHADOW = Rgb(128, 128, 128);
constexpr Color COLOR_DARK = Rgb(0, 0, 0);
constexpr Color COLOR_LIGHT = Rgb(255, 255, 255);
constexpr Color COLOR_WINDOW = Rgb(255, 255, 255);
constexpr Color COLOR_TEXT = Rgb(0, 0, 0);
constexpr Color COLOR_GRAY_TEXT = Rgb(128, 128, 128);
constexpr Color COLOR_SELECTED = Rgb(0, 0, 128);

void FillColor(DcHandle dc, int left, int top, int right, int bottom, Color color);
void FrameColor(DcHandle dc, int left, int top, int right, int bottom, Color color);
// Raised (button) or sunken (pressed) 2-pixel 3D edge round the rectangle.
void DrawRaised(DcHandle dc, int left, int top, int right, int bottom);
void DrawPressed(DcHandle dc, int left, int top, int right, int bottom);
// Dotted focus rectangle.
void DrawFocusRect(DcHandle dc, int left, int top, int right, int bottom);
// Text without its '&' marks, the marked letter underlined. Returns the width drawn.
int DrawMnemonicText(DcHandle dc, int x, int y, const char* text, Color color);
int MnemonicTextWidth(DcHandle dc, const char* text);
// The letter after the first single '&', upper case, or 0.
unsigned MnemonicOf(const char* text);
int TextHeight(DcHandle dc);

// Registers a standard control class: the record pointer in the extra bytes, the system
// colour as background. Returns 1, or 0.
int RegisterControlClass(const char* name, WindowProcedure procedure, int backgroundColor);

// The lines of a text: "\r\n", "\n" and a lone "\r" each end one.
std::vector<std::string> TextLines(const char* text);

}  // namespace stdctl
