// Where the processor panels, their sliders and the main window's bypass switches sit.
// The rows run parallel to the parameter and switch tables of dsp/parameter_table.h (row i
// here places row i there), which hold what the chain and the settings files need.
#pragma once

#include "dsp/parameter_table.h"

enum PanelId {
    PANEL_INPUT = 0,       // "popup1"
    PANEL_AGC,             // "popup3"
    PANEL_VORA,            // "popup4", creates the three below
    PANEL_COMP_PRIMARY,    // "popup41"
    PANEL_COMP_SECONDARY,  // "popup42"
    PANEL_COMP_DRIVES,     // "popup43"
    PANEL_LIMITER,         // "popup5"
    PANEL_OUTPUT,          // "popup6"
    PANEL_COUNT,
};

struct PanelInfo {
    const char* className;
    const char* caption;
    int width;  // outer size in pixels
    int height;
    int x;      // PANEL_VORA's sub-panels: offset from its top-left; the others: screen place
    int y;
};

extern const PanelInfo PANEL_TABLE[PANEL_COUNT];

// The sub-panels are created by the "VORA" panel, the others by PanelsCreate.
constexpr bool PanelIsSubPanel(int panel) {
    return panel >= PANEL_COMP_PRIMARY && panel <= PANEL_COMP_DRIVES;
}

// Slider grid of every panel's client area: columns 125 pixels apart, rows 210 down.
constexpr int PANEL_COLUMN_STEP = 125;
constexpr int PANEL_ROW_STEP = 210;

struct SliderPlace {
    PanelId panel;
    int x;              // slider's top-left in the panel's client area
    int y;
    const char* label;  // painted on the slider, at most 31 characters
};

extern const SliderPlace SLIDER_PLACES[PARAMETER_ROWS];

struct SwitchPlace {
    int x;  // in the main window's client area
    int y;
    int width;
    int height;
};

extern const SwitchPlace SWITCH_PLACES[SWITCH_ROWS];
