#include "app/dsp_meters_set.h"

#include "app/general_settings.h"
#include "controls/meter_sink.h"
#include "dsp/dsp_processor.h"

namespace {

MeterBank g_bank;

}  // namespace

int DspMetersCreate(WindowHandle mainWindow) {
    // Meters that were made before a failure stay with the window (it is refused and takes
    // them along); the chain then keeps collecting without a sink.
    if (!DspMetersCreate(mainWindow, GeneralSettingsGet()->sampleRate, &g_bank)) return 0;
    DspProgramProcessor()->sink = &g_bank.sink;
    return 1;
}

LevelMeter* DspMeterGet(DspMeterId id) {
    return id >= 0 && id < DSP_METER_COUNT ? g_bank.meters[id] : nullptr;
}
