// Every filter history, delay line, envelope, pointer and accumulator of the chain.
// Zero at start except the initial values set by DspProcessorInit; never cleared afterwards.
#pragma once

#include <cstdint>

#include "dsp/dsp_tables.h"

// One equaliser section's history for one channel.
struct EqHistory {
    int32_t x1, x2;  // section input one and two samples back
    int32_t y1, y2;  // band-pass output one and two samples back
};

// Split and merge histories of one channel: rings of RING samples, the sample of frame n
// at index n & RING_MASK.
struct BankRings {
    int16_t eq[RING];    // equalised input
    int16_t lp1[RING];   // first low-pass output
    int16_t lp2[RING];   // second low-pass output
    int16_t hf[RING];    // HF before its alignment delay (and interpolator input behind it)
    int16_t mid1[RING];  // Mid1 before its alignment delay
    int16_t mergeBass[RING];
    int16_t mergeMid2Sum[RING];
    int16_t mergeMid1Sum[RING];
    int16_t mergeHf[RING];
};

// One band compressor of one channel.
struct BandChannelState {
    int32_t runningPeak;
    int32_t latchedPeak;
    int32_t primaryEnvelope;
    int32_t secondaryEnvelope;
    int32_t previousSample;  // band value after make-up and limiter drive
    int32_t bandGain;        // Q31, after the limiter's factor
    int32_t appliedGain;     // Q31, on the delayed samples; starts at 0x7FFFFFFF
    int32_t cycleStart;      // delay-line record where the current cycle began
};

// One band's look-ahead line; records hold a sample and a gain mark per channel.
struct LookaheadLine {
    int32_t sample[2][LOOKAHEAD_MAX];
    int32_t mark[2][LOOKAHEAD_MAX];  // 0: no mark
    int32_t writeIndex;
};

struct DspState {
    uint32_t frameCounter;  // index of the next frame, wraps; selects the ring slots

    int32_t dcMean[2];  // 16-bit sample * 2^15 units
    EqHistory eq[3][2];

    BankRings bank[2];

    int32_t agcEnvelope;  // starts at 0x07FFFFFF
    int32_t gateEnvelope;
    int32_t gateFlag;  // 1 while the gate is closed

    BandChannelState band[4][2];
    LookaheadLine lookahead[4];

    int32_t limiterPreviousMix[2];
    int32_t limiterRunningPeak[2];
    int32_t limiterLatchedPeak[2];
    int32_t limiterPrimaryEnvelope[2];
    int32_t limiterSlots[LIMITER_SLOTS];
    int32_t limiterCurrentSlot;
    int32_t limiterSlotCounter;
    int32_t limiterSecondaryEnvelope;
};
