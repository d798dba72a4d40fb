// A bank of meters, one per hand-over value, and the adapter that hands the chain's meter
// values to them. Where the meters stand is the window's business (its rows).
#pragma once

#include "controls/level_meter.h"
#include "dsp/dsp_meters.h"

struct MeterSetRow {
    DspMeterId id;
    const char* label;
    int x, y, width, height;  // parent's client coordinates
    int32_t kind;
    int32_t hold;
};

// Meters by DspMeterId; a null entry takes nothing (the chain then keeps collecting it).
struct MeterBank {
    LevelMeter* meters[DSP_METER_COUNT];
    DspMeterSink sink;  // bound to this bank by MeterBankBind
};

// Points bank->sink at the bank; the chain's sink pointer may then be &bank->sink.
void MeterBankBind(MeterBank* bank);
// Creates one meter per row in the parent, in row order, stopping at the first failure (0;
// the Meters Module has said why). Rows name distinct hand-over values.
int MeterBankCreate(WindowHandle parent, const MeterSetRow* rows, int count, int32_t sampleRate, MeterBank* bank);
// The settings every meter of a bank shares, for one row.
MeterSettings MeterSettingsOfRow(const MeterSetRow& row, int32_t sampleRate);
