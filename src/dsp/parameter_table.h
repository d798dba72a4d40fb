// The processor panels and their parameter controls as data. The panels are laid out
// from these rows and settings files are mapped through them, so the program and the
// offline tool turn a slider position into the same processor value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/dsp_parameters.h"

enum ParameterPanel {
    PANEL_INPUT = 0,        // "popup1"
    PANEL_AGC,              // "popup3"
    PANEL_COMPRESSOR,       // "popup4", owns the three below
    PANEL_COMP_PRIMARY,     // "popup41"
    PANEL_COMP_SECONDARY,   // "popup42"
    PANEL_COMP_DRIVES,      // "popup43"
    PANEL_LIMITER,          // "popup5"
    PANEL_OUTPUT,           // "popup6"
    PANEL_COUNT,
};

struct PanelInfo {
    const char* className;
    const char* caption;
    int width;   // window size in pixels
    int height;
    int parent;  // -1: created by the panel module at (x, y) on the screen; else a panel
                 // index, placed at that panel's top-left + (x, y)
    int x;
    int y;
};

extern const PanelInfo PANEL_TABLE[PANEL_COUNT];

// Slider grid of every panel: columns 125 pixels apart, rows 210 down.
constexpr int PANEL_COLUMN_STEP = 125;
constexpr int PANEL_ROW_STEP = 210;

struct ParameterRow {
    ParameterPanel panel;
    int x;  // slider's top-left in the panel's client area
    int y;
    const char* label;  // painted on the slider, at most 31 characters
    const char* key;    // key in the "CONTROLS" section, at most 31 characters
    int32_t kind;       // KIND_DECIBEL or KIND_INTEGER (dsp/value_mapping.h)
    int32_t defaultPosition;
    int32_t minimum;    // slider track, bottom..top
    int32_t maximum;
    int32_t scale;      // v = offset + position * scale (dB), kinds 1 and 2
    int32_t offset;
    size_t target;      // byte offset of the int32 field in DspParameters
    int32_t width;      // bytes per target cell
    int32_t count;      // cells written
};

// The sections of a settings file that the rows below are kept in.
constexpr const char* SETTINGS_CONTROLS_SECTION = "CONTROLS";
constexpr const char* SETTINGS_SWITCHES_SECTION = "SWITCHES";

constexpr int PARAMETER_ROWS = 41;
// In creation order, which is also the key order of a newly written "CONTROLS" section.
extern const ParameterRow PARAMETER_TABLE[PARAMETER_ROWS];

// The field a row writes.
int32_t* ParameterTarget(DspParameters* parameters, const ParameterRow& row);
const int32_t* ParameterTarget(const DspParameters* parameters, const ParameterRow& row);

// Value the row's target receives for a slider position (no clamping: the slider clamps).
int32_t ParameterValue(const ParameterRow& row, int32_t position);
// Position clamped to the row's track, as the slider holds it.
int32_t ParameterClamp(const ParameterRow& row, int32_t position);
// Writes the mapping of the position into the row's target.
void ParameterApply(DspParameters* parameters, const ParameterRow& row, int32_t position);
// Row of a "CONTROLS" key (case-insensitive, as INI keys compare), or -1.
int ParameterFind(const char* key);

// The bypass switches of the main window (80 x 25 at y = 170). The label is the key in
// the "SWITCHES" section.
struct SwitchRow {
    int x;
    int y;
    int width;
    int height;
    const char* label;
    size_t flag;  // byte offset of the flag in DspParameters; 1 bypassed, 0 in use
};

constexpr int SWITCH_ROWS = 4;
extern const SwitchRow SWITCH_TABLE[SWITCH_ROWS];

int32_t* SwitchFlag(DspParameters* parameters, const SwitchRow& row);

// A switch is kept as "TRUE" (bypassed) or "FALSE" (in use); a missing key reads "FALSE".
constexpr const char* SWITCH_TEXT_BYPASSED = "TRUE";
constexpr const char* SWITCH_TEXT_IN_USE = "FALSE";
// Only "FALSE" exactly puts the stage in use: any other text, "false" and "" too, bypasses.
int32_t SwitchFlagFromText(const char* text);

