/*
 * Gathers figures about each audio block and turns them into status lines. LiveStatusInit installs
 * meter callbacks and engine hooks that fill the single g_gatherer while blocks are made;
 * LiveStatusTake copies the figures under the audio lock and starts them afresh, so a status
 * covers the time since the one before. LiveStatusEmit renders that copy as text or JSON and
 * passes a summary to the service manager. The count of played slots stands apart as an atomic
 * that keeps growing across takes.
 */
#include "live_status.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/engine.h"
#include "dsp/dsp_parameters.h"
#include "dsp/dsp_processor.h"
#include "live_alarms.h"
#include "live_ceiling.h"
#include "live_events.h"
#include "live_loudness.h"
#include "live_notify.h"

namespace {

// The largest int32_t, so the first real gain below it wins the search for the minimum.
constexpr int32_t GAIN_NONE = 0x7FFFFFFF;  // no reduction

struct Gatherer {
    LiveGather g;
    AudioLock* lock;
    uint64_t pads;  // counters at the last take
    uint64_t drops;
    DspMeterSink sink;
    bool primed;  // a hand-over has reset the chain's gain meters since the start
};

Gatherer g_gatherer;
std::atomic<uint64_t> g_playedSlots{0};  // output slots the device gave back, ever
// -1 while there is no earlier index to compare with.
int32_t g_lastPlayed = -1;              // the engine's played index at the block before

int64_t NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Zero is the right start for counts and maxima, but the gains are minima and must start at the
// top. Because blockStartNs is cleared too, this must not run between BlockStart and BlockEnd, or
// busyNs would gain the whole clock value.
void Fresh(LiveGather* g) {
    std::memset(g, 0, sizeof *g);
    g->agcMinGain = GAIN_NONE;
    for (int32_t& gain : g->bandMinGain) gain = GAIN_NONE;
}

// The sink sets every value back as a meter does, so each block's values start afresh.
void ShowStereoPeak(void*, DspMeterId meter, int32_t* left, int32_t* right) {
    // With the ceiling on, the output's peaks are taken from the limited block instead.
    int32_t* peaks = meter == DSP_METER_INPUT                       ? g_gatherer.g.inPeak
                     : meter == DSP_METER_OUTPUT && !LiveCeilingOn() ? g_gatherer.g.outPeak
                                                                     : nullptr;
    // The alarms get each input peak as it comes, before it is set back to zero below.
    if (meter == DSP_METER_INPUT) LiveAlarmsInputPeak(*left, *right);
    if (peaks) {
        if (*left > peaks[0]) peaks[0] = *left;
        if (*right > peaks[1]) peaks[1] = *right;
    }
    *left = 0;
    *right = 0;
}

void ShowGain(void*, DspMeterId meter, int32_t* gain) {
    // The smallest gain is the strongest reduction. The band index relies on the meter ids running
    // without a gap from DSP_METER_HF to DSP_METER_BASS; other meters are set back but not kept.
    int32_t* least = meter == DSP_METER_AGC ? &g_gatherer.g.agcMinGain
                     : meter >= DSP_METER_HF && meter <= DSP_METER_BASS ? &g_gatherer.g.bandMinGain[meter - DSP_METER_HF]
                                                                        : nullptr;
    // The chain's meters start at zero: the first hand-over's gains are no reading.
    if (least && *gain < *least && g_gatherer.primed) *least = *gain;
    *gain = GAIN_NONE;
}

void ShowLimiterGain(void*, DspMeterId, int32_t* level, int32_t) {
    // This meter gives a level and not a gain, so here the largest value means the strongest
    // reduction and zero is the value to start from.
    if (*level > g_gatherer.g.limiterLevel) g_gatherer.g.limiterLevel = *level;
    *level = 0;
}

// The last of a hand-over's calls.
void ShowLamp(void*, DspMeterId, int32_t flag) {
    if (flag) ++g_gatherer.g.gatedBlocks;
    // Set only after the gains of the first hand-over have been passed over, so the second
    // hand-over is the first to count.
    g_gatherer.primed = true;
}

void BlockStart() { g_gatherer.g.blockStartNs = NowNs(); }

// After the chain, before the block goes out and into the recording (the write index still
// names it).
void BlockProcessed() { LiveCeilingBlock(EnginePlaybackSlot(EngineState()->writeIndex)); }

// The engine has moved its write index past the block it just made.
void BlockEnd() {
    // One slot back from the write index. Adding RING_SLOTS keeps the remainder from going
    // negative at index 0, where the result is the last slot of the ring.
    const AudioBlock* made = EnginePlaybackSlot((EngineState()->writeIndex + RING_SLOTS - 1) % RING_SLOTS);
    LiveLoudnessAppend(made);
    LiveAlarmsOutputBlock(made);
    if (LiveCeilingOn()) {
        for (int i = 0; i < 2 * BLOCK_FRAMES; ++i) {
            const int32_t v = made->samples[i];
            // -32768 has no positive counterpart in 16 bits and counts as 32767.
            const int32_t magnitude = v < 0 ? (v == -32768 ? 32767 : -v) : v;
            // Channels alternate in the block: even positions go to peak 0, odd ones to peak 1.
            int32_t& peak = g_gatherer.g.outPeak[i & 1];
            if (magnitude > peak) peak = magnitude;
        }
    }
    // Read after the loudness, alarm and peak work above, so the CPU figure includes it.
    g_gatherer.g.busyNs += NowNs() - g_gatherer.g.blockStartNs;
    ++g_gatherer.g.blocks;
    // One block period apart, the index cannot go round the ring unseen.
    const int32_t played = EngineState()->playedIndex.load(std::memory_order_relaxed);
    // The remainder handles the wrap: in a ring of 8 slots, going from 6 to 1 gives (1 - 6 + 8) %
    // 8 = 3. The first block after a restart only sets the index to compare with.
    if (g_lastPlayed >= 0 && played != g_lastPlayed)
        g_playedSlots.fetch_add(static_cast<uint64_t>((played - g_lastPlayed + RING_SLOTS) % RING_SLOTS),
                                std::memory_order_relaxed);
    g_lastPlayed = played;
}

// Reductions in dB, 0 for none.
double GainReductionDb(int32_t gain) {
    // The gain is a fraction of 2^31: 1073741824 is one half and gives 6.0 dB. Zero and below have
    // no logarithm and are shown as 99.
    if (gain >= GAIN_NONE) return 0.0;
    if (gain <= 0) return 99.0;
    return -20.0 * std::log10(gain / 2147483648.0);
}

double LimiterReductionDb(int32_t level) {
    // A level at twice the threshold gives 6.0 dB; at or under the threshold nothing is reduced.
    return level > LIMITER_THRESHOLD ? 20.0 * std::log10(static_cast<double>(level) / LIMITER_THRESHOLD) : 0.0;
}

double CpuPercent(const LiveStatus& s) {
    const LiveGather& g = s.gathered;
    if (!g.blocks || s.sampleRate <= 0) return 0.0;
    const double periodNs = 1e9 * BLOCK_FRAMES / s.sampleRate;
    // Busy time against the playing time of the blocks made: 100 blocks of 10 ms with 50 ms of
    // work give 5 percent. The test above keeps both divisors from being zero.
    return 100.0 * static_cast<double>(g.busyNs) / (periodNs * g.blocks);
}

double GatePercent(const LiveGather& g) { return g.blocks ? 100.0 * g.gatedBlocks / g.blocks : 0.0; }

// A peak in dBFS into text: "-3.2", or the word for silence (and for nothing measured).
void PeakText(char* out, size_t n, int32_t peak, int blocks, const char* silence) {
    // Measured against 32768, so a peak of 16384 reads -6.0. The caller chooses the word for
    // silence: "-inf" for text, "null" for JSON, which has no infinity.
    if (!blocks || peak <= 0) std::snprintf(out, n, "%s", silence);
    else std::snprintf(out, n, "%.1f", 20.0 * std::log10(peak / 32768.0));
}

}  // namespace

