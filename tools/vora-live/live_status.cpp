#include "live_status.h"

#include <time.h>

#include <cmath>
#include <cstring>

#include "app/engine.h"
#include "dsp/dsp_parameters.h"
#include "dsp/dsp_processor.h"
#include "live_loudness.h"

namespace {

constexpr int32_t GAIN_NONE = 0x7FFFFFFF;  // no reduction

struct Gatherer {
    LiveGather g;
    AudioLock* lock;
    uint64_t pads;  // counters at the last take
    uint64_t drops;
    DspMeterSink sink;
};

Gatherer g_gatherer;

int64_t NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void Fresh(LiveGather* g) {
    std::memset(g, 0, sizeof *g);
    g->agcMinGain = GAIN_NONE;
    for (int32_t& gain : g->bandMinGain) gain = GAIN_NONE;
}

// The sink sets every value back as a meter does, so each block's values start afresh.
void ShowStereoPeak(void*, DspMeterId meter, int32_t* left, int32_t* right) {
    int32_t* peaks = meter == DSP_METER_INPUT ? g_gatherer.g.inPeak : meter == DSP_METER_OUTPUT ? g_gatherer.g.outPeak : nullptr;
    if (peaks) {
        if (*left > peaks[0]) peaks[0] = *left;
        if (*right > peaks[1]) peaks[1] = *right;
    }
    *left = 0;
    *right = 0;
}

void ShowGain(void*, DspMeterId meter, int32_t* gain) {
    int32_t* least = meter == DSP_METER_AGC ? &g_gatherer.g.agcMinGain
                     : meter >= DSP_METER_HF && meter <= DSP_METER_BASS ? &g_gatherer.g.bandMinGain[meter - DSP_METER_HF]
                                                                        : nullptr;
    if (least && *gain < *least) *least = *gain;
    *gain = GAIN_NONE;
}

void ShowLimiterGain(void*, DspMeterId, int32_t* level, int32_t) {
    if (*level > g_gatherer.g.limiterLevel) g_gatherer.g.limiterLevel = *level;
    *level = 0;
}

void ShowLamp(void*, DspMeterId, int32_t flag) {
    if (flag) ++g_gatherer.g.gatedBlocks;
}

void BlockStart() { g_gatherer.g.blockStartNs = NowNs(); }

// The engine has moved its write index past the block it just made.
void BlockEnd() {
    LiveLoudnessAppend(EnginePlaybackSlot((EngineState()->writeIndex + RING_SLOTS - 1) % RING_SLOTS));
    g_gatherer.g.busyNs += NowNs() - g_gatherer.g.blockStartNs;
    ++g_gatherer.g.blocks;
}

// Reductions in dB, 0 for none.
double GainReductionDb(int32_t gain) {
    if (gain >= GAIN_NONE) return 0.0;
    if (gain <= 0) return 99.0;
    return -20.0 * std::log10(gain / 2147483648.0);
}

double LimiterReductionDb(int32_t level) {
    return level > LIMITER_THRESHOLD ? 20.0 * std::log10(static_cast<double>(level) / LIMITER_THRESHOLD) : 0.0;
}

double CpuPercent(const LiveStatus& s) {
    const LiveGather& g = s.gathered;
    if (!g.blocks || s.sampleRate <= 0) return 0.0;
    const double periodNs = 1e9 * BLOCK_FRAMES / s.sampleRate;
    return 100.0 * static_cast<double>(g.busyNs) / (periodNs * g.blocks);
}

double GatePercent(const LiveGather& g) { return g.blocks ? 100.0 * g.gatedBlocks / g.blocks : 0.0; }

// A peak in dBFS into text: "-3.2", or the word for silence (and for nothing measured).
void PeakText(char* out, size_t n, int32_t peak, int blocks, const char* silence) {
    if (!blocks || peak <= 0) std::snprintf(out, n, "%s", silence);
    else std::snprintf(out, n, "%.1f", 20.0 * std::log10(peak / 32768.0));
}

}  // namespace

void LiveStatusInit(AudioLock* lock, void (*wake)()) {
    g_gatherer.lock = lock;
    Fresh(&g_gatherer.g);
    g_gatherer.sink = {ShowStereoPeak, ShowGain, ShowLimiterGain, ShowLamp, nullptr, nullptr, nullptr};
    DspProgramProcessor()->sink = &g_gatherer.sink;
    EngineHooks hooks{};
    hooks.blockStart = BlockStart;
    hooks.blockEnd = BlockEnd;
    hooks.wakeUi = wake;
    EngineSetHooks(&hooks);
    const EngineCounters& c = EngineState()->counters;
    g_gatherer.pads = c.pads;
    g_gatherer.drops = c.drops;
}

