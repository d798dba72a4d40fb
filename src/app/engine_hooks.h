// What the engine and the transport call outside their own folder, through one table the
// program fills at start-up (EngineSetHooks): the CPU-usage meter, the elapsed-time
// displays, the push buttons, the main window's name boxes, and a wake-up of the user
// interface thread. Every member may be null and is then a no-op (a button reads as up).
//
// Threads: perfBlockStart, perfBlockEnd and timerUpdate run on the audio thread with the
// audio lock held and must not take it. wakeUi runs on a device thread, without the audio
// lock; it must only post (for example a message to the main window, whose handler calls
// EngineService). Everything else runs on the user interface thread.
#pragma once

#include <cstdint>

struct ElapsedTimer;
struct PushButton;
struct WaveFile;

// The push button states, as the button control numbers them.
enum EngineButtonState : int32_t {
    ENGINE_BUTTON_UP = 0,
    ENGINE_BUTTON_PRESSED = 1,     // held, was up
    ENGINE_BUTTON_ON = 2,          // latched on
    ENGINE_BUTTON_PRESSED_ON = 3,  // held, was on
};

struct EngineHooks {
    void (*perfBlockStart)();
    void (*perfBlockEnd)();
    void (*timerUpdate)(ElapsedTimer* timer);
    void (*timerBind)(ElapsedTimer* timer, WaveFile* file);
    void (*timerUnbind)(ElapsedTimer* timer);
    int (*buttonSetState)(PushButton* button, int32_t state);
    int32_t (*buttonGetState)(PushButton* button);
    void (*showInputName)(const char* text);   // the main window's input name box
    void (*showOutputName)(const char* text);  // the output name box
    void (*wakeUi)();
};

// Copies the table; null restores all no-ops.
void EngineSetHooks(const EngineHooks* hooks);

// The button calls through the table (no hook: setting does nothing, a button reads up).
void EngineButtonSet(PushButton* button, int32_t state);
int32_t EngineButtonGet(PushButton* button);
