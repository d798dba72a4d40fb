/*
 * Creates and runs the processor panels, all served by one window procedure. ProcessorModuleInit
 * has to come first, because it clears the shared state and registers the classes that
 * PanelsCreate then makes windows of. Each window receives its panel number at creation, keeps it
 * in its user data and builds its own sliders from the layout and parameter tables. The "VORA"
 * panel also makes its buttons and sub-panels while it is being created. Afterwards the show
 * functions and the buttons reach the panels through the handles kept in g_panels.
 */
#include "controls/panels.h"

#include <cstring>

#include "controls/bypass_switch.h"
#include "controls/parameter_control.h"
#include "controls/processor_check.h"
#include "dsp/dsp_processor.h"
#include "platform/controls/controls.h"
#include "platform/core/message_box.h"
#include "platform/core/text.h"
#include "platform/ui/draw.h"
#include "platform/ui/window.h"
#include "platform/ui/window_position.h"

namespace {

constexpr const char* CAPTION = "VORA";
// Without STYLE_VISIBLE, so a panel stays hidden after its creation until ShowPanel is called for
// it.
constexpr uint32_t PANEL_STYLE = STYLE_POPUP | STYLE_CHILD | STYLE_CAPTION | STYLE_SYSTEM_MENU;
constexpr const char* HEADING = "Time Constants";

// The "VORA" panel's push buttons: command n shows sub-panel PANEL_COMP_PRIMARY + n - 1.
struct VoraButton {
    const char* text;
    int y;
    unsigned command;
};
constexpr VoraButton VORA_BUTTONS[3] = {{"Primary", 35, 1}, {"Secondary", 70, 2}, {"Drive/Gain", 140, 3}};
constexpr int VORA_BUTTON_X = 140, VORA_BUTTON_WIDTH = 120, VORA_BUTTON_HEIGHT = 25;

struct PanelsModule {
    uint32_t blockBytes;
    InstanceHandle instance;
    AudioLock* lock;            // for the equaliser
    const int32_t* sampleRate;  // the program's, for the equaliser and the meters
    char iniPath[MAX_PATH_CHARS];
    // Written by CreatePanel and indexed by PanelId; null where creation failed.
    WindowHandle windows[PANEL_COUNT];  // the only references to the panels
};
PanelsModule g_panels;

DspParameters* Parameters() { return &DspProgramProcessor()->parameters; }

// The -1 travels back through OnCreate as the answer to the create message and refuses the window,
// so CreatePanel records null for it.
int Refuse(WindowHandle panel, const char* text) {
    MessageBoxShow(panel, text, CAPTION, MB_OK_ONLY);
    return -1;
}

// The user data holds the panel number plus one: PANEL_VORA, 2, is stored as 3. A window whose
// user data is still zero thus gives -1, which matches no panel, instead of passing for
// PANEL_INPUT.
int PanelOf(WindowHandle window) { return static_cast<int>(WindowGetUserData(window)) - 1; }

// The panel number goes along as the creation parameter, where OnCreate picks it up. OnCreate runs
// inside WindowCreate, so the handle is not yet in g_panels.windows while the panel's parts are
// being made.
WindowHandle CreatePanel(int panel, WindowHandle owner, int x, int y) {
    const PanelInfo& info = PANEL_TABLE[panel];
    WindowHandle w = WindowCreate(0, info.className, info.caption, PANEL_STYLE, x, y, info.width, info.height,
                                  owner, 0, g_panels.instance, reinterpret_cast<void*>(static_cast<intptr_t>(panel)));
    g_panels.windows[panel] = w;
    return w;
}

int ShowPanel(int panel, int command) {
    WindowHandle w = g_panels.windows[panel];
    // Skips both a panel that was never made and one whose window has since been destroyed; the
    // result is 1 in either case.
    if (w && WindowIsAlive(w)) {
        WindowShow(w, command);
        WindowPositionCheck(w);
    }
    return 1;
}

// The panel's sliders, in table order. Only "Input" and "VORA" refuse to exist without all
// of theirs; elsewhere a slider that could not be made is missing (its module has said so).
bool CreateSliders(WindowHandle w, int panel) {
    const bool required = panel == PANEL_INPUT || panel == PANEL_VORA;
    // The whole table is scanned, and the same index i takes the place from one table and the
    // parameter from the other.
    for (int i = 0; i < PARAMETER_ROWS; ++i) {
        const SliderPlace& place = SLIDER_PLACES[i];
        if (place.panel != panel) continue;
        ParameterControl* c = ControlCreateFromRow(w, place.x, place.y, place.label, Parameters(), PARAMETER_TABLE[i]);
        // Two failures look different here: a null c means that the control table is full, a null
        // c->slider that the slider window could not be made.
        if (required && (!c || !c->slider)) return false;
    }
    return true;
}

// The buttons are children of the panel and send it their command number as control id. The first
// part that fails ends the work and refuses the "VORA" panel itself.
intptr_t CreateVoraParts(WindowHandle w, const CreateInfo* info) {
    for (const VoraButton& b : VORA_BUTTONS) {
        if (!WindowCreate(0, CLASS_BUTTON, b.text, STYLE_CHILD | STYLE_VISIBLE, VORA_BUTTON_X, b.y,
                          VORA_BUTTON_WIDTH, VORA_BUTTON_HEIGHT, w, static_cast<intptr_t>(b.command),
                          g_panels.instance, nullptr))
            return Refuse(w, "Unable To Create A Button.Program Cannot Run");
    }
    // Owned by the main window like every panel, placed from this panel's top-left.
    for (int sub = PANEL_COMP_PRIMARY; sub <= PANEL_COMP_DRIVES; ++sub) {
        // With "VORA" created at (100, 100) and the primary panel's offset of (40, 50), that
        // sub-panel opens at (140, 150). Moving "VORA" later does not move it.
        if (!CreatePanel(sub, info->owner, info->x + PANEL_TABLE[sub].x, info->y + PANEL_TABLE[sub].y))
            return Refuse(w, "Unable To Create A Window.Program Cannot Run");
    }
    return 0;
}

intptr_t OnCreate(WindowHandle w, const CreateInfo* info) {
    const int panel = static_cast<int>(reinterpret_cast<intptr_t>(info->createParam));
    // Stored before the parts are made, so that PanelOf already answers for messages that arrive
    // meanwhile.
    WindowSetUserData(w, panel + 1);
    if (!CreateSliders(w, panel)) return Refuse(w, "Unable To Create A Control.Program Cannot Run");
    return panel == PANEL_VORA ? CreateVoraParts(w, info) : 0;
}

void PaintHeading(WindowHandle w) {
    PaintInfo paint{};
    DcHandle dc = PaintBegin(w, &paint);
    if (!dc) return;
    // Transparent, so that the text does not paint a box of background colour over the panel's
    // face.
    const int oldMode = DcSetBackMode(dc, BACK_TRANSPARENT);
    DcTextOut(dc, 150, 5, HEADING, static_cast<int>(std::strlen(HEADING)));
    DcSetBackMode(dc, oldMode);
    PaintEnd(w, &paint);
}

intptr_t PanelProcedure(WindowHandle w, unsigned message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
    case MSG_CREATE: return OnCreate(w, reinterpret_cast<const CreateInfo*>(lparam));
    case MSG_FOCUS_GAINED:
        // From its first activation on the panel floats above ordinary windows.
        WindowSetPosition(w, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE | POSITION_NO_ACTIVATE);
        return 0;
    // Hidden rather than destroyed: the sliders hold the positions that ControlsSave reads and
    // must outlive the closing.
    case MSG_CLOSE: WindowShow(w, SHOW_HIDE); return 0;
    case MSG_COMMAND: {
        const unsigned command = CommandId(wparam);
        // Tested for every panel, ahead of the "VORA" buttons, whose commands 1 to 3 cannot
        // collide with it.
        if (command == PANEL_COMMAND_HIDE) {
            WindowShow(w, SHOW_HIDE);
            return 0;
        }
        if (PanelOf(w) == PANEL_VORA && command >= 1 && command <= 3) {
            // The clicked button gives the focus back, so that Esc and Q reach this panel again.
            WindowSetFocus(w);
            // Command 1 gives PANEL_COMP_PRIMARY + 0 and command 3 gives PANEL_COMP_DRIVES, which
            // relies on the three ids being consecutive.
            ShowPanel(PANEL_COMP_PRIMARY + static_cast<int>(command) - 1, SHOW_NORMAL);
            return 0;
        }
        break;
    }
    case MSG_PAINT:
        // The other panels have nothing to draw themselves and leave the paint message to the
        // default procedure.
        if (PanelOf(w) != PANEL_VORA) break;
        PaintHeading(w);
        return 0;
    default: break;
    }
    return WindowDefaultProc(w, message, wparam, lparam);
}

}  // namespace

