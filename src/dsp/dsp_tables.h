// Fixed filter tables and sizes of the chain (taps read as value/32768, tap 0 first).
#pragma once

#include <cstdint>

constexpr int SPLIT_TAPS = 13;
constexpr int MERGE_TAPS = 15;
constexpr int HF_MERGE_TAPS = 33;
constexpr int PEAK_TAPS = 19;
constexpr int PEAK_PHASES = 5;

constexpr int16_t SPLIT_LOWPASS[SPLIT_TAPS] = {660,  1161, 1926, 2754, 3501, 4023, 4210,
                                               4023, 3501, 2754, 1926, 1161, 660};

constexpr int16_t MERGE_LOWPASS[MERGE_TAPS] = {-749, -874, -597, 557,  2555, 4904, 6807, 7540,
                                               6807, 4904, 2555, 557,  -597, -874, -749};

constexpr int16_t HF_MERGE_HIGHPASS[HF_MERGE_TAPS] = {
    -109,  -133,  -206,  -298,  -410,  -540,  -686,  -845,  -1011, -1180, -1345,
    -1500, -1637, -1750, -1836, -1889, 30860, -1889, -1836, -1750, -1637, -1500,
    -1345, -1180, -1011, -845,  -686,  -540,  -410,  -298,  -206,  -133,  -109};

// Fractional-delay interpolators for the HF peak estimate; phase 2 is the plain 9-sample delay
// and phases 3 and 4 mirror phases 1 and 0.
constexpr int16_t PEAK_INTERPOLATORS[PEAK_PHASES][PEAK_TAPS] = {
    {716, -453, 510, -442, 228, 208, -986, 2422, -5686, 23788, 17112, -6329, 3516, -2072, 1165,
     -557, 160, 83, -275},
    {1735, -647, 821, -969, 1036, -955, 618, 236, -2648, 28391, 9633, -5010, 3387, -2391, 1660,
     -1089, 649, -329, 303},
    {-148, -580, 882, -1221, 1585, -1939, 2259, -2511, 2674, 30037, 2674, -2511, 2259, -1939,
     1585, -1221, 882, -580, -148},
    {303, -329, 649, -1089, 1660, -2391, 3387, -5010, 9633, 28391, -2648, 236, 618, -955, 1036,
     -969, 821, -647, 1735},
    {-275, 83, 160, -557, 1165, -2072, 3516, -6329, 17112, 23788, -5686, 2422, -986, 208, 228,
     -442, 510, -453, 716},
};

// Delays in samples.
constexpr int HF_SPLIT_DELAY = 6;     // x(n-6) against LP1
constexpr int MID1_SPLIT_DELAY = 25;  // LP1(n-25) against LP2
constexpr int MID2_SPLIT_DELAY = 97;  // LP2(n-97) against LP3
constexpr int MID1_ALIGN_DELAY = 98;
constexpr int HF_ALIGN_DELAY = 114;

constexpr int LOOKAHEAD_LENGTH[4] = {1008, 1016, 988, 876};
constexpr int LOOKAHEAD_MAX = 1016;

constexpr int LIMITER_SLOT_SAMPLES = 48;
constexpr int LIMITER_SLOTS = 10;

// Every filter history is a ring of this many 16-bit samples per channel, indexed by the
// running sample counter; the longest reach back is 224 samples (Bass merge input).
constexpr int RING = 256;
constexpr uint32_t RING_MASK = RING - 1;
