#include "app/pending_module_stubs.h"

#include "app/general_settings.h"
#include "app/processor_check.h"
#include "dsp/dsp_processor.h"
#include "files/settings_load.h"

int ProcessorModuleInitStub(uint32_t, InstanceHandle, AudioLock*, const int32_t*, const char*) {
    return ProcessorCheck() ? 1 : PROCESSOR_INIT_UNSUPPORTED;
}

int PanelsCreateStub(WindowHandle) {
    // The panels' parameter controls would give every parameter its default here.
    SettingsDefaultParameters(GeneralSettingsGet()->sampleRate, &DspProgramProcessor()->parameters);
    return 1;
}
int PanelShowStub(int) { return 1; }
int PerfMeterInitStub(InstanceHandle, WindowHandle, int32_t, uint32_t, AudioLock*) { return 1; }
void PerfMeterShowStub() {}
int DeviceDialogRunStub(WindowHandle) { return 0; }
