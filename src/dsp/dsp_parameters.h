// The processor's parameter block: every value a control, a switch or the
// equaliser window writes and the chain reads. All fields are signed 32-bit.
//
// The UI thread writes fields without the audio lock, one aligned 32-bit store
// each; the chain reads a field afresh at every use. Both sides go through
// DspParamLoad / DspParamStore so the accesses are atomic (relaxed) and the
// compiler can neither tear nor cache them.
#pragma once

#include <cstdint>

#include "dsp/dsp_inline.h"

struct EqSectionCoefficients {
    int32_t boost;     // Q31, (10^(A/20) - 1) / 4 for a peak of A dB
    int32_t alphaNeg;  // Q31, negated input coefficient of the band-pass
    int32_t beta;      // Q31, y[n-2] coefficient
    int32_t gamma;     // Q31, y[n-1] coefficient
};

struct BandTiming {
    int32_t primaryDecayShift;
    int32_t primaryAttackShift;
    int32_t secondaryAttackShift;
    int32_t secondaryDecayShift;
};

constexpr int EQ_SECTIONS = 3;
constexpr int BANDS = 4;  // HF 0, Mid1 1, Mid2 2, Bass 3

struct DspParameters {
    int32_t inputLevelLeft;
    int32_t inputLevelRight;
    int32_t eqBypass;
    EqSectionCoefficients eqSections[EQ_SECTIONS];
    int32_t agcInputLevel;
    int32_t agcAttackShift;
    int32_t agcDecayShift;
    int32_t gateAttackShift;
    int32_t gateDecayShift;
    int32_t gateThreshold;
    int32_t agcRestingLevel;
    int32_t gatedDriftShift;
    int32_t agcBypass;
    int32_t compressorDrive;
    int32_t bandDrive[BANDS];
    int32_t bandGain[BANDS];
    BandTiming bandTiming[BANDS];
    int32_t compressorBypass;
    int32_t limiterDrive;
    int32_t limiterPrimaryAttackShift;
    int32_t limiterPrimaryDecayShift;
    int32_t limiterSecondaryAttackShift;
    int32_t limiterSecondaryDecayShift;
    int32_t limiterBypass;
    int32_t outputLevel;
};

// Values the block holds before any control has written.
constexpr DspParameters DSP_INITIAL_PARAMETERS = {
    0x7FFFFFFF, 0x7FFFFFFF, 0,
    {{0, -561915, 1072617992, 2146242130},
     {0, -6982026, 1059776737, 2115266883},
     {0, -6982026, 1059776737, 2115266883}},
    0x7FFFFFFF, 16, 20, 6, 13, 0x0147AE14, 0x1FFFFFFF, 16, 0,
    0x3FFFFFFF,
    {0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF},
    {0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF},
    {{13, 4, 13, 16}, {13, 4, 13, 16}, {13, 4, 13, 16}, {13, 4, 13, 16}},
    0,
    0x7FFFFFFF, 4, 13, 13, 15, 1,
    0x3FFFFFFF,
};

VORA_DSP_INLINE int32_t DspParamLoad(const int32_t& field) {
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

VORA_DSP_INLINE void DspParamStore(int32_t& field, int32_t value) {
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

// Chain constants (never written).
constexpr int32_t AGC_TARGET = 0x03FFFFFF;
constexpr int32_t BAND_THRESHOLD = 0x03FFFFFF;
constexpr int32_t LIMITER_THRESHOLD = 0x00FFFFFF;
