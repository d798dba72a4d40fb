#include "app/pending_module_stubs.h"

int PerfMeterInitStub(InstanceHandle, WindowHandle, int32_t, uint32_t, AudioLock*) { return 1; }
void PerfMeterShowStub() {}
int DeviceDialogRunStub(WindowHandle) { return 0; }
