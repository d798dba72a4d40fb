// The main window (class "VORA"): transport row, the input and output file rows with their
// elapsed-time displays, the six processing sections with their meters and "Controls"
// buttons, and the menu. Its destruction stops the audio, closes the files, saves the
// settings and ends the message loop. User interface thread only.
#pragma once

#include "platform/core/handle.h"
#include "platform/core/lock.h"
#include "platform/ui/window.h"

struct ElapsedTimer;
struct PushButton;

constexpr const char* MAIN_WINDOW_CLASS = "VORA";
constexpr const char* PROGRAM_TITLE = "VORA";
constexpr int MAIN_WINDOW_WIDTH = 800;   // also the only size the window takes
constexpr int MAIN_WINDOW_HEIGHT = 600;

constexpr unsigned COMMAND_INPUT_FILE = 1;
constexpr unsigned COMMAND_OUTPUT_FILE = 2;
// Posted by the engine's wake-up hook; the window then calls EngineService.
constexpr unsigned MSG_ENGINE_SERVICE = MSG_USER + 1;

constexpr const char* TEXT_BUSY = "Can Not Do This While Playing Or Recording";
constexpr const char* TEXT_DEVICES_BUSY = "Enter 'STOP' Before Trying To Change Devices";
constexpr const char* TEXT_NO_INPUT_FILE = "Using Wave In As Input";
constexpr const char* TEXT_NO_OUTPUT_FILE = "No Output File";   // after the file command
constexpr const char* TEXT_NO_FILE_SELECTED = "No File Selected";  // after the engine opened

// What the window made at creation; null members were not made.
struct MainWindowParts {
    WindowHandle window;
    Rect clientRect;
    PushButton* play;
    PushButton* stop;
    PushButton* record;
    PushButton* pause;
    PushButton* rev;
    PushButton* fwd;
    PushButton* controls[6];
    WindowHandle inputButton;
    WindowHandle outputButton;
    WindowHandle inputName;
    WindowHandle outputName;
    ElapsedTimer* inputTimer;
    ElapsedTimer* outputTimer;
    WindowHandle settingsSelector;
};

// Registers class "VORA" (icon 102, button-face background; the platform layer sets no
// cursor, so the display's default shows). 1, or 0.
int MainWindowRegister(InstanceHandle instance, AudioLock* lock);
// Creates the window at the placement's normal rectangle with menu 104 and installs the
// engine's hooks (CPU meter stamps, display updates, wake-up, and the engine's reports,
// which reach the name boxes, the displays and the transport buttons). Null when it was
// refused.
WindowHandle MainWindowCreate(InstanceHandle instance, const Rect& normalRect);
const MainWindowParts* MainWindowGetParts();
// Destroys the window without its shutdown steps (no stop, no save, no quit message): for
// a start-up that ends after the window exists.
void MainWindowDiscard(WindowHandle window);
