// Records and shared state of the window system; not for users of the layer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/ui/draw.h"
#include "platform/ui/ui.h"
#include "platform/ui/window.h"

using UiClock = std::chrono::steady_clock;

// A retained 32-bit pixel store. The client rectangle tells where a window context draws.
struct Surface {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    Rect client{0, 0, 0, 0};  // in surface pixels
    Rect menuBand{0, 0, 0, 0};  // empty without a menu bar
    Window* owner = nullptr;  // null for bitmaps and after the window is destroyed
    Rect damage{0, 0, 0, 0};  // drawn since the last composition; empty: none
    bool inLayers = false;    // placed in its top-level window's layers (see ComposeLayer)
};

// Guards every surface while it is drawn, resized or composed.
std::mutex& SurfaceLock();
// Guards a top-level window's composed pixels, its layers and its presenting: one
// composition and the present that shows it, on the user interface thread or the
// presenting thread, happen under it, so that the display gets them in order. Held while
// the display is written to, so drawing threads never take it. Taken before the surface
// lock, never inside it.
std::mutex& PresentLock();
// Marks the owner's top-level window for composition of the area drawn (surface pixels,
// the whole surface by default). Surface lock held.
void SurfaceTouched(Surface* surface);
void SurfaceTouched(Surface* surface, const Rect& area);

// One visible surface of a top-level window as the last composition on the user interface
// thread placed it: outer top-left at (ox, oy) of the composed pixels, visible inside clip.
// Bottom first. The presenting thread composes damage from these, as it cannot walk the tree.
struct ComposeLayer {
    std::shared_ptr<Surface> surface;
    int ox = 0, oy = 0;
    Rect clip{0, 0, 0, 0};
};

struct WindowClass {
    unsigned atom = 0;
    std::string name;
    uint32_t style = 0;
    WindowProcedure procedure = nullptr;
    int windowExtraBytes = 0;
    std::vector<uint8_t> classExtra;
    Brush* background = nullptr;
    const uint32_t* icon = nullptr;  // 0x00RRGGBB, iconWidth x iconHeight
    int iconWidth = 0, iconHeight = 0;
    int windowCount = 0;
};

struct Window {
    uint32_t magic = 0;
    bool alive = false;
    WindowClass* cls = nullptr;
    std::string text;
    uint32_t style = 0, exStyle = 0;
    Window* parent = nullptr;          // children
    Window* owner = nullptr;           // owned top-level windows
    Window* root = nullptr;            // top-level ancestor or itself
    std::vector<Window*> children;     // z-order, top first
    intptr_t id = 0;
    bool menuBar = false;
    Rect rect{0, 0, 0, 0};             // outer; screen or parent client
    Rect restored{0, 0, 0, 0};         // normal rectangle while minimised
    Rect insets{0, 0, 0, 0};           // client edges inside the outer rect
    SizeLimits limits{{1, 1}, {32767, 32767}};  // outer size, as last answered
    bool visible = false, minimized = false, topmost = false, enabled = true;
    bool invalid = false, erase = false;
    std::vector<uint8_t> extra;
    intptr_t userData = 0;
    std::shared_ptr<Surface> surface;
    DrawContext* ownContext = nullptr;
    Window* lastFocus = nullptr;       // top-level: focus to give back on activation
    // Top-level composition state. dirty: compose and present all of it (something moved,
    // showed, hid or restacked); touched: only the damage of the surfaces drawn into, by
    // the user interface thread (touched) or by others (drawnElsewhere).
    std::atomic<bool> dirty{false};
    std::atomic<bool> touched{false};
    std::atomic<bool> drawnElsewhere{false};
    // The rest: present lock.
    bool presentAll = false;  // composed for reading since the last present: show all of it
    std::vector<uint32_t> composed;
    int composedWidth = 0, composedHeight = 0;
    UiClock::time_point lastPresent{};        // by the user interface thread
    UiClock::time_point lastDirectPresent{};  // by the presenting thread
    std::atomic<uint64_t> presents{0};
    void* directTarget = nullptr;       // the backend's, while the presenting thread may present it
    std::atomic<bool> presenterShows{false};  // with directTarget: the presenting thread shows others' drawing
    bool directShown = false;           // with directTarget: shown, so there is something to present
    std::vector<ComposeLayer> layers;   // while directTarget is set
    void* backendData = nullptr;
};

