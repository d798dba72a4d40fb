// The processor's parameter controls and bypass switches as data: the "CONTROLS" and
// "SWITCHES" keys, the slider ranges and the mapping of a position into its field. The
// panels' sliders and the settings file reader both go through these rows, so the program
// and the offline tool turn a slider position into the same processor value. Where the
// sliders and switches sit on the screen is the panels' business (controls/panel_layout.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/dsp_parameters.h"

struct ParameterRow {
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

// The bypass switches, in creation order. The key is also the switch's label.
struct SwitchRow {
    const char* key;  // key in the "SWITCHES" section
    size_t flag;      // byte offset of the flag in DspParameters; 1 bypassed, 0 in use
};

constexpr int SWITCH_ROWS = 4;
extern const SwitchRow SWITCH_TABLE[SWITCH_ROWS];

int32_t* SwitchFlag(DspParameters* parameters, const SwitchRow& row);

// A switch is kept as "TRUE" (bypassed) or "FALSE" (in use); a missing key reads "FALSE".
constexpr const char* SWITCH_TEXT_BYPASSED = "TRUE";
constexpr const char* SWITCH_TEXT_IN_USE = "FALSE";
// Only "FALSE" exactly puts the stage in use: any other text, "false" and "" too, bypasses.
int32_t SwitchFlagFromText(const char* text);

