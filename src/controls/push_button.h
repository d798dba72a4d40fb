// Owner-drawn push buttons: three faces drawn once into an off-screen bitmap, an optional
// indicator lamp, momentary / latching / toggle behaviour and optional auto-repeat.
// User interface thread only.
#pragma once

#include <cstdint>

#include "platform/core/handle.h"
#include "platform/ui/draw.h"

constexpr int MAX_BUTTONS = 100;

enum ButtonState : int32_t {
    BUTTON_UP = 0,
    BUTTON_PRESSED = 1,     // held down, was up
    BUTTON_ON = 2,
    BUTTON_PRESSED_ON = 3,  // held down, was on
    BUTTON_BLANK = 4,
};

enum ButtonType : int32_t { BUTTON_MOMENTARY = 1, BUTTON_LATCHING = 2, BUTTON_TOGGLE = 3 };
enum ButtonCallbackMode : int32_t {
    BUTTON_CALL_ON_RELEASE = 1,
    BUTTON_CALL_ON_PRESS = 2,
    BUTTON_CALL_ON_BOTH = 3,
};

struct PushButton;
using ButtonCallback = int (*)(PushButton* button, void* userData);  // result ignored

struct ButtonSettings {
    int32_t x, y;           // parent client coordinates
    int32_t width, height;  // pixels
    char spareText[32];     // kept, never drawn
    char text[32];          // up face (and the others while activeText is empty)
    char activeText[32];    // pressed and on faces when not empty
    Color lampColor;
    int32_t lamp;           // non-zero: faces carry the lamp
    int32_t type;           // ButtonType
    int32_t callbackMode;   // ButtonCallbackMode
    int32_t autoRepeat;     // non-zero: the callback also runs on a timer while held
    int32_t repeatPeriod;   // milliseconds
    ButtonCallback callback;
    void* userData;
};

struct PushButton {
    ButtonSettings settings;
    WindowHandle window;   // null: record free
    DcHandle windowContext;
    DcHandle memoryContext;
    Bitmap* faceBitmap;    // 2w x 2h: up (0,0), pressed (w,0), on (0,h), blank (w,h)
    Brush* lampBrush;
    Brush* dimLampBrush;
    int32_t state;         // ButtonState
    Rect clientRect;
};

int ButtonModuleInit(InstanceHandle instance);
PushButton* ButtonCreate(WindowHandle parent, const ButtonSettings* settings);
// 1 (also for a null button), or 0 for a state outside 0..4. Redraws only on a change.
int ButtonSetState(PushButton* button, int32_t state);
int32_t ButtonGetState(const PushButton* button);

// Each channel halved, halves rounded up, capped at 255.
Color ButtonDimColor(Color color);
