/*
 * Returns fixed results only: a null selector, 1 for meter set-up, 0 for the dialog.
 */
#include "app/pending_module_stubs.h"

WindowHandle SettingsSelectorCreateStub(WindowHandle) { return nullptr; }
int PerfMeterInitStub(InstanceHandle, WindowHandle, int32_t, uint32_t, AudioLock*) { return 1; }
void PerfMeterShowStub() {}
int DeviceDialogRunStub(WindowHandle) { return 0; }
