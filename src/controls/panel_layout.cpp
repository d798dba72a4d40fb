/*
 * Holds the constant tables that place the panels, the sliders on them and the main window's
 * switches. Panel creation reads PANEL_TABLE by panel number, while the slider and switch tables
 * are read with the row index of the parameter and switch tables. Reordering lines in one of these
 * two therefore moves a control's place away from the parameter it drives, without any compile
 * error.
 */
#include "controls/panel_layout.h"

namespace {

// Columns and rows of the slider grid.
constexpr int C0 = 0, C1 = PANEL_COLUMN_STEP, C2 = 2 * PANEL_COLUMN_STEP, C3 = 3 * PANEL_COLUMN_STEP;
// With the steps of 125 and 210, a slider at C3, R1 has its top-left at (375, 210).
constexpr int R0 = 0, R1 = PANEL_ROW_STEP;

}  // namespace

// Entries must stand in PanelId order. Sizes follow the grid: two columns take 2 * 125 + 5 = 255
// pixels, three take 380 and four take 505, and a second row adds one row step, 235 + 210 = 445.
// "VORA" has a single slider column but is 280 wide, because its push buttons reach from x = 140
// to 260.
const PanelInfo PANEL_TABLE[PANEL_COUNT] = {
    {"popup1", "Input", 255, 235, 100, 100},
    {"popup3", "AGC", 505, 445, 100, 100},
    {"popup4", "VORA", 280, 235, 100, 100},
    {"popup41", "Compressor Primary Time Constants", 505, 445, 40, 50},
    {"popup42", "Compressor Secondary Time Constants", 505, 445, 80, 50},
    {"popup43", "Compressor Drives & Gains", 505, 445, 160, 50},
    {"popup5", "Limiter", 380, 445, 100, 100},
    {"popup6", "Output", 132, 235, 100, 100},
};

// clang-format off
const SliderPlace SLIDER_PLACES[PARAMETER_ROWS] = {
    {PANEL_INPUT, C0, R0, "Attn Left(dB)"},
    {PANEL_INPUT, C1, R0, "Attn Right(dB)"},

    {PANEL_AGC, C0, R0, "Attn (dB)"},
    {PANEL_AGC, C1, R0, "Attack"},
    {PANEL_AGC, C2, R0, "Decay"},
    {PANEL_AGC, C0, R1, "Gate Thresh"},
    {PANEL_AGC, C1, R1, "Gate Attack"},
    {PANEL_AGC, C2, R1, "Gate Decay"},
    {PANEL_AGC, C3, R1, "Resting Gain"},
    {PANEL_AGC, C3, R0, "Gating Speed"},

    {PANEL_VORA, C0, R0, "Drive (dB)"},

    {PANEL_COMP_PRIMARY, C0, R0, "HF Attack"},
    {PANEL_COMP_PRIMARY, C1, R0, "Mid1 Attack"},
    {PANEL_COMP_PRIMARY, C2, R0, "Mid2 Attack"},
    {PANEL_COMP_PRIMARY, C3, R0, "Bass Attack"},
    {PANEL_COMP_PRIMARY, C0, R1, "HF Decay"},
    {PANEL_COMP_PRIMARY, C1, R1, "Mid1 Decay"},
    {PANEL_COMP_PRIMARY, C2, R1, "Mid2 Decay"},
    {PANEL_COMP_PRIMARY, C3, R1, "Bass Decay"},

    {PANEL_COMP_SECONDARY, C0, R0, "HF Attack"},
    {PANEL_COMP_SECONDARY, C1, R0, "Mid1 Attack"},
    {PANEL_COMP_SECONDARY, C2, R0, "Mid2 Attack"},
    {PANEL_COMP_SECONDARY, C3, R0, "Bass Attack"},
    {PANEL_COMP_SECONDARY, C0, R1, "HF Decay"},
    {PANEL_COMP_SECONDARY, C1, R1, "Mid1 Decay"},
    {PANEL_COMP_SECONDARY, C2, R1, "Mid2 Decay"},
    {PANEL_COMP_SECONDARY, C3, R1, "Bass Decay"},

    {PANEL_COMP_DRIVES, C0, R0, "HF Drive"},
    {PANEL_COMP_DRIVES, C1, R0, "Mid1 Drive"},
    {PANEL_COMP_DRIVES, C2, R0, "Mid2 Drive"},
    {PANEL_COMP_DRIVES, C3, R0, "Bass Drive"},
    {PANEL_COMP_DRIVES, C0, R1, "HF Gain"},
    {PANEL_COMP_DRIVES, C1, R1, "Mid1 Gain"},
    {PANEL_COMP_DRIVES, C2, R1, "Mid2 Gain"},
    {PANEL_COMP_DRIVES, C3, R1, "Bass Gain"},

    // The place (0, 210) stays empty.
    {PANEL_LIMITER, C0, R0, "Drive (dB)"},
    {PANEL_LIMITER, C1, R0, "Pri Attack"},
    {PANEL_LIMITER, C2, R0, "Pri Decay"},
    {PANEL_LIMITER, C1, R1, "Sec Attack"},
    {PANEL_LIMITER, C2, R1, "Sec Decay"},

    {PANEL_OUTPUT, C0, R0, "Attn (dB)"},
};

// Under the "Controls" buttons of the EQ, AGC, 4 Band Limiter and Limiter sections.
const SwitchPlace SWITCH_PLACES[SWITCH_ROWS] = {
    {92, 170, 80, 25},
    {179, 170, 80, 25},
    {399, 170, 80, 25},
    {619, 170, 80, 25},
};
// clang-format on
