// A meter sink that keeps what the chain hands over at the end of a block and sets
// the values back as the meters do, so each block's values start afresh.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dsp/dsp_meters.h"

struct MeterRecord {
    int32_t inLeft, inRight;    // 0..32767
    int32_t eqLeft, eqRight;    // already >> 16
    int32_t outLeft, outRight;  // already >> 16
    int32_t agcMinGain;         // Q31
    int32_t bandMinGain[4];     // Q31, HF, Mid1, Mid2, Bass
    int32_t limiterLevel;
    int32_t gateFlag;
};

struct MeterRecorder {
    DspMeterSink sink;
    MeterRecord record;  // of the last block
};

void MeterRecorderInit(MeterRecorder* recorder);
// Before each block: the record is cleared, so a block that hands nothing over shows zeros.
void MeterRecorderClear(MeterRecorder* recorder);

extern const char METER_CSV_HEADER[];
// One CSV line, "\n"-terminated. Returns 1, or 0 on a write error.
int MeterRecordWrite(FILE* out, int64_t block, const MeterRecord& record);
