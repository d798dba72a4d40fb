/*
 * Four callbacks copy meter values into one MeterRecord, and a writer prints that record as a CSV
 * line. MeterRecorderInit stores the recorder's own address in sink.user, through which the
 * callbacks find the record, so a recorder copied afterwards would still fill the old one. Clear
 * the record, run the block, then write it.
 */
#include "offline/meter_recorder.h"

#include <cinttypes>
#include <cstring>

namespace {

MeterRecord& RecordOf(void* user) { return static_cast<MeterRecorder*>(user)->record; }

void ShowStereoPeak(void* user, DspMeterId meter, int32_t* left, int32_t* right) {
    MeterRecord& r = RecordOf(user);
    int32_t* l = nullptr;
    int32_t* rr = nullptr;
    if (meter == DSP_METER_INPUT) {
        l = &r.inLeft;
        rr = &r.inRight;
    } else if (meter == DSP_METER_EQ) {
        l = &r.eqLeft;
        rr = &r.eqRight;
    } else if (meter == DSP_METER_OUTPUT) {
        l = &r.outLeft;
        rr = &r.outRight;
    }
    // With another meter id nothing is stored, yet the caller's peaks are still reset.
    if (l) {
        *l = *left;
        *rr = *right;
    }
    *left = 0;
    *right = 0;
}

// The reset is to the largest int32_t, not 0, so that any later gain can lower the minimum.
void ShowGain(void* user, DspMeterId meter, int32_t* gain) {
    MeterRecord& r = RecordOf(user);
    if (meter == DSP_METER_AGC) r.agcMinGain = *gain;
    // The ids from HF to BASS must be consecutive and at most four, in bandMinGain's order.
    if (meter >= DSP_METER_HF && meter <= DSP_METER_BASS) r.bandMinGain[meter - DSP_METER_HF] = *gain;
    *gain = 0x7FFFFFFF;
}

void ShowLimiterGain(void* user, DspMeterId, int32_t* level, int32_t) {
    RecordOf(user).limiterLevel = *level;
    *level = 0;
}

void ShowLamp(void* user, DspMeterId, int32_t flag) { RecordOf(user).gateFlag = flag; }

}  // namespace

const char METER_CSV_HEADER[] =
    "block,in_l,in_r,eq_l,eq_r,out_l,out_r,agc_min_gain,hf_min_gain,mid1_min_gain,"
    "mid2_min_gain,bass_min_gain,limiter_level,gate_flag\n";

void MeterRecorderInit(MeterRecorder* recorder) {
    std::memset(recorder, 0, sizeof *recorder);
    recorder->sink.showStereoPeak = ShowStereoPeak;
    recorder->sink.showGain = ShowGain;
    recorder->sink.showLimiterGain = ShowLimiterGain;
    recorder->sink.showLamp = ShowLamp;
    recorder->sink.user = recorder;
}

void MeterRecorderClear(MeterRecorder* recorder) { std::memset(&recorder->record, 0, sizeof recorder->record); }

// The arguments must keep the column order of METER_CSV_HEADER.
int MeterRecordWrite(FILE* out, int64_t block, const MeterRecord& r) {
    return std::fprintf(out, "%" PRId64 ",%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", block, r.inLeft,
                        r.inRight, r.eqLeft, r.eqRight, r.outLeft, r.outRight, r.agcMinGain,
                        r.bandMinGain[0], r.bandMinGain[1], r.bandMinGain[2], r.bandMinGain[3],
                        r.limiterLevel, r.gateFlag) > 0;
}
