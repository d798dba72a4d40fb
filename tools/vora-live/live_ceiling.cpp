/*
 * Limits each block in place, then measures the result with a detector of its own and hands the
 * number of frames still above the ceiling to the alarm counters. Until LiveCeilingInit has run,
 * blocks pass untouched and the delay reads 0.
 */
#include "live_ceiling.h"

#include <cmath>

#include "live_alarms.h"
#include "measure/true_peak.h"
#include "measure/true_peak_limiter.h"

namespace {

struct Ceiling {
    bool on = false;
    float overLevel = 1;  // full scale 1: a frame above is an over
    TruePeakLimiter limiter;
    TruePeakDetector check;
    float peaks[TRUE_PEAK_MAX_FRAMES];
};

Ceiling g_ceiling;  // large: not on a stack

}  // namespace

void LiveCeilingInit(double ceilingDbtp, int32_t sampleRate) {
    Ceiling& c = g_ceiling;
    TruePeakLimiterInit(&c.limiter, ceilingDbtp, sampleRate);
    TruePeakInit(&c.check);
    // The ceiling as a linear level for comparison with the detector's peaks: -1 dBTP gives 0.891.
    c.overLevel = static_cast<float>(std::pow(10.0, ceilingDbtp / 20.0));
    c.on = true;
}

int LiveCeilingOn() { return g_ceiling.on; }

void LiveCeilingBlock(AudioBlock* block) {
    Ceiling& c = g_ceiling;
    if (!c.on) return;
    static_assert(BLOCK_FRAMES <= TRUE_PEAK_MAX_FRAMES, "one limiter call per block");
    TruePeakLimiterRun(&c.limiter, block->samples, BLOCK_FRAMES);
    // Must follow the limiter, since it measures what is sent out, not what came in.
    TruePeakDetect(&c.check, block->samples, BLOCK_FRAMES, c.peaks);
    uint32_t overs = 0;
    for (const float peak : c.peaks)
        if (peak > c.overLevel) ++overs;
    LiveAlarmsTruePeakOvers(overs);
}

int LiveCeilingDelayFrames() { return g_ceiling.on ? TRUE_PEAK_LIMITER_DELAY_FRAMES : 0; }
