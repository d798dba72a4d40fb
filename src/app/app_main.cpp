#include "app/app_main.h"

#include <atomic>

#include "app/dsp_meters_set.h"
#include "app/elapsed_timer.h"
#include "app/engine.h"
#include "app/general_settings.h"
#include "app/main_window.h"
#include "app/perf_meter.h"
#include "controls/bypass_switch.h"
#include "controls/level_meter.h"
#include "controls/panels.h"
#include "controls/parameter_control.h"
#include "controls/push_button.h"
#include "controls/slider.h"
#include "files/wave_file.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog.h"
#include "platform/controls/menu.h"
#include "platform/ui/window_position.h"
#include "resources/menu_resources.h"

namespace {

struct AppState {
    InstanceHandle instance;
    AudioLock* lock;
    AcceleratorTable* accelerators;
    WindowHandle mainWindow;
    Rect clientRect;
    EngineSettings engineSettings;
};

AppState g_app;
// The main window for VoraRequestClose, which other threads call.
std::atomic<WindowHandle> g_closeTarget{nullptr};
std::atomic<int> g_closeBySignal{0};

void ModulesInit(InstanceHandle instance, AudioLock* lock, const char* ini, int32_t* rate,
                 int* processorResult) {
    MeterModuleInit(instance, lock, ini);
    ButtonModuleInit(instance);
    WaveFileModuleInit(instance, lock, ini, BLOCK_BYTES, rate);
    TimersModuleInit(instance, lock, ini, rate);
    *processorResult = ProcessorModuleInit(BLOCK_BYTES, instance, lock, rate, ini);
    if (*processorResult == PROCESSOR_INIT_UNSUPPORTED) return;
    SwitchModuleInit(instance, lock, ini);
    SliderModuleInit(instance, lock, ini);
    ControlModuleInit(instance, lock, ini);
}

}  // namespace

AudioLock* VoraAudioLock() { return g_app.lock; }
WindowHandle VoraMainWindow() { return g_app.mainWindow; }

int VoraStart(InstanceHandle instance) {
    g_app.instance = instance;
    // Created once and never destroyed: device threads may still hold it at exit.
    if (!g_app.lock) g_app.lock = new AudioLock;
    AudioLock* lock = g_app.lock;
    ControlsInit();
    if (!g_app.accelerators) g_app.accelerators = ResourceLoadAccelerators(RESOURCE_ACCELERATORS_MAIN);

    GeneralSettingsLoad();
    GeneralSettings* s = GeneralSettingsGet();
    const char* ini = ProgramIniPath();

    int processorResult = 0;
    ModulesInit(instance, lock, ini, &s->sampleRate, &processorResult);
    if (processorResult == PROCESSOR_INIT_UNSUPPORTED) return 0;

    g_app.engineSettings = EngineSettings{s->inputPath, s->inputFile, s->outputPath, s->outputFile,
                                          &s->inputDevice, &s->outputDevice, &s->sampleRate, &s->queueBlocks};
    EngineInit(lock, &g_app.engineSettings);

    MainWindowRegister(instance, lock);
    g_app.mainWindow = MainWindowCreate(instance, MainWindowPlacement()->normalRect);
    if (!g_app.mainWindow) return 0;
    g_closeTarget = g_app.mainWindow;
    WindowGetClientRect(g_app.mainWindow, &g_app.clientRect);
    WindowShow(g_app.mainWindow, SHOW_RESTORE);
    // A placement read from the INI file may lie off the screen, where the title bar cannot
    // be reached to drag the window back.
    WindowPositionCheck(g_app.mainWindow);

    // The rate is used as read (any 32-bit value): the byte rate wraps rather than overflows.
    const auto bytesPerSecond = static_cast<int32_t>(static_cast<uint32_t>(s->sampleRate) * 4u);
    PerfMeterInit(instance, g_app.mainWindow, bytesPerSecond, BLOCK_BYTES, lock);
    // Devices that cannot be opened leave the engine closed after its message; the program
    // goes on, and the device dialog opens the engine again with other devices.
    (void)EngineOpen(g_app.mainWindow);
    return 1;
}

void VoraLoopStep(const Message* message) {
    if (MenuTranslate(message)) return;
    // Keys typed into a modeless dialog stay its own: a Q typed into an edit box is a Q.
    if (g_app.accelerators && !DialogOwnsKeys(message) &&
        AcceleratorTranslate(g_app.accelerators, WindowGetFocus(), message))
        return;
    MessageTranslate(message);
    MessageDispatch(message);
}

int VoraRunLoop() {
    Message message{};
    while (MessageGet(&message)) VoraLoopStep(&message);
    g_closeTarget = nullptr;
    g_app.mainWindow = nullptr;
    return 1;
}

int VoraMain(InstanceHandle instance) {
    if (!VoraStart(instance)) return 0;
    return VoraRunLoop();
}

int VoraRequestClose(int bySignal) {
    if (bySignal) g_closeBySignal = 1;
    WindowHandle target = g_closeTarget.load();
    return target && MessagePost(target, MSG_CLOSE, 0, 0) ? 1 : 0;
}

int VoraClosingBySignal() { return g_closeBySignal.load(); }

void VoraReset() {
    g_closeBySignal = 0;
    g_closeTarget = nullptr;
    if (g_app.mainWindow) MainWindowDiscard(g_app.mainWindow);
    g_app.mainWindow = nullptr;
    if (g_app.accelerators) AcceleratorTableDelete(g_app.accelerators);
    g_app.accelerators = nullptr;
}
