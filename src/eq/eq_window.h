// The equaliser window: three peaking sections edited one at a time with an Amp, a Freq and
// a Q slider, section and range push buttons, and the summed response drawn over a grid.
// Every slider change stores the section's coefficients into the processor's parameter
// block (the triple under the audio lock, the boost as one aligned store). The maths is
// eq_coefficients.h, shared with the offline tool. User interface thread only.
#pragma once

#include <cstdint>

#include "controls/push_button.h"
#include "controls/slider.h"
#include "eq/eq_coefficients.h"
#include "platform/core/handle.h"
#include "platform/core/lock.h"

constexpr int MAX_EQ_SECTIONS = 16;
constexpr int EQ_SELECTABLE_SECTIONS = 3;  // one section button each
constexpr const char* EQ_CAPTION = "Parametric Equalizer";
constexpr const char* EQ_CLASS_NAME = "PARA";
constexpr int EQ_WINDOW_WIDTH = 800;
constexpr int EQ_WINDOW_HEIGHT = 600;

// Graph: client (45, 255) to (745, 555); 10 Hz at x 0, 175 pixels a decade; +20 dB at y 0,
// -20 dB at y 300.
constexpr int EQ_GRAPH_X = 45;
constexpr int EQ_GRAPH_Y = 255;
constexpr int EQ_GRAPH_WIDTH = 701;
constexpr int EQ_GRAPH_HEIGHT = 301;

struct EqSection {
    int32_t inUse;
    int32_t* alphaNegTarget;
    int32_t* betaTarget;
    int32_t* gammaTarget;
    int32_t* boostTarget;
    char name[32];  // its section in settings files
    EqSectionValues values;
    SliderControl* ampSlider;  // null once the window is gone, or when it could not be made
    SliderControl* freqSliders[EQ_FREQ_RANGES];
    SliderControl* qSlider;
    // One of its sliders could not be made: the section keeps its values but no boost.
    int32_t silent;
};

// Clears the section table, registers "PARA" and creates the window, hidden. sampleRate is
// read whenever coefficients or the curve are made. 1, or 0 when the class is refused.
int EqModuleInit(InstanceHandle instance, WindowHandle mainWindow, AudioLock* lock, const char* iniPath,
                 const int32_t* sampleRate);
// The first free record with its targets and name, and its ten sliders, hidden. 1, or 0
// when all MAX_EQ_SECTIONS records are used.
int EqSectionCreate(int32_t* boostTarget, int32_t* alphaNegTarget, int32_t* betaTarget, int32_t* gammaTarget,
                    const char* name);
// Restores and shows the window, then keeps it on the screen. 1, or 0 without a window.
int EqWindowShow();
// Section 0..2, or -1 for the stored current index. 1, or 0 for another index.
int EqSelectSection(int index);
// Every section's "Range", "Amp", "Q" and "Freq" under its name. 1, or 0 when a write failed.
int EqSave(const char* path);
// Every section's keys, limited, applied, then EqSelectSection(-1). 1.
int EqLoad(const char* path);

// Destroys the window without writing the current section: the program ends without
// saving its settings.
void EqWindowDiscard();

// What the window holds, for the program's wiring and for tests.
WindowHandle EqWindow();
const EqSection* EqSectionAt(int index);  // null outside the table
int EqCurrentIndex();
PushButton* EqSectionButton(int index);  // 0..2
PushButton* EqRangeButton(int range);    // 0..7
