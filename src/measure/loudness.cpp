/*
 * Turns 16-bit stereo into loudness, peak and clipping figures, either on the caller's thread or
 * on a worker fed through bounded queues. A meter passes the samples to the loudness filter and,
 * in short blocks, to the peak search; finishing it converts the collected maxima to decibels. The
 * taps gather frames into chunks, hand those over under a lock and measure them outside it. From
 * the start of its thread to the join, only a tap's worker touches the meters, so the figures are
 * read after the join.
 */
#include "measure/loudness.h"

#include <algorithm>
#include <cmath>

#include "measure/bs1770.h"
#include "measure/true_peak.h"

namespace {

// 3 s of audio a hand-over (512 KiB): fewer wake-ups between the threads, 2 % less CPU time
// for a report than at 1.5 s; at most 2 x (TAP_QUEUE + 1) chunks are held.
constexpr size_t TAP_CHUNK_FRAMES = 131072;
constexpr size_t TAP_QUEUE = 4;

// A ratio of 0, as silence leaves it, gives -inf; half of full scale, 0.5, gives about -6.02 dB.
double Db(double ratio) { return ratio > 0 ? 20.0 * std::log10(ratio) : -INFINITY; }

}  // namespace

struct LoudnessMeter {
    Bs1770Meter loudness;
    TruePeakDetector detector;
    float framePeaks[TRUE_PEAK_MAX_FRAMES];
    float truePeak = 0;
    // Runs from 0 to 32768; the magnitude of -32768 does not fit 16 bits.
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

// n must not exceed TRUE_PEAK_MAX_FRAMES, the length of framePeaks; both callers cut their input
// to that.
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
    // Widened before negating: lo = -32768 becomes 32768, which is 0 dBFS, while hi = 32767 stays
    // just below it.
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

void LoudnessMeterAddPair(LoudnessMeter* a, const int16_t* sa, LoudnessMeter* b, const int16_t* sb, long long frames,
                          bool endsA, bool endsB) {
    a->figures.frames += frames;
    b->figures.frames += frames;
    Bs1770AddPair(&a->loudness, sa, &b->loudness, sb, frames, endsA, endsB);
    // The end flags go to the loudness filters alone. The peak search has no paired form, so the
    // streams take turns block by block, each with its own detector.
    for (long long done = 0; done < frames;) {
        const long long n = std::min<long long>(frames - done, TRUE_PEAK_MAX_FRAMES);
        Peaks(a, sa + 2 * done, static_cast<int>(n));
        Peaks(b, sb + 2 * done, static_cast<int>(n));
        done += n;
    }
}

LoudnessFigures LoudnessMeterFinish(LoudnessMeter* meter) {
    // The last frames' peaks come out behind silence.
    const int16_t silence[2 * TRUE_PEAK_DELAY_FRAMES] = {};
    // The silence goes to the detector only, so neither the frame count nor the loudness windows
    // see it.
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
            // The end alone does not stop the thread: chunks still queued are measured first, and
            // it returns once the queue is empty too.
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
        // Set under the lock; otherwise the worker could test its condition, miss the notification
        // and then sleep for good.
        tap->ended = true;
    }
    tap->changed.notify_all();
    // Not joinable when the start failed or Finish has already joined, so the destructor may come
    // through here again.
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
        // room is at least 1, since a full chunk is queued at once. 300000 frames into an empty
        // tap queue two chunks of 131072 and leave 37856 in filling.
        const long long room = static_cast<long long>(TAP_CHUNK_FRAMES - tap->filling.size() / 2);
        const long long n = std::min(frames, room);
        tap->filling.insert(tap->filling.end(), stereo, stereo + 2 * n);
        if (n == room) TapQueue(tap);
        stereo += 2 * n;
        frames -= n;
    }
}

LoudnessFigures LoudnessTapFinish(LoudnessTap* tap) {
    // The remainder that never filled a chunk goes in before the end is marked; the join in TapEnd
    // then leaves the meter to this thread.
    if (!tap->filling.empty()) TapQueue(tap);
    TapEnd(tap);
    return LoudnessMeterFinish(tap->meter);
}

