// Parameter control registry: binds sliders to processor parameters through the value
// mapping, and keeps their positions in the "CONTROLS" section of a settings file.
// User interface thread only; the parameter cells are written with plain aligned stores.
#pragma once

#include <cstdint>

#include "controls/slider.h"
#include "dsp/parameter_table.h"
#include "platform/core/lock.h"

constexpr int MAX_PARAMETER_CONTROLS = 70;

struct ParameterControl {
    SliderControl* slider;  // null: entry free
    int32_t maximum;        // slider position at the top of the track
    int32_t minimum;
    void* target;           // first cell written (int16 or int32, see width)
    int32_t defaultValue;
    int32_t scale;          // v = offset + position * scale (kinds 1 and 2)
    int32_t offset;
    int32_t kind;           // KIND_DECIBEL, KIND_DECIBEL_TENTH, KIND_INTEGER
    int32_t width;          // bytes per cell, 2 or 4 (kinds 1 and 2)
    int32_t count;          // cells written (kinds 1 and 2)
    char label[32];
    char key[32];
};

int ControlModuleInit(InstanceHandle instance, AudioLock* lock, const char* iniPath);
// Null when the table is full. A slider that could not be made leaves the entry free.
ParameterControl* ControlCreate(WindowHandle parent, int x, int y, void* target, int32_t kind, const char* label,
                                const char* key, int32_t defaultValue, int32_t minimum, int32_t maximum,
                                int32_t scale, int32_t offset, int32_t width, int32_t count);
// A parameter table row bound to its field of the parameter block, its slider at (x, y).
ParameterControl* ControlCreateFromRow(WindowHandle parent, int x, int y, const char* label,
                                       DspParameters* parameters, const ParameterRow& row);
// The sliders' change callback; userData is the entry.
int ControlApply(SliderControl* slider, void* entry);
int ControlsSave(const char* settingsPath);
int ControlsLoad(const char* settingsPath);