int ProcessorModuleInit(uint32_t blockBytes, InstanceHandle instance, AudioLock* lock, const int32_t* sampleRate,
                        const char* iniPath) {
    // Zeroes the path as well, which leaves a terminator behind the strncpy below, and forgets
    // panel handles from an earlier call.
    g_panels = PanelsModule{};
    g_panels.blockBytes = blockBytes;
    g_panels.instance = instance;
    g_panels.lock = lock;
    g_panels.sampleRate = sampleRate;
    if (iniPath) std::strncpy(g_panels.iniPath, iniPath, MAX_PATH_CHARS - 1);
    // Comes before the registration, so an unsupported processor leaves no classes behind.
    if (!ProcessorCheck()) return PROCESSOR_INIT_UNSUPPORTED;
    for (int panel = 0; panel < PANEL_COUNT; ++panel) {
        const WindowClassInfo info{.procedure = PanelProcedure, .instance = instance,
                                   .background = SystemColorBrush(SYSCOLOR_BUTTON_FACE),
                                   .name = PANEL_TABLE[panel].className};
        // "popup4" is panel 2 and yields 0 on failure; "popup41" is panel 3 and yields -1. Classes
        // registered before the failure stay registered.
        if (!WindowClassReplace(&info, CAPTION)) return panel < 3 ? 0 : -1;
    }
    return 1;
}