void LiveStatusInit(AudioLock* lock, void (*wake)()) {
    g_gatherer.lock = lock;
    Fresh(&g_gatherer.g);
    g_gatherer.sink = {ShowStereoPeak, ShowGain, ShowLimiterGain, ShowLamp, nullptr, nullptr, nullptr};
    // The processor gets a pointer, so the sink lives in the global gatherer and not on this
    // function's stack.
    DspProgramProcessor()->sink = &g_gatherer.sink;
    EngineHooks hooks{};
    hooks.blockStart = BlockStart;
    hooks.blockProcessed = BlockProcessed;
    hooks.blockEnd = BlockEnd;
    hooks.wakeUi = wake;
    EngineSetHooks(&hooks);
    const EngineCounters& c = EngineState()->counters;
    // The counters may have run already; starting from their present values keeps earlier pads and
    // drops out of the first status.
    g_gatherer.pads = c.pads;
    g_gatherer.drops = c.drops;
}

// Fills in only what is gathered here. onAir, sampleRate, latencyMs, outages, xruns and the
// loudness stay as the caller set them, and the formatting functions need them.
void LiveStatusTake(LiveStatus* status) {
    AudioLockGuard guard(g_gatherer.lock);
    // Copied and reset under one hold of the lock, so no block's figures fall between the two.
    status->gathered = g_gatherer.g;
    Fresh(&g_gatherer.g);
    const EngineCounters& c = EngineState()->counters;
    // Without a new block, lastFree would describe an older moment, so the queue is given as 0.
    status->queueSlots = status->gathered.blocks ? EngineQueuedBlocks(c.lastFree) : 0;
    status->pads = c.pads - g_gatherer.pads;
    status->drops = c.drops - g_gatherer.drops;
    g_gatherer.pads = c.pads;
    g_gatherer.drops = c.drops;
    status->linesDropped = LiveEventsDropped();
    status->clips = LiveAlarmsClips();
    status->truePeakOvers = LiveAlarmsTruePeakOversTotal();
    status->alarms = LiveAlarmsRaised();
    status->ceilingOn = LiveCeilingOn();
}

