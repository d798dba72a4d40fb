// What vora-live reports every few seconds: the chain's meter hand-over gathered over the
// interval (largest peaks and reductions), the time the block pipeline took, and the
// engine's corrections, turned into one text line or one JSON object.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dsp/dsp_meters.h"
#include "platform/core/lock.h"

// Filled on the audio thread under the audio lock (the meter sink and the engine's block
// start and end hooks); taken and reset by LiveStatusTake.
struct LiveGather {
    int32_t inPeak[2];      // 0..32767
    int32_t outPeak[2];     // 0..32767
    int32_t agcMinGain;     // Q31
    int32_t bandMinGain[4];  // Q31, HF, Mid1, Mid2, Bass
    int32_t limiterLevel;   // largest, against LIMITER_THRESHOLD
    uint32_t gatedBlocks;
    uint32_t blocks;
    int64_t busyNs;  // inside the block pipeline
    int64_t blockStartNs;
};

// One status line's figures.
struct LiveStatus {
    LiveGather gathered;
    int32_t sampleRate;
    int32_t queueSlots;  // blocks queued for the output at the last block
    uint64_t pads;       // since the line before
    uint64_t drops;
    uint32_t outages;    // since the start
    uint64_t xruns;      // breaks the devices' backend counted (a JACK server's xruns), since the start
    int onAir;
    int loudnessKnown;
    double shortTermLufs;
};

// Binds the gatherer: the program processor's meter sink and the engine's block hooks
// (and wake, the engine's wakeUi). Before the engine opens.
void LiveStatusInit(AudioLock* lock, void (*wake)());
// Under the audio lock: the interval's gathered figures, the queue and the corrections
// since the last take; the gatherer starts afresh.
void LiveStatusTake(LiveStatus* status);

// "2026-01-01T12:00:00Z" (UTC) of the wall clock now.
void LiveTimeStamp(char* out, size_t n);
// One line, '\n'-terminated. 1, or 0 on a write error.
int LiveStatusWriteText(FILE* out, const LiveStatus& status);
int LiveStatusWriteJson(FILE* out, const LiveStatus& status);