// The switches come first, and a failure among them returns before any panel exists.
int PanelsCreate(WindowHandle mainWindow) {
    std::memset(g_panels.windows, 0, sizeof g_panels.windows);
    DspParameters* parameters = Parameters();
    for (int i = 0; i < SWITCH_ROWS; ++i) {
        const SwitchPlace& at = SWITCH_PLACES[i];
        if (!SwitchCreate(mainWindow, at.x, at.y, at.width, at.height, SwitchFlag(parameters, SWITCH_TABLE[i]),
                          SWITCH_TABLE[i].key))
            return 0;
    }
    // A panel that could not be made is simply absent; its show operation does nothing.
    for (int panel : {PANEL_INPUT, PANEL_AGC, PANEL_VORA, PANEL_LIMITER, PANEL_OUTPUT})
        CreatePanel(panel, mainWindow, PANEL_TABLE[panel].x, PANEL_TABLE[panel].y);
    return 1;
}

int PanelInputShow() { return ShowPanel(PANEL_INPUT, SHOW_RESTORE); }
int PanelAgcShow() { return ShowPanel(PANEL_AGC, SHOW_RESTORE); }
int PanelVoraShow() { return ShowPanel(PANEL_VORA, SHOW_RESTORE); }
int PanelLimiterShow() { return ShowPanel(PANEL_LIMITER, SHOW_RESTORE); }
int PanelOutputShow() { return ShowPanel(PANEL_OUTPUT, SHOW_RESTORE); }

WindowHandle PanelWindow(PanelId panel) {
    return panel >= 0 && panel < PANEL_COUNT ? g_panels.windows[panel] : nullptr;
}
