/*
 * Puts a sink of its own in front of the one already installed in the DSP processor, and keeps the
 * extremes of the values passing through: the largest peaks and limiter level, the smallest gains.
 * Each callback notes its value in the shared window and then calls the next sink's handler, if
 * there is one. LiveMetersTake copies the window and restarts it under the audio lock, and the
 * remaining functions turn the raw figures into decibels.
 */
#include "live_meters.h"

#include <cmath>
#include <cstring>

#include "dsp/dsp_parameters.h"
#include "dsp/dsp_processor.h"

namespace {

constexpr int32_t GAIN_NONE = 0x7FFFFFFF;

struct Meters {
    AudioLock* lock;
    const DspMeterSink* next;  // the status module's sink
    DspMeterSink sink;
    LiveMeterWindow w;
    bool primed;  // the chain's gain meters start at zero: the first hand-over is no reading
};

Meters g_meters;

void Fresh(LiveMeterWindow* w) {
    std::memset(w, 0, sizeof *w);
    w->agcMinGain = GAIN_NONE;
    for (int32_t& gain : w->bandMinGain) gain = GAIN_NONE;
}

// Audio thread, audio lock held: note the value, then hand it on unchanged.
void ShowStereoPeak(void* user, DspMeterId meter, int32_t* left, int32_t* right) {
    int32_t* peaks = meter == DSP_METER_INPUT ? g_meters.w.inPeak : meter == DSP_METER_OUTPUT ? g_meters.w.outPeak : nullptr;
    if (peaks) {
        if (*left > peaks[0]) peaks[0] = *left;
        if (*right > peaks[1]) peaks[1] = *right;
    }
    if (g_meters.next && g_meters.next->showStereoPeak) g_meters.next->showStereoPeak(user, meter, left, right);
    else *left = *right = 0;
}

void ShowGain(void* user, DspMeterId meter, int32_t* gain) {
    int32_t* least = meter == DSP_METER_AGC ? &g_meters.w.agcMinGain
                     : meter >= DSP_METER_HF && meter <= DSP_METER_BASS ? &g_meters.w.bandMinGain[meter - DSP_METER_HF]
                                                                        : nullptr;
    // Gains count only after the first ShowLamp call has set primed. A starting gain of zero would
    // otherwise stay as the window's minimum and read as 99 dB of reduction.
    if (least && g_meters.primed && *gain < *least) *least = *gain;
    if (g_meters.next && g_meters.next->showGain) g_meters.next->showGain(user, meter, gain);
    else *gain = GAIN_NONE;
}

void ShowLimiterGain(void* user, DspMeterId meter, int32_t* level, int32_t threshold) {
    if (*level > g_meters.w.limiterLevel) g_meters.w.limiterLevel = *level;
    if (g_meters.next && g_meters.next->showLimiterGain) g_meters.next->showLimiterGain(user, meter, level, threshold);
    else *level = 0;
}

void ShowLamp(void* user, DspMeterId meter, int32_t flag) {
    if (flag) ++g_meters.w.gatedBlocks;
    ++g_meters.w.blocks;
    g_meters.primed = true;
    if (g_meters.next && g_meters.next->showLamp) g_meters.next->showLamp(user, meter, flag);
}

void HandOverBegin(void* user) {
    if (g_meters.next && g_meters.next->handOverBegin) g_meters.next->handOverBegin(user);
}

void HandOverEnd(void* user) {
    if (g_meters.next && g_meters.next->handOverEnd) g_meters.next->handOverEnd(user);
}

}  // namespace

void LiveMetersInit(AudioLock* lock) {
    g_meters.lock = lock;
    Fresh(&g_meters.w);
    DspProcessor* processor = DspProgramProcessor();
    // Run this once: if our own sink were still installed, next would point back to it and each
    // callback would call itself without end.
    g_meters.next = processor->sink;
    // The next sink's own user pointer is stored here, so the forwarded calls carry the context
    // that its handlers expect.
    g_meters.sink = {ShowStereoPeak, ShowGain, ShowLimiterGain, ShowLamp,
                     g_meters.next ? g_meters.next->user : nullptr, HandOverBegin, HandOverEnd};
    processor->sink = &g_meters.sink;
}

void LiveMetersTake(LiveMeterWindow* window) {
    AudioLockGuard guard(g_meters.lock);
    *window = g_meters.w;
    Fresh(&g_meters.w);
}

double LiveMetersPeakDb(int32_t peak) {
    return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -INFINITY;
}

double LiveMetersGainReductionDb(int32_t gain) {
    if (gain >= GAIN_NONE) return 0.0;
    if (gain <= 0) return 99.0;
    // Full scale is 2^31, so a gain of 0x40000000 is one half and gives about 6.02 dB.
    return -20.0 * std::log10(gain / 2147483648.0);
}

double LiveMetersLimiterReductionDb(int32_t level) {
    // A level of twice the threshold gives about 6.02 dB; at or below the threshold there is no
    // reduction.
    return level > LIMITER_THRESHOLD ? 20.0 * std::log10(static_cast<double>(level) / LIMITER_THRESHOLD) : 0.0;
}