void LiveStatusEmit(const LiveStatus& s, bool json) {
    char lines[LIVE_STATUS_TEXT_LINES][LIVE_STATUS_LINE_CHARS];
    // Made for JSON output as well, because the summary for the service manager comes from the
    // first text line.
    const int count = LiveStatusText(s, lines);
    if (json) {
        char line[2048];
        const size_t n = LiveStatusJson(s, line, sizeof line);
        // A length of 0 means that the JSON did not fit; no line is written then.
        if (n) LiveEventsLine(line, n);
    } else {
        for (int i = 0; i < count; ++i) LiveEventsLine(lines[i], std::strlen(lines[i]));
    }
    // The time stamp is 20 characters long (10 for the date, T, 8 for the time, Z) and a space
    // follows, hence the offset of 21. Each form of the first line has to keep this start.
    if (count > 0) {
        // The first line without its time, and the alarms that are up.
        std::string summary = lines[0] + 21;
        // Bit 0 is the silent input, bit 1 the silent output. They are added here because the
        // summary takes only the first line, and the alarm line is the fourth.
        if (s.alarms & 1) summary += "; ALARM input silent";
        if (s.alarms & 2) summary += "; ALARM output silent";
        LiveNotifyStatus(summary.c_str());
    }
}

// Needs no lock: the count stands alone and no other data is read on the strength of it, so
// relaxed order is enough.
uint64_t LiveStatusPlayedSlots() { return g_playedSlots.load(std::memory_order_relaxed); }

void LiveStatusPlayedRestart(AudioLock* lock) {
    AudioLockGuard guard(lock);
    // Forgets only the index to compare with, so a device that starts again at another index adds
    // no false slots. The total is kept, since LiveNotifyTick expects a count that never goes
    // back.
    g_lastPlayed = -1;
}

void LiveTimeStamp(char* out, size_t n) {
    const time_t now = time(nullptr);
    tm utc;
    gmtime_r(&now, &utc);
    strftime(out, n, "%Y-%m-%dT%H:%M:%SZ", &utc);
}

