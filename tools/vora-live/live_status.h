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
    double latencyMs;    // capture to output (EngineLatencyFrames); 0 when not known
    uint64_t pads;       // since the line before
    uint64_t drops;
    uint32_t outages;    // since the start
    uint64_t linesDropped;  // output lines the reader did not take, since the start
    uint64_t clips;         // output clips (3 full-scale samples in a row), since the start
    uint64_t truePeakOvers;  // samples the ceiling limiter held down, since the start
    int alarms;             // raised: bit 0 input silence, bit 1 output silence
    int ceilingOn;          // the true-peak ceiling limits the output
    uint64_t xruns;      // breaks the devices' backend counted (a JACK server's xruns), since the start
    int onAir;
    int loudnessKnown;
    double shortTermLufs;
};

// Binds the gatherer: the program processor's meter sink and the engine's block hooks
// (and wake, the engine's wakeUi). Before the engine opens.
void LiveStatusInit(AudioLock* lock, void (*wake)());
// Under the audio lock: the interval's gathered figures, the queue and the corrections
// since the last take; the gatherer starts afresh. Also the dropped lines, clips, overs
// and alarms so far.
void LiveStatusTake(LiveStatus* status);
// The status into the event stream (JSON or readable lines) and as the service manager's
// one-line STATUS=.
void LiveStatusEmit(const LiveStatus& status, bool json);

// Output slots played so far (monotonic, any thread): the output really advances while it
// grows. Counted at each block's end from the engine's played index.
uint64_t LiveStatusPlayedSlots();
// The engine opened again (its indices start anew): the next block starts the count afresh.
void LiveStatusPlayedRestart(AudioLock* lock);

// "2026-01-01T12:00:00Z" (UTC) of the wall clock now.
void LiveTimeStamp(char* out, size_t n);
// The readable form: up to four lines (each under 120 characters, without '\n'): levels,
// reductions, engine, and the alarms when one is up. Before the first processed block (or while off air) one line with no
// figures. The number of lines.
constexpr int LIVE_STATUS_TEXT_LINES = 4;
constexpr size_t LIVE_STATUS_LINE_CHARS = 120;
int LiveStatusText(const LiveStatus& status, char lines[LIVE_STATUS_TEXT_LINES][LIVE_STATUS_LINE_CHARS]);
// One JSON object of type "status" (no '\n'), null for what was not measured. Its length,
// 0 when it does not fit.
size_t LiveStatusJson(const LiveStatus& status, char* out, size_t n);
