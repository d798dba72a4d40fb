// CPU usage meter: how much of each block period the audio pipeline takes, as a bar on a
// 0..100 scale in a small tool window (class "PERFMETER", hidden until shown). 100 means
// one block takes as long as it lasts. The samples are averaged over N + 1 blocks (about a
// second) and the bar is redrawn from the audio thread.
//
// Threads: PerfMeterBlockStart and PerfMeterBlockEnd run on the audio thread with the audio
// lock held and draw straight into the window's own context; painting and destruction take
// the lock. Everything else runs on the user interface thread.
#pragma once

#include <cstdint>

#include "platform/core/handle.h"
#include "platform/core/lock.h"
#include "platform/ui/draw.h"

constexpr const char* PERF_METER_CLASS = "PERFMETER";
constexpr const char* PERF_METER_TITLE = "Performance Meter";
constexpr const char* PERF_METER_CAPTION = "Performance Meter";

struct PerfMeter {
    InstanceHandle instance;
    AudioLock* lock;
    // Fixed at initialisation from the byte rate then in force; a later rate change keeps them.
    int64_t ticksPerBlock;    // counter ticks in one block period, rounded
    int32_t blocksPerAverage; // N: bytes per second / block bytes (43 at 44100 Hz)
    int64_t startStamp;
    int64_t sum;              // of the samples since the last redraw (64 bits: a very slow
    int32_t count;            // block at a tiny block period must not overflow it)
    WindowHandle window;
    DcHandle context;         // the window's own; null once it is destroyed
    Rect clientRect;
    int32_t barLeft, barRight, barTop, barBottom, barWidth;
    Brush* barBrush;
    Brush* restBrush;
    Pen* blackPen;
    Pen* nullPen;
};

// Once at start-up, with the main window as owner, sample rate x 4 and BLOCK_BYTES. Returns
// 1, or 0 (after a message for a counter frequency of 2^31 or more, or a class that cannot be
// registered; silently when the window cannot be created). A byte rate of 0 or less gives
// no block period; the meter then takes that of 44100 Hz.
int PerfMeterInit(InstanceHandle instance, WindowHandle owner, int32_t bytesPerSecond, uint32_t blockBytes,
                  AudioLock* lock);
// Audio thread, audio lock held: the start and the end of one block's work.
void PerfMeterBlockStart();
void PerfMeterBlockEnd();
// Restores the meter window (show command 9).
void PerfMeterShow();
// The module's state (tests).
const PerfMeter* PerfMeterGet();
