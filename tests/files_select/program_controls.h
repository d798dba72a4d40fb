// Every parameter control and bypass switch of the program, made from the parameter table
// on a hidden window of a headless window system, bound to a parameter block of the test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "controls/bypass_switch.h"
#include "controls/parameter_control.h"
#include "controls/push_button.h"
#include "controls/slider.h"
#include "dsp/parameter_table.h"
#include "platform/controls/controls.h"
#include "platform/ui/ui.h"

struct ProgramControls {
    AudioLock lock;
    DspParameters parameters = DSP_INITIAL_PARAMETERS;
    WindowHandle panel = nullptr;
    std::vector<ParameterControl*> controls;
    std::vector<BypassSwitch*> switches;

    // After UiInit: the modules in the order of start-up, then the controls.
    void Create(WindowHandle owner, const char* iniPath) {
        ASSERT_EQ(ControlsInit(), 1);
        ButtonModuleInit(nullptr);
        SwitchModuleInit(nullptr, &lock, iniPath);
        SliderModuleInit(nullptr, &lock, iniPath);
        ControlModuleInit(nullptr, &lock, iniPath);
        WindowClassInfo info{};
        info.procedure = WindowDefaultProc;
        info.name = "ProgramControlsPanel";
        WindowClassRegister(&info);
        panel = WindowCreate(0, "ProgramControlsPanel", "panel", STYLE_POPUP, 0, 0, 1100, 700, owner, 0, nullptr,
                             nullptr);
        ASSERT_NE(panel, nullptr);
        for (const ParameterRow& row : PARAMETER_TABLE) {
            ParameterControl* c = ControlCreateFromRow(panel, &parameters, row);
            ASSERT_TRUE(c && c->slider);
            controls.push_back(c);
        }
        for (const SwitchRow& row : SWITCH_TABLE) {
            BypassSwitch* s =
                SwitchCreate(panel, row.x, row.y, row.width, row.height, SwitchFlag(&parameters, row), row.label);
            ASSERT_NE(s, nullptr);
            switches.push_back(s);
        }
    }
    int32_t Position(int row) const { return SliderGetValue(controls[static_cast<size_t>(row)]->slider); }
    void Move(int row, int32_t value) { SliderSetValue(controls[static_cast<size_t>(row)]->slider, value); }
    int32_t Flag(int row) const { return *switches[static_cast<size_t>(row)]->flag; }
};
