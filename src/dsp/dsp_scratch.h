// Working memory of the block-at-a-time path: nothing here survives a block, so none of it
// is state. Linear buffers hold RING samples of history followed by the block.
#pragma once

#include <cstdint>

#include "dsp/audio_block.h"
#include "dsp/dsp_tables.h"

constexpr int DSP_LINEAR = RING + BLOCK_FRAMES;

enum DspLinearSignal {
    LIN_EQ = 0,
    LIN_LP1,
    LIN_LP2,
    LIN_HF,
    LIN_MID1,
    LIN_MERGE_BASS,
    LIN_MERGE_MID2_SUM,
    LIN_MERGE_MID1_SUM,
    LIN_MERGE_HF,
    LIN_COUNT,
};

// Split outputs per channel, 16-bit: HF peak estimate, HF, Mid1, Mid2, Bass.
constexpr int SPLIT_VALUES = 5;

// Row length of the planar arrays: rows exactly 4 KiB apart would all fall into the same
// cache sets when a pass walks eight or ten of them side by side.
constexpr int PLANAR_STRIDE = BLOCK_FRAMES + 16;

// From the compressor on the AGC's value rows hold value[0] (the peak path) and the band gains.
struct DspGainRows {
    int32_t peakPath[2][PLANAR_STRIDE];
    int32_t laneGain[BLOCK_FRAMES][8];  // frame-major, lane = band*2 + channel
};

// Rows whose lifetimes do not overlap share memory (see dsp_fast_avx2.cpp for which stage
// writes and reads what): at the live pace other work takes the caches between blocks, and
// every distinct line a block touches is a miss.
struct DspScratch {
    alignas(64) int16_t linear[LIN_COUNT][2][DSP_LINEAR];
    alignas(64) int16_t input[2][BLOCK_FRAMES];
    alignas(64) int32_t wide[2][BLOCK_FRAMES];  // input level and equaliser output
    alignas(64) int16_t split[SPLIT_VALUES][2][PLANAR_STRIDE];
    alignas(64) int16_t merged[2][BLOCK_FRAMES];
    union {
        alignas(64) int32_t value[SPLIT_VALUES][2][PLANAR_STRIDE];  // 32-bit band values
        DspGainRows gains;
    };
    union {
        alignas(64) int32_t laneLevel[BLOCK_FRAMES][8];  // frame-major, lane = band*2 + channel
        // Limiter only: per frame the coded detector levels of left and right (cycle start
        // in the sign bit) and the larger of the two levels.
        int32_t limiterRecords[BLOCK_FRAMES][4];
        // Planar, lane = band*2 + channel: the look-ahead marks of this block's records.
        int32_t marks[8][PLANAR_STRIDE];
    };
    union {
        alignas(64) int32_t laneCross[BLOCK_FRAMES][8];
        int32_t eqRecords[BLOCK_FRAMES + 64][8];  // equaliser only: (left, right) pairs of four lanes
    };
    alignas(64) int32_t post[8][PLANAR_STRIDE];   // band values after make-up and limiter drive
    alignas(64) int32_t cross[8][PLANAR_STRIDE];  // look-ahead cycle starts (-1 / 0) unless crossShared
    // Look-ahead, AVX2 build: the mark coming out at each frame, only from the last whole
    // group of eight of the line's records on (the rest is read from the line itself).
    alignas(64) int32_t markOut[8][PLANAR_STRIDE];
    union {
        alignas(64) int32_t work[4][BLOCK_FRAMES];
        int32_t workPairs[2][2 * BLOCK_FRAMES];  // (left, right) per frame: limiter factors; levels
    };
    // Make-up and limiter drive are positive in every band, so a band value keeps its sign
    // through them and the compressor's cycle starts are the look-ahead's (laneCross is
    // then written by the compressor).
    bool crossShared;
    // The next line of the state's look-ahead lines still to be asked for, and the end.
    const char* prefetchNext;
    const char* prefetchEnd;
};
