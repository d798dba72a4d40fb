#include "app/dsp_meters_set.h"

#include "app/general_settings.h"
#include "controls/meter_sink.h"
#include "dsp/dsp_processor.h"

namespace {

// The meters of the main window's sections, in creation order (client coordinates).
constexpr MeterSetRow MAIN_WINDOW_METERS[DSP_METER_COUNT] = {
    {DSP_METER_INPUT, "Level", 5, 248, 80, 300, METER_STEREO, 70},
    {DSP_METER_EQ, "Level", 91, 248, 80, 300, METER_STEREO, 70},
    {DSP_METER_AGC, "GR", 188, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_GATE, "Gate", 188, 215, 60, 25, METER_LAMP, 100},
    {DSP_METER_HF, "HF", 286, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_MID1, "Mid1", 368, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_MID2, "Mid2", 450, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_BASS, "Bass", 532, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_LIMITER, "Limiter", 628, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_OUTPUT, "Output", 706, 248, 80, 300, METER_STEREO, 70},
};

MeterBank g_bank;

}  // namespace

int DspMetersCreate(WindowHandle mainWindow) {
    // Meters that were made before a failure stay with the window (it is refused and takes
    // them along); the chain then keeps collecting without a sink.
    if (!MeterBankCreate(mainWindow, MAIN_WINDOW_METERS, DSP_METER_COUNT, GeneralSettingsGet()->sampleRate, &g_bank))
        return 0;
    DspProgramProcessor()->sink = &g_bank.sink;
    return 1;
}

LevelMeter* DspMeterGet(DspMeterId id) {
    return id >= 0 && id < DSP_METER_COUNT ? g_bank.meters[id] : nullptr;
}