namespace {

// One readable line, cut to fit.
void Line(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The limit is fixed, so out has to be a whole row of the lines array and not a smaller
    // buffer.
    std::vsnprintf(out, LIVE_STATUS_LINE_CHARS, format, args);
    va_end(args);
}

// A figure in dB with one decimal, or "null" when nothing was measured.
void Figure(char* out, size_t n, bool known, double value) {
    // Infinity and NaN have no form in JSON and become null as well.
    if (known && std::isfinite(value)) std::snprintf(out, n, "%.1f", value);
    else std::snprintf(out, n, "null");
}

}  // namespace

// Returns how many lines were filled: 1 when no block was made, otherwise 3, or 4 with an alarm.
// Rows beyond that count are left unset, so callers must go by the result.
int LiveStatusText(const LiveStatus& s, char lines[LIVE_STATUS_TEXT_LINES][LIVE_STATUS_LINE_CHARS]) {
    const LiveGather& g = s.gathered;
    char stamp[32];
    LiveTimeStamp(stamp, sizeof stamp);
    const char* state = s.onAir ? "on air" : "off air";
    if (!g.blocks) {
        // Nothing processed since the line before: no figures to show.
        if (s.onAir) Line(lines[0], "%s on air: no audio processed yet", stamp);
        else Line(lines[0], "%s off air: no audio, outages %u", stamp, s.outages);
        return 1;
    }
    char in[2][16], outp[2][16], loudness[32] = "";
    for (int c = 0; c < 2; ++c) {
        PeakText(in[c], sizeof in[c], g.inPeak[c], g.blocks, "-inf");
        PeakText(outp[c], sizeof outp[c], g.outPeak[c], g.blocks, "-inf");
    }
    // A known value that is not finite is shown as -inf; an unknown one leaves the text empty, and
    // the line then has no loudness part.
    if (s.loudnessKnown) {
        if (std::isfinite(s.shortTermLufs)) std::snprintf(loudness, sizeof loudness, ", short-term %.1f LUFS", s.shortTermLufs);
        else std::snprintf(loudness, sizeof loudness, ", short-term -inf LUFS");
    }
    Line(lines[0], "%s %s: in %s/%s dBFS, out %s/%s dBFS%s, gate %.0f%%", stamp, state,
                  in[0], in[1], outp[0], outp[1], loudness, GatePercent(g));
    char overs[32] = "";
    if (s.ceilingOn) std::snprintf(overs, sizeof overs, ", TP overs %llu", static_cast<unsigned long long>(s.truePeakOvers));
    Line(lines[1], "%s   reduction AGC %.1f dB, bands %.1f/%.1f/%.1f/%.1f dB, limiter %.1f dB%s",
                  stamp, GainReductionDb(g.agcMinGain), GainReductionDb(g.bandMinGain[0]),
                  GainReductionDb(g.bandMinGain[1]), GainReductionDb(g.bandMinGain[2]),
                  GainReductionDb(g.bandMinGain[3]), LimiterReductionDb(g.limiterLevel), overs);
    // Breaks of a JACK server once there are any (the line has no room for a constant zero).
    char xruns[32] = "";
    if (s.xruns) std::snprintf(xruns, sizeof xruns, ", xruns %llu", static_cast<unsigned long long>(s.xruns));
    Line(lines[2], "%s   queue %d blocks, latency %.0f ms, pads %llu, drops %llu, CPU %.2f%%, outages %u%s, clips %llu",
                  stamp, s.queueSlots, s.latencyMs, static_cast<unsigned long long>(s.pads), static_cast<unsigned long long>(s.drops),
                  CpuPercent(s), s.outages, xruns, static_cast<unsigned long long>(s.clips));
    if (!s.alarms) return 3;
    Line(lines[3], "%s   ALARM:%s%s", stamp, s.alarms & 1 ? " input silent" : "",
         s.alarms & 2 ? " output silent while the input has sound" : "");
    return 4;
}

