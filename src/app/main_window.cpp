/*
 * Builds the main window and joins its controls to the audio engine, the transport and the
 * settings. MainWindowRegister stores the instance and the lock that creation needs, so it must
 * run before MainWindowCreate, which installs the engine hooks and reaches OnCreate through the
 * window procedure. Afterwards commands and engine reports update the name boxes and timers, while
 * device threads reach the user interface thread by a posted message. The displays are shared with
 * the audio thread and change hands under the audio lock. Destruction runs the full shutdown,
 * engine first and settings next, unless the window is being discarded.
 */
#include "app/main_window.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_main.h"
#include "app/device_dialog.h"
#include "app/dsp_meters_set.h"
#include "app/elapsed_timer.h"
#include "app/engine.h"
#include "app/general_settings.h"
#include "app/perf_meter.h"
#include "app/settings_selector.h"
#include "app/transport.h"
#include "controls/panels.h"
#include "controls/push_button.h"
#include "dsp/dsp_processor.h"
#include "eq/eq_window.h"
#include "files/settings_dialog.h"
#include "files/wave_file.h"
#include "files/wave_file_select.h"
#include "platform/controls/controls.h"
#include "platform/controls/menu.h"
#include "platform/core/message_box.h"
#include "platform/core/profile.h"
#include "platform/ui/draw.h"
#include "platform/ui/window_position.h"
#include "resources/menu_resources.h"

