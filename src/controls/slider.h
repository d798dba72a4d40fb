// Vertical slider: a captioned 124 x 209 child window with a scale on the left and a pointer
// knob showing the value on the right. The knob moves by block transfers through a memory
// context; only painting draws the scale. User interface thread only.
#pragma once

#include <cstdint>

#include "platform/core/handle.h"
#include "platform/core/lock.h"
#include "platform/ui/draw.h"

constexpr int MAX_SLIDERS = 100;
constexpr int SLIDER_WIDTH = 124;   // outer size; the client area is 120 x 205
constexpr int SLIDER_HEIGHT = 209;
constexpr int SLIDER_TRACK_TOP = 40;      // knob centre y at the maximum
constexpr int SLIDER_TRACK_BOTTOM = 190;  // knob centre y at the minimum
constexpr int SLIDER_TEXT_CHARS = 64;     // room for any SliderFormatValue text

struct SliderControl;
using SliderCallback = int (*)(SliderControl* slider, void* userData);  // result ignored

struct SliderControl {
    WindowHandle window;     // null: record free
    Bitmap* knobImage;       // 60 x 50: rows 0-24 knob picture, rows 25-49 saved background
    DcHandle memoryContext;  // holds knobImage
    Brush* faceBrush;
    Color faceColor;
    Color textColor;
    Pen* highlightPen;
    Pen* shadowPen;
    Color highlightColor;
    Color shadowColor;
    Pen* nullPen;
    int32_t defaultValue;
    int32_t knobPosition;    // client y of the knob's centre line, 40..190
    int32_t value;
    int32_t maximum;         // at y = 40
    int32_t minimum;         // at y = 190
    int32_t decimals;
    void* userData;
    SliderCallback callback;
    char label[32];
    char unitText[32];
    int32_t tickStep;
    int32_t mediumTickPeriod;
    int32_t labelledTickPeriod;
};

int SliderModuleInit(InstanceHandle instance, AudioLock* lock, const char* iniPath);
// minimum < maximum and minimum <= defaultValue <= maximum.
SliderControl* SliderCreate(WindowHandle parent, int x, int y, const char* label, int32_t defaultValue,
                            int32_t minimum, int32_t maximum, int32_t decimals, SliderCallback callback,
                            void* userData, const char* unitText);
int32_t SliderGetValue(const SliderControl* slider);
// Moves the knob to the value's pixel (clamped to the track); calls back when the value changes.
int SliderSetValue(SliderControl* slider, int32_t value);
// Shows the window, then calls back once.
int SliderShow(SliderControl* slider);
int SliderHide(SliderControl* slider);
// Text of a number on the scale or the knob; text holds SLIDER_TEXT_CHARS bytes.
void SliderFormatValue(char* text, int32_t value, int32_t decimals, const char* unitText);

// Value <-> knob pixel, as the slider maps them.
int32_t SliderPixelOfValue(const SliderControl* slider, int32_t value);
int32_t SliderValueOfPixel(const SliderControl* slider, int32_t y);