void LiveStatusTake(LiveStatus* status) {
    AudioLockGuard guard(g_gatherer.lock);
    status->gathered = g_gatherer.g;
    Fresh(&g_gatherer.g);
    const EngineCounters& c = EngineState()->counters;
    status->queueSlots = status->gathered.blocks ? RING_SLOTS - c.lastFree : 0;
    status->pads = c.pads - g_gatherer.pads;
    status->drops = c.drops - g_gatherer.drops;
    g_gatherer.pads = c.pads;
    g_gatherer.drops = c.drops;
}

void LiveTimeStamp(char* out, size_t n) {
    const time_t now = time(nullptr);
    tm utc;
    gmtime_r(&now, &utc);
    strftime(out, n, "%Y-%m-%dT%H:%M:%SZ", &utc);
}

int LiveStatusWriteText(FILE* out, const LiveStatus& s) {
    const LiveGather& g = s.gathered;
    char stamp[32], in[2][16], outp[2][16], loudness[32] = "";
    LiveTimeStamp(stamp, sizeof stamp);
    for (int c = 0; c < 2; ++c) {
        PeakText(in[c], sizeof in[c], g.inPeak[c], g.blocks, "-inf");
        PeakText(outp[c], sizeof outp[c], g.outPeak[c], g.blocks, "-inf");
    }
    if (s.loudnessKnown) {
        if (std::isfinite(s.shortTermLufs)) std::snprintf(loudness, sizeof loudness, ", short-term %.1f LUFS", s.shortTermLufs);
        else std::snprintf(loudness, sizeof loudness, ", short-term -inf LUFS");
    }
    return std::fprintf(out,
                        "%s %s: in %s/%s dBFS, out %s/%s dBFS, reduction AGC %.1f, bands %.1f/%.1f/%.1f/%.1f, "
                        "limiter %.1f dB, gate %.0f%%, queue %d, pads %llu, drops %llu, CPU %.2f%%, outages %u, xruns %llu%s\n",
                        stamp, s.onAir ? "on air" : "off air", in[0], in[1], outp[0], outp[1],
                        GainReductionDb(g.agcMinGain), GainReductionDb(g.bandMinGain[0]),
                        GainReductionDb(g.bandMinGain[1]), GainReductionDb(g.bandMinGain[2]),
                        GainReductionDb(g.bandMinGain[3]), LimiterReductionDb(g.limiterLevel), GatePercent(g),
                        s.queueSlots, static_cast<unsigned long long>(s.pads),
                        static_cast<unsigned long long>(s.drops), CpuPercent(s), s.outages,
                        static_cast<unsigned long long>(s.xruns), loudness) > 0 &&
           std::fflush(out) == 0;
}

int LiveStatusWriteJson(FILE* out, const LiveStatus& s) {
    const LiveGather& g = s.gathered;
    char stamp[32], in[2][16], outp[2][16], loudness[32];
    LiveTimeStamp(stamp, sizeof stamp);
    for (int c = 0; c < 2; ++c) {
        PeakText(in[c], sizeof in[c], g.inPeak[c], g.blocks, "null");
        PeakText(outp[c], sizeof outp[c], g.outPeak[c], g.blocks, "null");
    }
    if (s.loudnessKnown && std::isfinite(s.shortTermLufs)) std::snprintf(loudness, sizeof loudness, "%.1f", s.shortTermLufs);
    else std::snprintf(loudness, sizeof loudness, "null");
    return std::fprintf(out,
                        "{\"time\":\"%s\",\"on_air\":%s,\"blocks\":%u,\"in_peak_dbfs\":[%s,%s],"
                        "\"out_peak_dbfs\":[%s,%s],\"agc_gr_db\":%.1f,\"band_gr_db\":[%.1f,%.1f,%.1f,%.1f],"
                        "\"gate_pct\":%.0f,\"limiter_gr_db\":%.1f,\"queue\":%d,\"pads\":%llu,\"drops\":%llu,"
                        "\"cpu_pct\":%.3f,\"outages\":%u,\"xruns\":%llu,\"short_term_lufs\":%s}\n",
                        stamp, s.onAir ? "true" : "false", g.blocks, in[0], in[1], outp[0], outp[1],
                        GainReductionDb(g.agcMinGain), GainReductionDb(g.bandMinGain[0]),
                        GainReductionDb(g.bandMinGain[1]), GainReductionDb(g.bandMinGain[2]),
                        GainReductionDb(g.bandMinGain[3]), GatePercent(g), LimiterReductionDb(g.limiterLevel),
                        s.queueSlots, static_cast<unsigned long long>(s.pads),
                        static_cast<unsigned long long>(s.drops), CpuPercent(s), s.outages,
                        static_cast<unsigned long long>(s.xruns), loudness) > 0 &&
           std::fflush(out) == 0;
}
