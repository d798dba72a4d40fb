// The program's processor panels with every parameter control, its bypass switches and its
// equaliser window with the three sections, made as the main window makes them, on a
// stand-in main window of a headless window system, bound to the program's processor.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include "controls/bypass_switch.h"
#include "controls/panels.h"
#include "controls/parameter_control.h"
#include "controls/push_button.h"
#include "controls/slider.h"
#include "dsp/dsp_processor.h"
#include "dsp/parameter_table.h"
#include "eq/eq_window.h"
#include "platform/controls/controls.h"
#include "platform/ui/ui.h"

struct ProgramControls {
    AudioLock lock;
    int32_t rate = 44100;
    DspParameters& parameters = DspProgramProcessor()->parameters;
    SliderControl* sliders[PARAMETER_ROWS] = {};

    // After UiInit: the modules in the order of start-up, then the panels and switches.
    void Create(WindowHandle mainWindow, const char* iniPath) {
        ASSERT_EQ(ControlsInit(), 1);
        DspProcessorInit(DspProgramProcessor());
        ButtonModuleInit(nullptr);
        ASSERT_EQ(ProcessorModuleInit(BLOCK_BYTES, nullptr, &lock, &rate, iniPath), 1);
        SwitchModuleInit(nullptr, &lock, iniPath);
        SliderModuleInit(nullptr, &lock, iniPath);
        ControlModuleInit(nullptr, &lock, iniPath);
        ASSERT_EQ(PanelsCreate(mainWindow), 1);
        ASSERT_EQ(EqModuleInit(nullptr, mainWindow, &lock, iniPath, &rate), 1);
        for (int i = 0; i < EQ_SECTIONS; ++i) {
            EqSectionCoefficients& c = parameters.eqSections[i];
            ASSERT_EQ(EqSectionCreate(&c.boost, &c.alphaNeg, &c.beta, &c.gamma, EQ_SECTION_NAMES[i]), 1);
        }
        // Row i's slider sits where the layout's row i places it.
        for (int i = 0; i < PARAMETER_ROWS; ++i) {
            WindowHandle panel = PanelWindow(SLIDER_PLACES[i].panel);
            WindowHandle children[16];
            const int n = WindowGetChildren(panel, children, 16);
            for (int c = 0; c < n; ++c) {
                if (strcasecmp(WindowGetClassName(children[c]), "SLIDER") != 0) continue;
                Rect r{};
                WindowGetRect(children[c], &r);
                Point origin{0, 0};
                WindowClientToScreen(panel, &origin);
                if (r.left - origin.x == SLIDER_PLACES[i].x && r.top - origin.y == SLIDER_PLACES[i].y)
                    sliders[i] = reinterpret_cast<SliderControl*>(WindowGetUserData(children[c]));
            }
            ASSERT_NE(sliders[i], nullptr) << PARAMETER_TABLE[i].key;
        }
    }
    int32_t Position(int row) const { return SliderGetValue(sliders[row]); }
    void Move(int row, int32_t value) { SliderSetValue(sliders[row], value); }
    int32_t Flag(int row) { return *SwitchFlag(&parameters, SWITCH_TABLE[row]); }
    // The flag as a press of the switch leaves it; the saves read the flag.
    void SetFlag(int row, int32_t value) { *SwitchFlag(&parameters, SWITCH_TABLE[row]) = value; }
};
