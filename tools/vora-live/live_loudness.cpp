#include "live_loudness.h"

#include <cstring>

#include "measure/bs1770.h"

namespace {

constexpr int32_t WINDOW_SECONDS = 3;
constexpr uint32_t TAIL_FRAMES = 48000 * WINDOW_SECONDS;  // enough for either rate

struct Tail {
    int16_t frames[TAIL_FRAMES * 2];  // a ring of the latest frames
    uint32_t next;                    // frame written next
    uint32_t filled;                  // frames held, up to windowFrames
    uint32_t windowFrames;
    int32_t sampleRate;
    uint64_t appended;  // frames ever appended
};

Tail g_tail;
int16_t g_copy[TAIL_FRAMES * 2];  // the window in order, for the meter

}  // namespace

void LiveLoudnessInit(int32_t sampleRate) {
    g_tail.next = 0;
    g_tail.filled = 0;
    g_tail.sampleRate = sampleRate;
    g_tail.windowFrames = static_cast<uint32_t>(sampleRate * WINDOW_SECONDS);
    if (g_tail.windowFrames > TAIL_FRAMES) g_tail.windowFrames = TAIL_FRAMES;
}

void LiveLoudnessAppend(const AudioBlock* block) {
    if (!g_tail.windowFrames) return;
    Tail& t = g_tail;
    uint32_t done = 0;
    while (done < BLOCK_FRAMES) {
        uint32_t n = t.windowFrames - t.next;
        if (n > BLOCK_FRAMES - done) n = BLOCK_FRAMES - done;
        std::memcpy(t.frames + 2 * t.next, block->samples + 2 * done, n * 4);
        t.next = (t.next + n) % t.windowFrames;
        done += n;
    }
    t.filled = t.filled + BLOCK_FRAMES > t.windowFrames ? t.windowFrames : t.filled + BLOCK_FRAMES;
    t.appended += BLOCK_FRAMES;
}

uint32_t LiveLoudnessTakeNew(AudioLock* lock, int16_t* out, uint64_t* seen) {
    AudioLockGuard guard(lock);
    const Tail& t = g_tail;
    const uint64_t fresh = t.appended - *seen;
    const uint32_t n = fresh < t.filled ? static_cast<uint32_t>(fresh) : t.filled;
    *seen = t.appended;
    if (!n || !t.windowFrames) return 0;
    // The n frames before next, in order (the ring may wrap).
    const uint32_t start = (t.next + t.windowFrames - n) % t.windowFrames;
    const uint32_t first = start + n <= t.windowFrames ? n : t.windowFrames - start;
    std::memcpy(out, t.frames + 2 * start, size_t{first} * 4);
    std::memcpy(out + 2 * first, t.frames, size_t{n - first} * 4);
    return n;
}

void LiveLoudnessReset(AudioLock* lock) {
    AudioLockGuard guard(lock);
    g_tail.next = 0;
    g_tail.filled = 0;
}

int LiveLoudnessShortTerm(AudioLock* lock, double* lufs) {
    const uint32_t window = g_tail.windowFrames;
    {
        AudioLockGuard guard(lock);
        if (!window || g_tail.filled < window) return 0;
        // Oldest first: from next to the end, then from the start.
        const uint32_t first = window - g_tail.next;
        std::memcpy(g_copy, g_tail.frames + 2 * g_tail.next, size_t{first} * 4);
        std::memcpy(g_copy + 2 * first, g_tail.frames, size_t{g_tail.next} * 4);
    }
    // A fresh meter over the copied window: its own state, so the audio thread never waits.
    static Bs1770Meter meter;
    if (!Bs1770Init(&meter, g_tail.sampleRate)) return 0;
    Bs1770Add(&meter, g_copy, window);
    const double value = Bs1770ShortTerm(&meter);
    *lufs = value;
    return 1;
}
