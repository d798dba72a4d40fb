#include "app/pending_module_stubs.h"

#include "eq/eq_window.h"

// No settings file is loaded: the equaliser's stored section becomes current.
WindowHandle SettingsSelectorCreateStub(WindowHandle) {
    EqSelectSection(-1);
    return nullptr;
}
int PerfMeterInitStub(InstanceHandle, WindowHandle, int32_t, uint32_t, AudioLock*) { return 1; }
void PerfMeterShowStub() {}
int DeviceDialogRunStub(WindowHandle) { return 0; }
