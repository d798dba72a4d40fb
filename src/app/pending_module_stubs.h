// Stand-ins for modules that do not exist yet. Each does nothing (or the least start-up
// needs) and is called where the real one will be, so replacing it is a one-line change.
#pragma once

#include <cstdint>

#include "platform/core/handle.h"
#include "platform/core/lock.h"

// Settings file selector: no window yet.
WindowHandle SettingsSelectorCreateStub(WindowHandle mainWindow);
// CPU-usage meter.
int PerfMeterInitStub(InstanceHandle instance, WindowHandle mainWindow, int32_t bytesPerSecond,
                      uint32_t blockBytes, AudioLock* lock);
void PerfMeterShowStub();
// Device dialog (resource 110): nothing shown yet.
int DeviceDialogRunStub(WindowHandle owner);
