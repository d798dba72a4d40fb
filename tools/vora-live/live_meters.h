// The meters for watchers from afar (the HTTP server): the chain's hand-over gathered over
// a short window (a fraction of a second), beside the status line's own gathering and
// without disturbing it. The sink the status module installed still gets every value.
#pragma once

#include <cstdint>

#include "platform/core/lock.h"

struct LiveMeterWindow {
    int32_t inPeak[2];       // 0..32767
    int32_t outPeak[2];      // 0..32767, the chain's output (before a ceiling)
    int32_t agcMinGain;      // Q31; 0x7FFFFFFF: no reduction
    int32_t bandMinGain[4];  // Q31, HF, Mid1, Mid2, Bass
    int32_t limiterLevel;    // largest, against LIMITER_THRESHOLD
    uint32_t gatedBlocks;
    uint32_t blocks;
};

// After LiveStatusInit (it wraps the sink that module installed), before the engine opens.
void LiveMetersInit(AudioLock* lock);
// Main thread: the window since the last take; the next starts afresh. Holds the audio
// lock for the copy only.
void LiveMetersTake(LiveMeterWindow* window);

// Figures of a window: dBFS (-inf for silence), reductions in dB (0 for none).
double LiveMetersPeakDb(int32_t peak);
double LiveMetersGainReductionDb(int32_t gain);
double LiveMetersLimiterReductionDb(int32_t level);
