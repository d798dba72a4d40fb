// Start and end of the layer, backend choice, the headless backend and test helpers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fontconfig/fontconfig.h>

#include "platform/ui/ui_internal.h"

UiState& Ui() {
    static UiState state;
    return state;
}

bool UiOnUiThread() { return std::this_thread::get_id() == Ui().uiThread; }

void UiWake() {
    UiState& ui = Ui();
    {
        std::lock_guard<std::mutex> lock(ui.queueMutex);
        ui.wakePending = true;
    }
    ui.queueCv.notify_all();
    if (ui.backend && ui.backend->wake && !UiOnUiThread()) ui.backend->wake();
}

// ---- Headless backend --------------------------------------------------------------------
namespace {

int HeadlessInit() { return 1; }
void HeadlessShutdown() {}
int HeadlessScreen(int* w, int* h) {
    *w = Ui().headlessScreenW;
    *h = Ui().headlessScreenH;
    return 1;
}
void Nothing(Window*) {}
// What a test runs in every present, standing for a display server (one that stops reading).
std::atomic<void (*)(const uint32_t*, int, int)> g_headlessPresentHook{nullptr};
void HeadlessPresent(Window*, const uint32_t* pixels, int width, int height, const Rect*, int) {
    if (auto hook = g_headlessPresentHook.load()) hook(pixels, width, height);
}
// Any thread may present: there is nothing to show.
void* HeadlessDirectTarget(Window* w) { return w; }
void HeadlessPresentDirect(void*, const uint32_t* pixels, int width, int height, const Rect*, int) {
    if (auto hook = g_headlessPresentHook.load()) hook(pixels, width, height);
}
void HeadlessCapture(Window*, bool) {}
void HeadlessPoll() {}
void HeadlessWait(UiClock::time_point deadline) {
    UiState& ui = Ui();
    std::unique_lock<std::mutex> lock(ui.queueMutex);
    if (deadline == UiClock::time_point::max())
        ui.queueCv.wait(lock, [&] { return ui.wakePending; });
    else
        ui.queueCv.wait_until(lock, deadline, [&] { return ui.wakePending; });
    ui.wakePending = false;
}

const UiBackend g_headless = {
    "headless", HeadlessInit, HeadlessShutdown, HeadlessScreen, Nothing, Nothing, Nothing, Nothing,
    Nothing, Nothing, Nothing, Nothing, HeadlessPresent, HeadlessCapture, HeadlessPoll, HeadlessWait, nullptr, 60.0,
    HeadlessDirectTarget, HeadlessPresentDirect,
};

}  // namespace

const UiBackend* HeadlessBackend() { return &g_headless; }

// ---- Start and end -----------------------------------------------------------------------
int UiInit(const char* backend) {
    UiState& ui = Ui();
    if (ui.initialised) UiShutdown();
    const char* choice = backend;
    if (!choice || !*choice) choice = std::getenv("VORA_UI_BACKEND");
    if (!choice || !*choice) {
        const char* display = std::getenv("DISPLAY");
        choice = display && *display ? "sdl" : "headless";
    }
    const UiBackend* b = nullptr;
    if (std::strcmp(choice, "headless") == 0)
        b = HeadlessBackend();
    else if (std::strcmp(choice, "sdl") == 0)
        b = SdlBackend();
    else
        return 0;
    ui.uiThread = std::this_thread::get_id();
    if (!b->init()) {
        std::fprintf(stderr, "window system: the %s backend did not start; running headless\n", b->name);
        b = HeadlessBackend();
        b->init();
    }
    ui.backend = b;
    ui.initialised = true;
    return 1;
}

void UiEnsure() {
    if (!Ui().initialised) UiInit(nullptr);
}

void UiShutdown() {
    UiState& ui = Ui();
    if (!ui.initialised) return;
    PresenterStop();
    ui.dispatchDepth++;
    while (!ui.topLevel.empty()) {
        // Owners first take their owned windows with them.
        Window* w = ui.topLevel.front();
        for (Window* o : ui.topLevel)
            if (!o->owner) { w = o; break; }
        WindowDestroy(w);
    }
    ui.dispatchDepth = 0;
    WindowFreeAll();
    ui.classes.clear();
    MessageQueueReset();
    TimersReset();
    InputReset();
    ui.active = ui.focus = ui.capture = ui.hover = nullptr;
    ui.backend->shutdown();
    FontsShutdown();
    FcFini();
    ui.initialised = false;
    ui.backend = nullptr;
}

const char* UiBackendName() {
    UiEnsure();
    return Ui().backend->name;
}

void UiHeadlessSetPresentHook(void (*hook)(const uint32_t* pixels, int width, int height)) { g_headlessPresentHook = hook; }

void UiHeadlessSetScreenSize(int width, int height) {
    Ui().headlessScreenW = width;
    Ui().headlessScreenH = height;
}

int UiRunFor(int ms) {
    UiEnsure();
    auto end = UiClock::now() + std::chrono::milliseconds(ms);
    Message m;
    for (;;) {
        while (MessagePeek(&m)) {
            if (m.message == MSG_QUIT) return 0;
            MessageTranslate(&m);
            MessageDispatch(&m);
            if (UiClock::now() >= end) return 1;
        }
        if (UiClock::now() >= end) return 1;
        // Wait for the next event, the next timer or the end, whichever comes first.
        auto nextDue = end;
        UiNextDeadline(&nextDue);
        Ui().backend->wait(std::min(nextDue, end));
    }
}

void UiPumpPending() {
    UiEnsure();
    Message m;
    int guard = 0;
    while (guard++ < 100000 && MessagePeek(&m)) {
        if (m.message == MSG_QUIT) {
            MessagePostQuit(static_cast<int>(m.wparam));
            break;
        }
        MessageTranslate(&m);
        MessageDispatch(&m);
    }
    for (Window* w : Ui().topLevel)
        if (ComposePending(w)) UiComposeNow(w);
}

// ---- Sanitizer builds ----------------------------------------------------------------------
// The system libraries behind the sdl backend and the fonts (D-Bus, X11, fontconfig) keep
// allocations until process exit that LeakSanitizer reports when a program ends without
// UiShutdown. They are not ours; every program linking the layer gets these suppressions.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORA_UI_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORA_UI_ASAN 1
#endif
#ifdef VORA_UI_ASAN
extern "C" const char* __lsan_default_suppressions() {
    // libpulse and libasound: SDL's audio drivers, for programs that have the wave devices too
    // (this definition replaces the audio layer's weak one).
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libfontconfig.so\n"
           "leak:libpulse.so\nleak:libpulsecommon\nleak:libasound.so\nleak:libjack.so\n";
}
#endif
