// A settings file ("CONTROLS", "SWITCHES", "Parametric EQ Section 1".."3") turned into
// the processor's parameter block exactly as the program's start-up and settings load
// leave it, without any window: the same table rows, mapping and equaliser maths.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/dsp_parameters.h"
#include "dsp/parameter_table.h"
#include "eq/eq_coefficients.h"

// What the sliders and switches of the program hold, besides the block they write.
struct SettingsEqSection {
    EqSectionValues values;
    int32_t ampSlider;
    int32_t qSlider;
    int32_t freqSliders[EQ_FREQ_RANGES];
};

struct SettingsState {
    int32_t positions[PARAMETER_ROWS];  // slider positions, PARAMETER_TABLE order
    SettingsEqSection eq[EQ_SECTIONS];
    int32_t eqCurrent;  // selected section index
    DspParameters parameters;
};

// First start with an empty program INI: every control at its default, every switch in
// use, the equaliser sections as their sliders' creation and the selection of section 0
// leave them.
void SettingsStateDefault(SettingsState* state, int32_t sampleRate);
// Controls, switches and equaliser sections of the file, onto the current state, then the
// stored section selected again. A missing file, section or key gives the defaults.
void SettingsStateLoad(SettingsState* state, const char* path, int32_t sampleRate);

// The two cases the offline tool needs.
void SettingsDefaultParameters(int32_t sampleRate, DspParameters* out);
void SettingsLoadParameters(const char* path, int32_t sampleRate, DspParameters* out);
// The same with --set values over the file's (path may be null: over the defaults), read
// through the same rows as if the file held them.
struct SettingsOverride;
void SettingsLoadParametersWith(const char* path, const std::vector<SettingsOverride>& overrides, int32_t sampleRate,
                                DspParameters* out);

enum SettingsFileCheck {
    SETTINGS_FILE_OK = 0,
    SETTINGS_FILE_MISSING,
    SETTINGS_FILE_UNREADABLE,  // also a directory or a file too large to be settings
    SETTINGS_FILE_NOT_TEXT,    // NUL or other control bytes
};

// Whether the path names a readable text file; the program itself loads whatever it finds.
SettingsFileCheck SettingsCheckFile(const char* path);
const char* SettingsCheckMessage(SettingsFileCheck check);
