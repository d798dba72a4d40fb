// The main window's ten meters and the adapter that hands the chain's meter values to them.
#pragma once

#include "controls/level_meter.h"
#include "dsp/dsp_meters.h"

struct MeterSetRow {
    DspMeterId id;
    const char* label;
    int x, y, width, height;  // main window client coordinates
    int32_t kind;
    int32_t hold;
};
// In creation order.
extern const MeterSetRow METER_SET[DSP_METER_COUNT];

// Meters by DspMeterId; a null entry takes nothing (the chain then keeps collecting it).
struct MeterBank {
    LevelMeter* meters[DSP_METER_COUNT];
    DspMeterSink sink;  // bound to this bank by MeterBankBind
};

// Points bank->sink at the bank; the chain's sink pointer may then be &bank->sink.
void MeterBankBind(MeterBank* bank);
// Creates the ten meters in the main window in table order, stopping at the first failure (0; the Meters Module has said why).
int DspMetersCreate(WindowHandle mainWindow, int32_t sampleRate, MeterBank* bank);
// The settings every meter of the main window shares, for one row.
MeterSettings MeterSettingsOfRow(const MeterSetRow& row, int32_t sampleRate);
