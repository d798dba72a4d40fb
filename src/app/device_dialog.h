// The device selection dialog (resource 110): capture device, output device and sample
// rate. Run modally by the main window's Devices command while the transport is stopped.
// The audio engine is closed while the dialog is open and opened again, with the choice,
// when it closes (Close button, Enter, close box; Esc does nothing). The choice goes into
// the general settings. It is also the way back after a device was lost or could not be
// opened. User interface thread.
//
// The lists hold the device names as the wave layer reports them, in device-number order:
// entry n is device n. Keyboard path for scripted use: the focus starts on Close; Tab goes
// to the input name, the input list, the output name, the output list, the 44100 button;
// Up and Down move a list's selection; Enter closes.
#pragma once

#include "platform/core/handle.h"

enum : int {
    DEVICE_DIALOG_CLOSE = 103,
    DEVICE_DIALOG_INPUT_NAME = 1001,
    DEVICE_DIALOG_INPUT_LIST = 1002,
    DEVICE_DIALOG_OUTPUT_NAME = 1004,
    DEVICE_DIALOG_OUTPUT_LIST = 1005,
    DEVICE_DIALOG_RATE_44100 = 1010,
    DEVICE_DIALOG_RATE_48000 = 1011,
};

constexpr const char* DEVICE_DIALOG_NO_DEVICES = "No Audio Devices Present";

// owner: the main window (owner of the dialog and of every message). Returns 1 when the
// engine runs again afterwards, 0 when it stays closed (its message was shown).
int DeviceDialogRun(WindowHandle owner);
