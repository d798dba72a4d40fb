#include "measure/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

#include "measure/true_peak.h"

namespace {

constexpr int SUB_BLOCKS = 30;      // 100 ms pieces in the short-term window
constexpr int MOMENTARY_BLOCKS = 4;  // ... and in the momentary one
constexpr size_t TAP_CHUNK_FRAMES = 65536;
constexpr size_t TAP_QUEUE = 4;

double Db(double ratio) { return ratio > 0 ? 20.0 * std::log10(ratio) : -INFINITY; }

// Mean-square energy of a window from its loudness and back (the -0.691 dB of the K filter).
double Energy(double lufs) { return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0; }
double Lufs(double energy) { return energy > 0 ? -0.691 + 10.0 * std::log10(energy) : -INFINITY; }

}  // namespace

struct LoudnessMeter {
    ebur128_state* state = nullptr;
    long long hopFrames = 0;  // 100 ms
    long long inHop = 0;      // frames of the current 100 ms piece so far
    double energies[SUB_BLOCKS] = {};
    long long pieces = 0;     // 100 ms pieces done
    double maxMomentary = 0;  // energies
    double maxShortTerm = 0;
    TruePeakDetector detector;
    float framePeaks[TRUE_PEAK_MAX_FRAMES];
    float truePeak = 0;
    int samplePeak = 0;
    LoudnessFigures figures;
};

LoudnessMeter* LoudnessMeterCreate(int rate) {
    ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_LRA);
    if (!state) return nullptr;
    LoudnessMeter* meter = new LoudnessMeter;
    meter->state = state;
    meter->hopFrames = rate / 10;
    TruePeakInit(&meter->detector);
    return meter;
}

void LoudnessMeterDestroy(LoudnessMeter* meter) {
    if (!meter) return;
    ebur128_destroy(&meter->state);
    delete meter;
}

namespace {

// The largest window energies, from the 100 ms piece just completed. libebur128 gives the
// piece's loudness; the windows of 4 and 30 pieces are their means.
void PieceDone(LoudnessMeter* m) {
    double lufs = -INFINITY;
    ebur128_loudness_window(m->state, 100, &lufs);
    m->energies[m->pieces % SUB_BLOCKS] = Energy(lufs);
    ++m->pieces;
    auto mean = [m](int count) {
        double sum = 0;
        for (int i = 1; i <= count; ++i) sum += m->energies[(m->pieces - i) % SUB_BLOCKS];
        return sum / count;
    };
    if (m->pieces >= MOMENTARY_BLOCKS) m->maxMomentary = std::max(m->maxMomentary, mean(MOMENTARY_BLOCKS));
    if (m->pieces >= SUB_BLOCKS) m->maxShortTerm = std::max(m->maxShortTerm, mean(SUB_BLOCKS));
}

void Peaks(LoudnessMeter* m, const int16_t* stereo, int n) {
    TruePeakDetect(&m->detector, stereo, n, m->framePeaks);
    float peak = m->truePeak;
    for (int i = 0; i < n; ++i) peak = m->framePeaks[i] > peak ? m->framePeaks[i] : peak;
    m->truePeak = peak;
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
    while (frames > 0) {
        long long n = std::min<long long>({frames, TRUE_PEAK_MAX_FRAMES, meter->hopFrames - meter->inHop});
        ebur128_add_frames_short(meter->state, stereo, static_cast<size_t>(n));
        Peaks(meter, stereo, static_cast<int>(n));
        meter->inHop += n;
        if (meter->inHop == meter->hopFrames) {
            PieceDone(meter);
            meter->inHop = 0;
        }
        stereo += 2 * n;
        frames -= n;
    }
}

LoudnessFigures LoudnessMeterFinish(LoudnessMeter* meter) {
    // The last frames' peaks come out behind silence.
    const int16_t silence[2 * TRUE_PEAK_DELAY_FRAMES] = {};
    TruePeakDetect(&meter->detector, silence, TRUE_PEAK_DELAY_FRAMES, meter->framePeaks);
    for (int i = 0; i < TRUE_PEAK_DELAY_FRAMES; ++i) meter->truePeak = std::max(meter->truePeak, meter->framePeaks[i]);

    LoudnessFigures& f = meter->figures;
    f.integratedLufs = -INFINITY;
    ebur128_loudness_global(meter->state, &f.integratedLufs);
    f.rangeLu = 0;
    ebur128_loudness_range(meter->state, &f.rangeLu);
    if (!std::isfinite(f.rangeLu)) f.rangeLu = 0;
    f.maxMomentaryLufs = Lufs(meter->maxMomentary);
    f.maxShortTermLufs = Lufs(meter->maxShortTerm);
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
