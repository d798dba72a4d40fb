// The panels and switches made on a stand-in main window, on the program's processor.
#pragma once

#include <strings.h>

#include <vector>

#include "controls/bypass_switch.h"
#include "controls/panels.h"
#include "controls/parameter_control.h"
#include "controls/push_button.h"
#include "controls/slider.h"
#include "controls_fixture.h"
#include "dsp/dsp_processor.h"
#include "platform/controls/controls.h"

// Brings up the processor and the control modules, then creates the panels and switches on the
// parent window, so each test starts with a complete set. The controls write into the parameter
// block of the program's one processor, which Parameters returns. Sliders, SliderAt and AllSliders
// find the controls by walking the windows, and ChildRect gives the coordinates in which their
// places are compared.
class PanelsTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        ASSERT_EQ(ControlsInit(), 1);
        // The processor is shared by all tests in the process; initialising it here keeps one
        // test's clicks out of the next.
        DspProcessorInit(DspProgramProcessor());
        ASSERT_EQ(ButtonModuleInit(nullptr), 1);
        ASSERT_EQ(ProcessorModuleInit(4096, nullptr, nullptr, &rate_, ""), 1);
        ASSERT_EQ(SwitchModuleInit(nullptr, nullptr, ""), 1);
        ASSERT_EQ(SliderModuleInit(nullptr, nullptr, ""), 1);
        ASSERT_EQ(ControlModuleInit(nullptr, nullptr, ""), 1);
        // Last, since the panels are built from the buttons, switches and sliders whose modules
        // are initialised above.
        ASSERT_EQ(PanelsCreate(parent_), 1);
    }

    // A reference to the live block: a test that wants the values before a click has to copy them.
    static DspParameters& Parameters() { return DspProgramProcessor()->parameters; }

    // Client rectangle of a child in its parent's client coordinates.
    static Rect ChildRect(WindowHandle child) {
        Rect r{};
        WindowGetRect(child, &r);
        Point origin{0, 0};
        // The child's rectangle is in screen coordinates, so the screen position of the parent's
        // client corner is taken off. A child at 240, 150 under a corner at 100, 110 gives 140,
        // 40.
        WindowClientToScreen(WindowGetParent(child), &origin);
        return {r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
    }

    // The panel's sliders (a slider window's user data is its record).
    static std::vector<SliderControl*> Sliders(WindowHandle panel) {
        std::vector<SliderControl*> found;
        WindowHandle children[16];
        // Looks at 16 children at most; the fullest panels hold eight sliders. Buttons are passed
        // over by their class name, since their user data is no slider record.
        const int n = WindowGetChildren(panel, children, 16);
        for (int i = 0; i < n; ++i)
            if (strcasecmp(WindowGetClassName(children[i]), "SLIDER") == 0)
                found.push_back(reinterpret_cast<SliderControl*>(WindowGetUserData(children[i])));
        return found;
    }

    // The panel's slider whose top-left is at (x, y), or null.
    static SliderControl* SliderAt(WindowHandle panel, int x, int y) {
        for (SliderControl* s : Sliders(panel)) {
            const Rect r = ChildRect(s->window);
            if (r.left == x && r.top == y) return s;
        }
        return nullptr;
    }

    static std::vector<SliderControl*> AllSliders() {
        std::vector<SliderControl*> all;
        for (int panel = 0; panel < PANEL_COUNT; ++panel) {
            // Appended in the order of PanelId, and within a panel in the order the windows are
            // listed.
            const std::vector<SliderControl*> some = Sliders(PanelWindow(static_cast<PanelId>(panel)));
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }

    // Passed by address to ProcessorModuleInit, so it has to live as long as the fixture. The
    // tests use the same 44100 for the blocks they expect.
    int32_t rate_ = 44100;
};
