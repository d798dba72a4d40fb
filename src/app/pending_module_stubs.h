// Stand-ins for modules that do not exist yet. Each does nothing (or the least start-up
// needs) and is called where the real one will be, so replacing it is a one-line change.
#pragma once

#include <cstdint>

#include "platform/core/handle.h"
#include "platform/core/lock.h"

// Processor initialisation: the processor check, then the panel classes (not yet).
// Returns PROCESSOR_INIT_UNSUPPORTED after the check's message: the program must end.
constexpr int PROCESSOR_INIT_UNSUPPORTED = -2;
int ProcessorModuleInitStub(uint32_t blockBytes, InstanceHandle instance, AudioLock* lock,
                            const int32_t* sampleRate, const char* iniPath);
// Panels, bypass switches and the equaliser window: none yet, but the parameters get the
// defaults the panels' controls would give them. Returns 1.
int PanelsCreateStub(WindowHandle mainWindow);
// The "Controls" buttons: the five panels and the equaliser window. Return 1.
int PanelShowStub(int section);
// CPU-usage meter.
int PerfMeterInitStub(InstanceHandle instance, WindowHandle mainWindow, int32_t bytesPerSecond,
                      uint32_t blockBytes, AudioLock* lock);
void PerfMeterShowStub();
// Device dialog (resource 110): nothing shown yet.
int DeviceDialogRunStub(WindowHandle owner);
