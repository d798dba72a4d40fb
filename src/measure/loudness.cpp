#include "measure/loudness.h"

#include <algorithm>
#include <cmath>

#include "measure/bs1770.h"
#include "measure/true_peak.h"

namespace {

constexpr size_t TAP_CHUNK_FRAMES = 65536;
constexpr size_t TAP_QUEUE = 4;

double Db(double ratio) { return ratio > 0 ? 20.0 * std::log10(ratio) : -INFINITY; }

}  // namespace

struct LoudnessMeter {
    Bs1770Meter loudness;
    TruePeakDetector detector;
    float framePeaks[TRUE_PEAK_MAX_FRAMES];
    float truePeak = 0;
    int samplePeak = 0;
    LoudnessFigures figures;
};

LoudnessMeter* LoudnessMeterCreate(int rate) {
    LoudnessMeter* meter = new LoudnessMeter;
    if (!Bs1770Init(&meter->loudness, rate)) {
        delete meter;
        return nullptr;
    }
    TruePeakInit(&meter->detector);
    return meter;
}

void LoudnessMeterDestroy(LoudnessMeter* meter) {
    delete meter;
}

namespace {

void Peaks(LoudnessMeter* m, const int16_t* stereo, int n) {
    // Only a stretch that could raise the largest peak so far is interpolated.
    if (TruePeakDetectAbove(&m->detector, stereo, n, m->truePeak, m->framePeaks)) {
        float peak = m->truePeak;
        for (int i = 0; i < n; ++i) peak = m->framePeaks[i] > peak ? m->framePeaks[i] : peak;
        m->truePeak = peak;
    }
    // Separate loops, narrow counts: each vectorises.
    int16_t lo = 0, hi = 0;
    for (int i = 0; i < 2 * n; ++i) {
        lo = std::min(lo, stereo[i]);
        hi = std::max(hi, stereo[i]);
    }
    int16_t clipped = 0;  // n <= TRUE_PEAK_MAX_FRAMES
    if (lo == -32768 || hi == 32767) {
        for (int i = 0; i < 2 * n; ++i) clipped = static_cast<int16_t>(clipped + (stereo[i] == 32767) + (stereo[i] == -32768));
    }
    m->samplePeak = std::max({m->samplePeak, -static_cast<int>(lo), static_cast<int>(hi)});
    m->figures.clippedSamples += clipped;
}

}  // namespace

void LoudnessMeterAdd(LoudnessMeter* meter, const int16_t* stereo, long long frames) {
    meter->figures.frames += frames;
    Bs1770Add(&meter->loudness, stereo, frames);
    while (frames > 0) {
        const long long n = std::min<long long>(frames, TRUE_PEAK_MAX_FRAMES);
        Peaks(meter, stereo, static_cast<int>(n));
        stereo += 2 * n;
        frames -= n;
    }
}

LoudnessFigures LoudnessMeterFinish(LoudnessMeter* meter) {
    // The last frames' peaks come out behind silence.
    const int16_t silence[2 * TRUE_PEAK_DELAY_FRAMES] = {};
    if (TruePeakDetectAbove(&meter->detector, silence, TRUE_PEAK_DELAY_FRAMES, meter->truePeak, meter->framePeaks)) {
        for (int i = 0; i < TRUE_PEAK_DELAY_FRAMES; ++i) meter->truePeak = std::max(meter->truePeak, meter->framePeaks[i]);
    }

    LoudnessFigures& f = meter->figures;
    f.integratedLufs = Bs1770Integrated(&meter->loudness);
    f.rangeLu = Bs1770Range(&meter->loudness);
    f.maxMomentaryLufs = Bs1770Lufs(meter->loudness.maxMomentary);
    f.maxShortTermLufs = Bs1770Lufs(meter->loudness.maxShortTerm);
    f.samplePeakDbfs = Db(meter->samplePeak / 32768.0);
    f.truePeakDbtp = Db(meter->truePeak);
    return f;
}

namespace {

void TapMain(LoudnessTap* tap) {
    for (;;) {
        std::vector<int16_t> chunk;
        {
            std::unique_lock<std::mutex> hold(tap->lock);
            tap->changed.wait(hold, [tap] { return !tap->queue.empty() || tap->ended; });
            if (tap->queue.empty()) return;
            chunk = std::move(tap->queue.front());
            tap->queue.erase(tap->queue.begin());
        }
        tap->changed.notify_all();
        LoudnessMeterAdd(tap->meter, chunk.data(), static_cast<long long>(chunk.size() / 2));
    }
}

void TapQueue(LoudnessTap* tap) {
    {
        std::unique_lock<std::mutex> hold(tap->lock);
        tap->changed.wait(hold, [tap] { return tap->queue.size() < TAP_QUEUE; });
        tap->queue.push_back(std::move(tap->filling));
    }
    tap->changed.notify_all();
    tap->filling.clear();
    tap->filling.reserve(2 * TAP_CHUNK_FRAMES);
}

void TapEnd(LoudnessTap* tap) {
    {
        std::lock_guard<std::mutex> hold(tap->lock);
        tap->ended = true;
    }
    tap->changed.notify_all();
    if (tap->thread.joinable()) tap->thread.join();
}

}  // namespace

LoudnessTap::~LoudnessTap() {
    TapEnd(this);
    LoudnessMeterDestroy(meter);
}

bool LoudnessTapStart(LoudnessTap* tap, int rate) {
    tap->meter = LoudnessMeterCreate(rate);
    if (!tap->meter) return false;
    tap->filling.reserve(2 * TAP_CHUNK_FRAMES);
    tap->thread = std::thread(TapMain, tap);
    return true;
}

void LoudnessTapAdd(LoudnessTap* tap, const int16_t* stereo, long long frames) {
    while (frames > 0) {
        const long long room = static_cast<long long>(TAP_CHUNK_FRAMES - tap->filling.size() / 2);
        const long long n = std::min(frames, room);
        tap->filling.insert(tap->filling.end(), stereo, stereo + 2 * n);
        if (n == room) TapQueue(tap);
        stereo += 2 * n;
        frames -= n;
    }
}

LoudnessFigures LoudnessTapFinish(LoudnessTap* tap) {
    if (!tap->filling.empty()) TapQueue(tap);
    TapEnd(tap);
    return LoudnessMeterFinish(tap->meter);
}