struct UiBackend {
    const char* name;
    int (*init)();
    void (*shutdown)();
    int (*screenSize)(int* width, int* height);
    void (*windowCreate)(Window* window);   // top-level windows only
    void (*windowDestroy)(Window* window);
    void (*windowShow)(Window* window);     // visible/minimised changed
    void (*windowMove)(Window* window);     // rectangle changed
    void (*windowRaise)(Window* window);    // put above the others, focus unchanged
    void (*windowActivate)(Window* window); // give it the keyboard input of the screen
    void (*windowTopMost)(Window* window);
    void (*windowTitle)(Window* window);
    // Pixels of the content area (menu band and client), width x height, of which the
    // rectangles changed since the last present (count 0: all of it).
    void (*present)(Window* window, const uint32_t* pixels, int width, int height, const Rect* rects,
                    int count);
    void (*captureMouse)(Window* window, bool capture);
    void (*pollEvents)();                   // turns backend events into Ui input calls
    void (*wait)(UiClock::time_point deadline);
    void (*wake)();                         // any thread
    double refreshHz;
    // Optional: a target through which any thread may present a top-level window (present
    // lock held), or null; and presenting through it, as present does.
    void* (*directTarget)(Window* window) = nullptr;
    void (*presentDirect)(void* target, const uint32_t* pixels, int width, int height, const Rect* rects,
                          int count) = nullptr;
};
const UiBackend* HeadlessBackend();
const UiBackend* SdlBackend();

// Layer state: user interface thread only unless noted.
struct UiState {
    bool initialised = false;
    const UiBackend* backend = nullptr;
    std::thread::id uiThread;
    std::vector<Window*> topLevel;        // z-order, bottom first
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::vector<Window*> graveyard;       // destroyed, freed when dispatching unwinds
    std::unordered_set<const Window*> live;  // handles that may be looked at
    int dispatchDepth = 0;
    Window* active = nullptr;
    Window* focus = nullptr;
    Window* capture = nullptr;
    Window* hover = nullptr;
    int headlessScreenW = 1024, headlessScreenH = 768;
    unsigned nextAtom = 1;
    // Posted messages, any thread.
    std::mutex queueMutex;
    std::condition_variable queueCv;
    std::deque<Message> queue;
    bool wakePending = false;
    std::atomic<bool> quitPosted{false};
    int quitCode = 0;
};
UiState& Ui();
void UiEnsure();
bool UiOnUiThread();
void UiWake();  // after another thread drew or posted

// Window helpers shared by the modules.
Window* WindowFromHandle(WindowHandle window);  // null unless alive
Rect WindowContentRect(const Window* w);         // menu band + client, in outer pixels
Point WindowClientOrigin(const Window* w);        // client top-left in screen pixels
bool WindowEffectivelyVisible(const Window* w);
void WindowFreeAll();

// The message queue (message.cpp).
void MessageQueuePush(const Message& m, bool front = false);  // any thread
void MessageQueueReset();

// Timers (timer.cpp).
// The most overdue timer's message, its next tick set; or false, nextDue lowered to its due.
bool TimerNextDue(Message* m, UiClock::time_point now, UiClock::time_point* nextDue);
void TimersOfWindowKilled(Window* w);
void TimersReset();
void UiNextDeadline(UiClock::time_point* deadline);  // timers and presents lower it

// Composition (present and surface lock taken inside).
void ComposeAndPresentDue(UiClock::time_point now, UiClock::time_point* nextDue);
bool ComposePending(const Window* root);  // dirty or drawn into since its last composition
void ComposeRepaintAll(Window* root);     // exposed or resized: all of it, now
void ComposeWindowGone(Window* w);        // before the backend destroys a top-level window

// The presenting thread (presenter.cpp). It runs pass whenever rung, and again when the time
// pass returned comes (max: not before the next ring).
void PresenterStart(UiClock::time_point (*pass)());  // user interface thread; once
void PresenterStop();                                 // user interface thread, no lock held
bool PresenterRunning();                              // any thread
void PresenterPublish();                              // any thread; never waits, takes no lock

// Input from a backend or a test, screen coordinates (input.cpp).
void InputReset();  // no button or modifier held
// window: the top-level window the screen delivered it to, or null to find it by z-order.
void InputMouse(int x, int y, unsigned message, Window* window = nullptr);
void InputKey(unsigned key, int down, int modifiers);
void InputWheel(int x, int y, int notches);
void InputClose(Window* w);
void InputMoved(Window* w, int x, int y);  // the window manager moved a top-level window
void InputFocusFromSystem(Window* w);      // the window manager activated one
void InputMinimized(Window* w, bool minimized);  // the window manager (de)iconified one
void InputResized(Window* w, int contentWidth, int contentHeight);  // the user resized one

// Fonts (surface lock held by the caller for drawing and measuring).
struct Glyph;
void FontsShutdown();
void FontDrawText(Font* font, Surface* s, const Rect& clip, int x, int y, const char* text,
                  int length, Color color);
int FontTextWidth(Font* font, const char* text, int length);
int FontHeight(Font* font);
void FontMetrics(Font* font, TextMetrics* metrics);

// Drawing helpers used by the window code.
DrawContext* DrawContextCreateForWindow(Window* w);
DrawContext* DrawContextCreateOwn(Window* w);
void DrawContextFree(DrawContext* dc);
void SurfaceFillRect(Surface* s, const Rect& clip, int l, int t, int r, int b, Color c);
void DrawNonClient(Window* w);  // surface lock held

int WritePng(const char* path, const uint32_t* pixels, int width, int height);