namespace {

// The parts are cleared again when the window is refused or destroyed; the instance and the lock
// stay as MainWindowRegister set them.
struct MainWindowState {
    MainWindowParts parts;
    InstanceHandle instance;
    AudioLock* lock;
    Pen* blackPen;
    Pen* whitePen;
    MenuBar* menu;
    bool discarding;  // MainWindowDiscard: destroy without the shutdown steps
};

MainWindowState g_main;
// Read by the engine's device threads when they wake the user interface thread.
std::atomic<WindowHandle> g_wakeTarget{nullptr};
// The displays the audio thread updates in every block; written under the audio lock.
ElapsedTimer* g_displays[2];

constexpr const char* ABOUT_TEXT =
    "VORA\r\n"
    "A real-time stereo audio processor: equaliser, gated AGC,\r\n"
    "four-band limiter and final limiter in exact fixed point.\r\n\r\n"
    "Questions and reports go to the project's maintainers;\r\n"
    "see README.md in the program's folder.";
constexpr const char* HELP_FILE_TEXT =
    "The help file is README.md in the program's folder;\r\n"
    "it describes the window, the settings and offline processing.";

// ---- Transport and "Controls" buttons ---------------------------------------------------

struct ButtonRow {
    int x, y;
    const char* text;
    int lamp;
    Color lampColor;
    int type, callbackMode, autoRepeat, repeatPeriod;
    ButtonCallback callback;
};

constexpr Color GREEN = Rgb(0, 255, 0);
constexpr Color RED = Rgb(255, 0, 0);

// The "Controls" buttons from left to right: Input, EQ, AGC, 4 Band Limiter, Limiter, Output.
int (*const CONTROLS_SHOW[6])() = {PanelInputShow, EqWindowShow, PanelAgcShow, PanelVoraShow, PanelLimiterShow,
                                   PanelOutputShow};

// The button's index travels in the user data pointer itself, not in memory it points to.
// CreateButtons numbers the buttons from left to right, so CONTROLS_SHOW must keep that same
// order.
int ControlsPressed(PushButton*, void* userData) {
    if (auto show = CONTROLS_SHOW[reinterpret_cast<intptr_t>(userData)]) show();
    return 1;
}

PushButton* MakeButton(WindowHandle parent, const ButtonRow& row, void* userData) {
    ButtonSettings settings{};
    settings.x = row.x;
    settings.y = row.y;
    settings.width = 80;
    settings.height = 25;
    // The settings were zeroed above and the copy stops one short of the end, so a longer text is
    // cut and still terminated.
    std::strncpy(settings.text, row.text, sizeof settings.text - 1);
    settings.lampColor = row.lampColor;
    settings.lamp = row.lamp;
    settings.type = row.type;
    settings.callbackMode = row.callbackMode;
    settings.autoRepeat = row.autoRepeat;
    settings.repeatPeriod = row.repeatPeriod;
    settings.callback = row.callback;
    settings.userData = userData;
    return ButtonCreate(parent, &settings);
}

// The id serves as the command number: a press comes back as MSG_COMMAND and OnCommand picks the
// action by it.
WindowHandle MakeStandardButton(WindowHandle parent, const char* text, int y, unsigned id) {
    return WindowCreate(0, CLASS_BUTTON, text, STYLE_CHILD | STYLE_VISIBLE, 8, y, 80, 25, parent,
                        static_cast<intptr_t>(id), g_main.instance, nullptr);
}

WindowHandle MakeNameBox(WindowHandle parent, int y) {
    return WindowCreate(EXSTYLE_CLIENT_EDGE, CLASS_EDIT, "",
                        STYLE_CHILD | STYLE_VISIBLE | ES_READ_ONLY, 100, y, 300, 25, parent, 0,
                        g_main.instance, nullptr);
}

// Stops at the first push button that cannot be made; OnCreate then refuses the window, and the
// buttons made so far go with it.
bool CreateButtons(WindowHandle window) {
    static const ButtonRow transport[6] = {
        {5, 5, "PLAY", 1, GREEN, 2, 2, 0, 0, TransportPlay},
        {91, 6, "STOP", 1, GREEN, 2, 2, 0, 0, TransportStop},
        {176, 6, "RECORD", 1, RED, 2, 2, 0, 0, TransportRecord},
        {261, 6, "PAUSE", 1, GREEN, 3, 2, 0, 0, TransportPause},
        {346, 6, "REV", 1, GREEN, 1, 3, 1, 5, TransportRewind},
        {431, 6, "FWD", 1, GREEN, 1, 3, 1, 5, TransportForward},
    };
    MainWindowParts& p = g_main.parts;
    // Same order as the transport table: index i pairs a row with the member that keeps its
    // button.
    PushButton** slots[6] = {&p.play, &p.stop, &p.record, &p.pause, &p.rev, &p.fwd};
    for (int i = 0; i < 6; ++i)
        if (!(*slots[i] = MakeButton(window, transport[i], nullptr))) return false;
    p.inputButton = MakeStandardButton(window, "Input", 45, COMMAND_INPUT_FILE);
    p.outputButton = MakeStandardButton(window, "Output", 74, COMMAND_OUTPUT_FILE);
    ButtonSetState(p.stop, BUTTON_ON);

    static const int controlsX[6] = {5, 92, 179, 399, 619, 706};
    for (int i = 0; i < 6; ++i) {
        const ButtonRow row = {controlsX[i], 137, "Controls", 0, GREEN, 1, 1, 0, 0, ControlsPressed};
        p.controls[i] = MakeButton(window, row, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        if (!p.controls[i]) return false;
    }
    // The transport gets its buttons only once the whole set exists, so it is not handed a
    // half-built row.
    TransportSetButtons(p.play, p.stop, p.record, p.pause, p.rev, p.fwd);
    return true;
}

// ---- What the engine tells the window ---------------------------------------------------

void SetDisplays(ElapsedTimer* input, ElapsedTimer* output) {
    // The audio thread updates the displays with this lock held, so once the guard is released no
    // block is still using the old pair. Destroying a display is therefore sound only after it has
    // been taken out here.
    AudioLockGuard guard(g_main.lock);
    g_displays[0] = input;
    g_displays[1] = output;
}

// Audio thread, audio lock held.
void UpdateDisplays() {
    TimerUpdate(g_displays[0]);
    TimerUpdate(g_displays[1]);
}

// A file row's name box: the file's joined path, or the text for none.
void ShowFileName(bool output, const char* none) {
    // The engine's file pointer decides, not the name in the settings: a name can stand there
    // while no file is open, and the box then shows the given text.
    const GeneralSettings* s = GeneralSettingsGet();
    const AudioEngine* e = EngineState();
    char text[MAX_PATH_CHARS];
    if (output ? e->outputFile : e->inputFile)
        PathJoinForDisplay(text, output ? s->outputPath : s->inputPath, output ? s->outputFile : s->inputFile,
                           sizeof text);
    else
        std::snprintf(text, sizeof text, "%s", none);
    WindowSetText(output ? g_main.parts.outputName : g_main.parts.inputName, text);
}

// An opened report binds the timer to the file the engine now holds. The closing report unbinds
// both timers, so that neither keeps a file that is going away.
void OnEngineChange(int32_t change) {
    MainWindowParts& p = g_main.parts;
    switch (change) {
    case ENGINE_INPUT_OPENED:
        ShowFileName(false, TEXT_NO_INPUT_FILE);
        TimerBind(p.inputTimer, EngineState()->inputFile);
        break;
    case ENGINE_OUTPUT_OPENED:
        ShowFileName(true, TEXT_NO_FILE_SELECTED);
        TimerBind(p.outputTimer, EngineState()->outputFile);
        break;
    case ENGINE_FILES_CLOSING:
        TimerUnbind(p.inputTimer);
        TimerUnbind(p.outputTimer);
        break;
    case ENGINE_STOPPED: TransportShowStopped(); break;
    default: break;
    }
}

void WakeUi() {
    // The target is loaded once, so the test and the post use the same handle even if the user
    // interface thread clears it in between. The posted message leads to EngineService on that
    // thread.
    if (WindowHandle target = g_wakeTarget.load()) MessagePost(target, MSG_ENGINE_SERVICE, 0, 0);
}

void InstallEngineHooks() {
    EngineHooks hooks{};
    hooks.blockStart = PerfMeterBlockStart;
    hooks.blockProcessed = UpdateDisplays;
    hooks.blockEnd = PerfMeterBlockEnd;
    hooks.wakeUi = WakeUi;
    hooks.changed = OnEngineChange;
    EngineSetHooks(&hooks);
}

// ---- Creation and shutdown --------------------------------------------------------------

// The equaliser window, hidden, and its three sections bound to the program's processor.
// (The settings selector's "GENERAL" keys are read between the two; nothing here needs them.)
void EqualiserCreate(WindowHandle window) {
    // A failure here costs only the equaliser: nothing is returned, so OnCreate still accepts the
    // window.
    if (!EqModuleInit(g_main.instance, window, g_main.lock, ProgramIniPath(), &GeneralSettingsGet()->sampleRate))
        return;
    static_assert(EQ_NAMED_SECTIONS == EQ_SECTIONS, "one name per section of the parameter block");
    DspParameters& parameters = DspProgramProcessor()->parameters;
    for (int i = 0; i < EQ_SECTIONS; ++i) {
        // The section receives addresses inside the processor's own parameter block, not copies,
        // so the block must stay where it is for as long as the sections are in use.
        EqSectionCoefficients& c = parameters.eqSections[i];
        EqSectionCreate(&c.boost, &c.alphaNeg, &c.beta, &c.gamma, EQ_SECTION_NAMES[i]);
    }
}

// Returning -1 refuses the window, and MainWindowCreate then gives null. Buttons, meters, name
// boxes and panels are required. The settings selector and the timers come after the check, so
// their outcome does not decide whether the window opens.
intptr_t OnCreate(WindowHandle window) {
    MainWindowParts& p = g_main.parts;
    p = MainWindowParts{};
    p.window = window;
    g_wakeTarget = window;
    WindowGetClientRect(window, &p.clientRect);
    bool ok = CreateButtons(window);
    if (ok) {
        g_main.blackPen = PenCreate(PEN_SOLID, 1, Rgb(0, 0, 0));
        g_main.whitePen = PenCreate(PEN_SOLID, 1, Rgb(255, 255, 255));
        ok = DspMetersCreate(window) != 0;
    }
    if (ok) {
        p.inputName = MakeNameBox(window, 45);
        p.outputName = MakeNameBox(window, 74);
        ok = p.inputName && p.outputName && PanelsCreate(window);
        if (ok) EqualiserCreate(window);
    }
    if (!ok) {
        // The refused window's children go with it; the pens are ours to free.
        PenDelete(g_main.blackPen);
        PenDelete(g_main.whitePen);
        g_main.blackPen = g_main.whitePen = nullptr;
        // CreateButtons may already have handed the buttons to the transport; they vanish with the
        // refused window, so the transport must let go of them.
        TransportSetButtons(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        p = MainWindowParts{};
        g_wakeTarget = nullptr;
        return -1;
    }
    // May be null: COMMAND_SETTINGS tests it before showing the selector.
    p.settingsSelector = SettingsSelectorCreate(window);
    p.inputTimer = TimerCreate(410, 45, 377, 25, "Input Timer", window, TIMER_KIND_INPUT);
    p.outputTimer = TimerCreate(410, 74, 377, 25, "Output Timer", window, TIMER_KIND_OUTPUT);
    SetDisplays(p.inputTimer, p.outputTimer);
    return 0;
}

// Each pointer is cleared after its object is freed, so that no later paint or release reaches a
// freed pen or menu.
void ReleaseResources() {
    PenDelete(g_main.blackPen);
    PenDelete(g_main.whitePen);
    g_main.blackPen = g_main.whitePen = nullptr;
    if (g_main.menu) {
        MenuBarDelete(g_main.menu);
        g_main.menu = nullptr;
    }
}

// The window is gone: on standard error, and in a box when someone asked to close it.
void SayAtExit(const std::string& text) {
    // The texts carry the line breaks of a message box. For standard error each "\r\n" becomes one
    // space, so "Into\r\nVORA.INI" comes out as "Into VORA.INI" on a single line.
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        line += text[i] == '\n' ? ' ' : text[i];
    }
    std::fprintf(stderr, "vora: %s\n", line.c_str());
    // A box holds up the exit until it is answered, so a close by signal leaves only the line
    // above.
    if (!VoraClosingBySignal()) MessageBoxShow(nullptr, text.c_str(), PROGRAM_TITLE, MB_OK_ONLY);
}

void OnDestroy(WindowHandle window) {
    // The children (buttons, displays) are already gone: the engine's reports reach none of them.
    SetDisplays(nullptr, nullptr);
    TransportSetButtons(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_main.parts.inputTimer = g_main.parts.outputTimer = nullptr;
    // Discarding leaves the engine and the INI file alone and posts no quit message, so the
    // message loop is not told to end.
    if (g_main.discarding) {
        EngineSetHooks(nullptr);
        ReleaseResources();
        g_wakeTarget = nullptr;
        g_main.parts = MainWindowParts{};
        return;
    }
    // Stopped under the lock, then the files closed, then the devices: a recording is cut
    // where it stopped, as STOP does (a take shorter than the one it records over does not
    // keep the older tail), and gets its final header. First, so that a save that waits or
    // fails below never holds a recording open.
    EngineClose(window);
    // Filled inside the INI scope but shown after it, so that a box waiting for an answer cannot
    // delay the Commit.
    std::string settingsMessage;
    {
        // The program INI's keys in one read and one write.
        ProfileWriteScope ini(ProgramIniPath());
        // The selector went with the owned windows: the present settings into the current file.
        SettingsDialogSaveAtExit(&settingsMessage);
        // These two saves run inside the scope, so Commit is the step that tells whether their
        // keys reached the file; their own results are not consulted.
        WaveFileModuleSaveSettings();
        GeneralSettingsSave(window);
        if (!ini.Commit())
            SayAtExit(std::string("The Program Settings Could Not Be Saved Into\r\n") + ProgramIniPath() + "\r\n(" +
                      ini.Problem() + ").");
    }
    if (!settingsMessage.empty()) SayAtExit(settingsMessage);
    ReleaseResources();
    // The hooks stay in place through EngineClose, so that its reports still reach OnEngineChange.
    // They go only now, before the parts are cleared.
    EngineSetHooks(nullptr);
    g_wakeTarget = nullptr;
    g_main.parts = MainWindowParts{};
    MessagePostQuit(0);
}

// ---- Painting ---------------------------------------------------------------------------

void Line(DcHandle dc, Pen* pen, int x0, int y0, int x1, int y1) {
    DcSelectPen(dc, pen);
    DcMoveTo(dc, x0, y0, nullptr);
    DcLineTo(dc, x1, y1);
}

void OnPaint(WindowHandle window) {
    PaintInfo paint{};
    DcHandle dc = PaintBegin(window, &paint);
    if (!dc) return;
    // The stock pen stands in when the black pen could not be created.
    Pen* black = g_main.blackPen ? g_main.blackPen : PenStockBlack();
    Pen* white = g_main.whitePen;
    const int R = g_main.parts.clientRect.right, B = g_main.parts.clientRect.bottom;
    Pen* previous = DcSelectPen(dc, black);

    // Four nested rectangles, each one pixel further in, form the border from light and dark
    // lines. In a client area 800 wide, i = 2 puts the right side at 800 - 1 - 2 = 797.
    Pen* frame[4] = {white, black, black, white};
    for (int i = 0; i < 4; ++i) {
        DcSelectPen(dc, frame[i]);
        DcMoveTo(dc, i, i, nullptr);
        DcLineTo(dc, R - 1 - i, i);
        DcLineTo(dc, R - 1 - i, B - 1 - i);
        DcLineTo(dc, i, B - 1 - i);
        DcLineTo(dc, i, i);
    }
    // The upper groove lies between the transport buttons, which end at y = 31, and the file rows,
    // which begin at y = 45. Its ends are fixed numbers and do not follow the client width.
    Line(dc, white, 3, 34, 788, 34);
    Line(dc, black, 2, 35, 789, 35);
    Line(dc, black, 2, 36, 789, 36);
    Line(dc, white, 3, 37, 788, 37);

    // The lower groove parts the file rows, which end at y = 99, from the section titles at y =
    // 113. This one follows the client width.
    Line(dc, white, 3, 104, R - 4, 104);
    Line(dc, black, 2, 105, R - 3, 105);
    Line(dc, black, 2, 106, R - 3, 106);
    Line(dc, white, 3, 107, R - 4, 107);

    // Each separator covers four columns in the gap between two "Controls" buttons: the first
    // button ends at 5 + 80 = 85, the separator takes 87 to 90, and the next button starts at 92.
    // Moving a button in CreateButtons means moving its separator and its title here as well.
    static const int separators[5] = {87, 174, 261, 614, 701};
    for (int x0 : separators) {
        Line(dc, white, x0, 107, x0, B - 4);
        Line(dc, black, x0 + 1, 106, x0 + 1, B - 3);
        Line(dc, black, x0 + 2, 106, x0 + 2, B - 2);
        Line(dc, white, x0 + 3, 107, x0 + 3, B - 3);
    }

    struct Title { int x; const char* text; };
    static const Title titles[6] = {{29, "Input"},   {123, "EQ"},      {204, "AGC"},
                                    {391, "4 Band Limiter"}, {636, "Limiter"}, {723, "Output"}};
    // Transparent text lets the window's background show behind the letters. The old mode and pen
    // are put back before PaintEnd, so the device context returns as it came.
    const int oldMode = DcSetBackMode(dc, BACK_TRANSPARENT);
    for (const Title& t : titles) DcTextOut(dc, t.x, 113, t.text, static_cast<int>(std::strlen(t.text)));
    DcSetBackMode(dc, oldMode);
    DcSelectPen(dc, previous);
    PaintEnd(window, &paint);
}

// ---- Commands ---------------------------------------------------------------------------

int Message(WindowHandle window, const char* text) {
    return MessageBoxShow(window, text, PROGRAM_TITLE, MB_OK_ONLY);
}

bool TransportRunning() { return EngineState()->mode != MODE_STOPPED; }

// Handles both file rows. The dialog works on the settings' own name and path buffers, the same
// ones ShowFileName reads afterwards to fill the box.
void FileCommand(WindowHandle window, bool output) {
    GeneralSettings* s = GeneralSettingsGet();
    MainWindowParts& p = g_main.parts;
    ElapsedTimer* timer = output ? p.outputTimer : p.inputTimer;
    // Asks the engine anew at each use instead of keeping a pointer, because the file changes half
    // way through: the final TimerBind must see the new one.
    auto current = [output] { return output ? EngineState()->outputFile : EngineState()->inputFile; };
    if (TransportRunning()) {
        Message(window, TEXT_BUSY);
    } else {
        WaveFile* chosen = WaveFileSelect(current(), output ? s->outputFile : s->inputFile,
                                          output ? s->outputPath : s->inputPath, output ? 1 : 0, window,
                                          output ? "Output File Selection" : "Input File Selection");
        // Getting back the file already in use changes nothing. For another one the timer lets go
        // first, so that it does not hold the old file while the engine replaces it.
        if (chosen != current()) {
            TimerUnbind(timer);
            if (output)
                EngineSetOutputFile(chosen);
            else
                EngineSetInputFile(chosen);
            ShowFileName(output, output ? TEXT_NO_OUTPUT_FILE : TEXT_NO_INPUT_FILE);
        }
    }
    // Reached on every path, the busy one included, so the timer always ends up bound to the file
    // the engine holds.
    TimerBind(timer, current());
}

void OnCommand(WindowHandle window, unsigned command) {
    switch (command) {
    case COMMAND_INPUT_FILE: FileCommand(window, false); break;
    case COMMAND_OUTPUT_FILE: FileCommand(window, true); break;
    case COMMAND_DEVICES:
        if (TransportRunning())
            Message(window, TEXT_DEVICES_BUSY);
        else
            DeviceDialogRun(window);
        break;
    case COMMAND_SETTINGS:
        if (g_main.parts.settingsSelector) {
            WindowShow(g_main.parts.settingsSelector, SHOW_RESTORE);
            WindowPositionCheck(g_main.parts.settingsSelector);
        }
        break;
    case COMMAND_CPU_USAGE: PerfMeterShow(); break;
    case COMMAND_ABOUT: Message(window, ABOUT_TEXT); break;
    case COMMAND_HELP_FILE: Message(window, HELP_FILE_TEXT); break;
    case COMMAND_HIDE: break;  // Esc and Q leave the main window alone
    default: break;
    }
}

intptr_t MainWindowProc(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
    case MSG_CREATE: return OnCreate(window);
    case MSG_DESTROY: OnDestroy(window); return 0;
    // Keeps the record fresh while the window lives; GeneralSettingsSave falls back on it when the
    // window can no longer report its placement.
    case MSG_MOVE: WindowGetPlacement(window, MainWindowPlacement()); return 0;
    case MSG_PAINT: OnPaint(window); return 0;
    case MSG_SIZE_LIMITS: {
        auto* limits = reinterpret_cast<SizeLimits*>(lparam);
        // Equal minimum and maximum hold the window to one size, which the fixed coordinates in
        // CreateButtons and OnPaint count on.
        limits->minTrackSize = {MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT};
        limits->maxTrackSize = {MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT};
        return 0;
    }
    case MSG_COMMAND: OnCommand(window, CommandId(wparam)); return 0;
    case MSG_ENGINE_SERVICE: EngineService(window); return 0;
    default: return WindowDefaultProc(window, message, wparam, lparam);
    }
}

}  // namespace

// Returns 1 when the class was registered, else 0. SetDisplays takes the lock during both creation
// and destruction, so the lock must outlive the window.
int MainWindowRegister(InstanceHandle instance, AudioLock* lock) {
    g_main.instance = instance;
    g_main.lock = lock;
    WindowClassInfo info{};
    info.style = 0;
    info.procedure = MainWindowProc;
    info.instance = instance;
    info.background = SystemColorBrush(SYSCOLOR_BUTTON_FACE);
    info.name = MAIN_WINDOW_CLASS;
    info.icon = ResourceIcon(RESOURCE_ICON_MAIN, &info.iconWidth, &info.iconHeight);
    return WindowClassRegister(&info) != 0;
}

WindowHandle MainWindowCreate(InstanceHandle instance, const Rect& r) {
    // The hooks can go in before the window exists, since WakeUi posts nothing until OnCreate has
    // set its target. If creation fails they are taken out again.
    InstallEngineHooks();
    int count = 0;
    const MenuEntry* entries = ResourceMenu(RESOURCE_MENU_MAIN, &count);
    // 32-bit wrap: the placement keys may put the edges anywhere.
    const auto span = [](int32_t from, int32_t to) {
        // WindowCreate wants sizes, not edges: left 192 and right 1728 give a width of 1536.
        return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
    };
    WindowHandle window = WindowCreate(0, MAIN_WINDOW_CLASS, PROGRAM_TITLE, STYLE_OVERLAPPED_WINDOW,
                                       r.left, r.top, span(r.left, r.right), span(r.top, r.bottom),
                                       nullptr, 1, instance, nullptr);
    if (!window) {
        EngineSetHooks(nullptr);
        return nullptr;
    }
    // Made only once the window stands, so a refused window leaves no menu behind to delete.
    g_main.menu = MenuBarCreate(entries, count);
    MenuBarAttach(window, g_main.menu);
    return window;
}

const MainWindowParts* MainWindowGetParts() { return &g_main.parts; }

// Does nothing for a window already gone. OnDestroy runs inside WindowDestroy and reads the flag
// there, so the flag is set just around that call; left on, it would make a later window skip its
// shutdown and lose its settings.
void MainWindowDiscard(WindowHandle window) {
    if (!WindowIsAlive(window)) return;
    EqWindowDiscard();
    g_main.discarding = true;
    WindowDestroy(window);
    g_main.discarding = false;
}
