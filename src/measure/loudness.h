// Loudness figures of a 16-bit stereo stream: integrated loudness, loudness range, the
// largest momentary (400 ms) and short-term (3 s) loudness, sample and true peak, and the
// count of clipped samples.
#pragma once

#include <cstdint>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <vector>

struct LoudnessFigures {
    double integratedLufs = 0;    // -inf when nothing passes the gates (silence, under 400 ms)
    double rangeLu = 0;           // 0 when too short for a range
    double maxMomentaryLufs = 0;  // -inf when shorter than 400 ms or silent
    double maxShortTermLufs = 0;  // -inf when shorter than 3 s or silent
    double samplePeakDbfs = 0;    // 20 log10(|s| / 32768); -inf when silent
    double truePeakDbtp = 0;      // the same, 4x oversampled
    long long clippedSamples = 0; // samples at 32767 or -32768
    long long frames = 0;
};

struct LoudnessMeter;

// Null for a rate under 1 kHz.
LoudnessMeter* LoudnessMeterCreate(int rate);
void LoudnessMeterDestroy(LoudnessMeter* meter);
void LoudnessMeterAdd(LoudnessMeter* meter, const int16_t* stereo, long long frames);
// The figures of everything added so far; the meter takes nothing more after it.
LoudnessFigures LoudnessMeterFinish(LoudnessMeter* meter);

// Two streams of the same rate into two meters, as LoudnessMeterAdd on each but for the
// ends of calls (see Bs1770AddPair): their loudness filters run side by side.
void LoudnessMeterAddPair(LoudnessMeter* a, const int16_t* sa, LoudnessMeter* b, const int16_t* sb, long long frames,
                          bool endsA, bool endsB);

// A meter on a thread of its own, so that measuring overlaps the chain. Frames handed to
// it are copied; a full queue makes the caller wait.
struct LoudnessTap {
    LoudnessMeter* meter = nullptr;
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<int16_t>> queue;  // full chunks, oldest first
    std::vector<int16_t> filling;
    bool ended = false;
    ~LoudnessTap();
};

// False when the meter cannot be set up.
bool LoudnessTapStart(LoudnessTap* tap, int rate);

// Two meters (IN and OUT) on one thread of their own: the figures of two LoudnessTaps, with
// the frames of both streams measured side by side where both have them.
struct LoudnessPairTap {
    LoudnessMeter* meters[2] = {};
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<int16_t>> queue[2];  // per stream, full chunks, oldest first
    std::vector<std::vector<int16_t>> spare;     // chunks measured, for reuse
    std::vector<int16_t> filling[2];
    bool ended = false;
    ~LoudnessPairTap();
};

bool LoudnessPairTapStart(LoudnessPairTap* tap, int rate);
// stream 0 or 1.
void LoudnessPairTapAdd(LoudnessPairTap* tap, int stream, const int16_t* stereo, long long frames);
// The figures of stream `stream` after both are finished (the first call finishes both).
LoudnessFigures LoudnessPairTapFinish(LoudnessPairTap* tap, int stream);
void LoudnessTapAdd(LoudnessTap* tap, const int16_t* stereo, long long frames);
LoudnessFigures LoudnessTapFinish(LoudnessTap* tap);