size_t LiveStatusJson(const LiveStatus& s, char* out, size_t n) {
    const LiveGather& g = s.gathered;
    // Tells "nothing measured" from a real zero: without blocks the reductions, gate, queue and
    // CPU become null instead of 0.
    const bool measured = g.blocks > 0;
    char stamp[32], in[2][16], outp[2][16], loudness[32], agc[16], bands[4][16], limiter[16], gate[16], queue[16],
        cpu[16], latency[16];
    LiveTimeStamp(stamp, sizeof stamp);
    for (int c = 0; c < 2; ++c) {
        // Silence gives null here too; a reader can tell it from a missing measurement by "blocks"
        // being above 0.
        PeakText(in[c], sizeof in[c], g.inPeak[c], g.blocks, "null");
        PeakText(outp[c], sizeof outp[c], g.outPeak[c], g.blocks, "null");
    }
    if (s.loudnessKnown && std::isfinite(s.shortTermLufs)) std::snprintf(loudness, sizeof loudness, "%.1f", s.shortTermLufs);
    else std::snprintf(loudness, sizeof loudness, "null");
    Figure(agc, sizeof agc, measured, GainReductionDb(g.agcMinGain));
    for (int b = 0; b < 4; ++b) Figure(bands[b], sizeof bands[b], measured, GainReductionDb(g.bandMinGain[b]));
    Figure(limiter, sizeof limiter, measured, LimiterReductionDb(g.limiterLevel));
    if (measured && s.latencyMs > 0) std::snprintf(latency, sizeof latency, "%.1f", s.latencyMs);
    else std::snprintf(latency, sizeof latency, "null");
    if (measured) {
        std::snprintf(gate, sizeof gate, "%.0f", GatePercent(g));
        std::snprintf(queue, sizeof queue, "%d", s.queueSlots);
        std::snprintf(cpu, sizeof cpu, "%.3f", CpuPercent(s));
    } else {
        std::snprintf(gate, sizeof gate, "null");
        std::snprintf(queue, sizeof queue, "null");
        std::snprintf(cpu, sizeof cpu, "null");
    }
    // The figures are already text, so each %s can take a number or null. The comma in "alarms" is
    // written only when both bits are set (1 + 2 = 3); a further alarm bit would need another way
    // to place commas.
    const int wrote = std::snprintf(
        out, n,
        "{\"type\":\"status\",\"time\":\"%s\",\"on_air\":%s,\"blocks\":%u,\"in_peak_dbfs\":[%s,%s],"
        "\"out_peak_dbfs\":[%s,%s],\"agc_gr_db\":%s,\"band_gr_db\":[%s,%s,%s,%s],"
        "\"gate_pct\":%s,\"limiter_gr_db\":%s,\"queue\":%s,\"latency_ms\":%s,\"pads\":%llu,\"drops\":%llu,"
        "\"cpu_pct\":%s,\"outages\":%u,\"xruns\":%llu,\"short_term_lufs\":%s,\"lines_dropped\":%llu,\"clips\":%llu,"
        "\"true_peak_overs\":%llu,\"alarms\":[%s%s%s]}",
        stamp, s.onAir ? "true" : "false", g.blocks, in[0], in[1], outp[0], outp[1], agc, bands[0], bands[1], bands[2],
        bands[3], gate, limiter, queue, latency, static_cast<unsigned long long>(s.pads), static_cast<unsigned long long>(s.drops),
        cpu, s.outages, static_cast<unsigned long long>(s.xruns), loudness, static_cast<unsigned long long>(s.linesDropped), static_cast<unsigned long long>(s.clips),
        static_cast<unsigned long long>(s.truePeakOvers), s.alarms & 1 ? "\"input_silence\"" : "",
        s.alarms == 3 ? "," : "", s.alarms & 2 ? "\"output_silence\"" : "");
    // snprintf returns the length the whole line would have had. One that does not fit gives 0,
    // because a cut line would not be valid JSON.
    return wrote > 0 && static_cast<size_t>(wrote) < n ? static_cast<size_t>(wrote) : 0;
}