namespace {

// The thread of a pair tap: the chunks of both streams side by side, each stream's chunk
// ends being its calls' ends; a stream alone where the other has nothing yet and its own
// queue is full (the caller would wait), or after the end.
void PairTapMain(LoudnessPairTap* tap) {
    std::vector<int16_t> chunk[2];
    size_t at[2] = {0, 0};  // frames of the chunk measured
    for (;;) {
        bool ended, full[2];
        {
            std::unique_lock<std::mutex> hold(tap->lock);
            auto ready = [&](int s) { return at[s] < chunk[s].size() / 2 || !tap->queue[s].empty(); };
            tap->changed.wait(hold, [&] {
                return tap->ended || (ready(0) && ready(1)) || tap->queue[0].size() >= TAP_QUEUE ||
                       tap->queue[1].size() >= TAP_QUEUE;
            });
            for (int s = 0; s < 2; ++s) {
                // A new chunk is taken only when the old one is used up, which keeps each stream
                // in order. Used buffers go to spare; the initial vectors have no storage worth
                // keeping.
                if (at[s] == chunk[s].size() / 2 && !tap->queue[s].empty()) {
                    if (chunk[s].capacity() > 0) tap->spare.push_back(std::move(chunk[s]));
                    chunk[s] = std::move(tap->queue[s].front());
                    tap->queue[s].erase(tap->queue[s].begin());
                    at[s] = 0;
                }
                // One below the limit, because the take above may just have brought a full queue
                // from 4 to 3; that stream must still count as full to be measured alone.
                full[s] = tap->queue[s].size() >= TAP_QUEUE - 1;
            }
            ended = tap->ended;
        }
        tap->changed.notify_all();
        const size_t left[2] = {chunk[0].size() / 2 - at[0], chunk[1].size() / 2 - at[1]};
        if (left[0] > 0 && left[1] > 0) {
            const size_t n = std::min(left[0], left[1]);
            // With 131072 frames left in stream 0 and 37856 in stream 1, n is 37856: only stream
            // 1's call ends here, and stream 0 keeps 93216 for later passes.
            LoudnessMeterAddPair(tap->meters[0], chunk[0].data() + 2 * at[0], tap->meters[1], chunk[1].data() + 2 * at[1],
                                 static_cast<long long>(n), n == left[0], n == left[1]);
            at[0] += n;
            at[1] += n;
            continue;
        }
        bool any = false;
        for (int s = 0; s < 2; ++s) {
            // Otherwise the frames stay in hand, waiting for a partner from the other stream.
            if (left[s] > 0 && (ended || full[s])) {
                LoudnessMeterAdd(tap->meters[s], chunk[s].data() + 2 * at[s], static_cast<long long>(left[s]));
                at[s] += left[s];
                any = true;
            }
        }
        if (!any && ended && left[0] == 0 && left[1] == 0) {
            std::lock_guard<std::mutex> hold(tap->lock);
            if (tap->queue[0].empty() && tap->queue[1].empty()) return;
        }
    }
}

void PairTapQueue(LoudnessPairTap* tap, int s) {
    {
        std::unique_lock<std::mutex> hold(tap->lock);
        tap->changed.wait(hold, [tap, s] { return tap->queue[s].size() < TAP_QUEUE; });
        tap->queue[s].push_back(std::move(tap->filling[s]));
        tap->filling[s].clear();
        // Takes over the buffer of a measured chunk if there is one, so that the reserve below
        // need not allocate.
        if (!tap->spare.empty()) {
            tap->filling[s] = std::move(tap->spare.back());
            tap->spare.pop_back();
            tap->filling[s].clear();
        }
    }
    tap->changed.notify_all();
    tap->filling[s].reserve(2 * TAP_CHUNK_FRAMES);
}

void PairTapEnd(LoudnessPairTap* tap) {
    {
        std::lock_guard<std::mutex> hold(tap->lock);
        tap->ended = true;
    }
    tap->changed.notify_all();
    if (tap->thread.joinable()) tap->thread.join();
}

}  // namespace

LoudnessPairTap::~LoudnessPairTap() {
    PairTapEnd(this);
    for (LoudnessMeter* m : meters) LoudnessMeterDestroy(m);
}

bool LoudnessPairTapStart(LoudnessPairTap* tap, int rate) {
    // A failure returns before any thread exists; a meter already made stays in the tap for the
    // destructor.
    for (LoudnessMeter*& m : tap->meters) {
        m = LoudnessMeterCreate(rate);
        if (!m) return false;
    }
    for (auto& f : tap->filling) f.reserve(2 * TAP_CHUNK_FRAMES);
    tap->thread = std::thread(PairTapMain, tap);
    return true;
}

void LoudnessPairTapAdd(LoudnessPairTap* tap, int stream, const int16_t* stereo, long long frames) {
    std::vector<int16_t>& filling = tap->filling[stream];
    while (frames > 0) {
        const long long room = static_cast<long long>(TAP_CHUNK_FRAMES - filling.size() / 2);
        const long long n = std::min(frames, room);
        filling.insert(filling.end(), stereo, stereo + 2 * n);
        if (n == room) PairTapQueue(tap, stream);
        stereo += 2 * n;
        frames -= n;
    }
}

LoudnessFigures LoudnessPairTapFinish(LoudnessPairTap* tap, int stream) {
    // The first call queues the remainders of both streams before ending, since nothing is
    // measured once the worker has gone. A later call for the other stream finds ended set and
    // goes straight to its meter.
    if (!tap->ended) {
        for (int s = 0; s < 2; ++s) {
            if (!tap->filling[s].empty()) PairTapQueue(tap, s);
        }
        PairTapEnd(tap);
    }
    return LoudnessMeterFinish(tap->meters[stream]);
}
