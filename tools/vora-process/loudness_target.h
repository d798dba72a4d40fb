// --target: the gain that brings OUT's integrated loudness to a target, found by measuring.
// The chain is deterministic, so IN is run through it (and the true-peak limiter) more than
// once: first without any gain, measuring loudness and true peak; when the peak with the gain
// stays well under the ceiling that is all. Else with the gain the first pass asks for, and
// when the ceiling costs loudness the gain is corrected from what came out, up to
// LOUDNESS_TARGET_PASSES passes with the limiter. The gain is applied inside the limiter (its pre-gain), so gains
// above 1 cannot clip before the ceiling holds them. Nothing is written.
#pragma once

#include <sndfile.h>

#include <cstddef>

#include "dsp/dsp_parameters.h"

// Passes with the limiter, at most (the first pass, without it, comes on top).
constexpr int LOUDNESS_TARGET_PASSES = 3;
// The largest gain applied, in dB: beyond it lies noise, not programme.
constexpr double LOUDNESS_TARGET_MAX_GAIN_DB = 40;

// How the chain's output is cut into OUT, as vora-process writes it.
struct LoudnessTargetRun {
    SNDFILE* in = nullptr;  // read from its first frame; left at its first frame again
    int channels = 0;
    bool floatSamples = false;
    sf_count_t frames = 0;  // IN's
    int rate = 0;
    bool raw = false;       // every processed block whole, delays kept
    bool reference = false; // the reference loop
    const DspParameters* parameters = nullptr;
};

struct LoudnessTargetPlan {
    double targetLufs = 0;
    double ceilingDbtp = -1;
    double gainDb = 0;          // to apply before the ceiling
    double resultLufs = 0;      // OUT's integrated loudness with that gain (-inf for silence)
    double chainLufs = 0;       // the chain's output without gain or ceiling
    bool reached = false;       // within LOUDNESS_TARGET_TOLERANCE_LU
    int passes = 0;             // runs of the chain made
    char note[160] = "";        // why not, when not reached
};

// Fills plan for targetLufs under ceilingDbtp. False on a read error, with the message
// (starting with inPath) in error.
bool LoudnessTargetFind(const LoudnessTargetRun& run, double targetLufs, double ceilingDbtp, const char* inPath,
                        LoudnessTargetPlan* plan, char* error, size_t errorSize);

// Whether --target can be used on IN: not on a pipe ("-"), which can be read only once.
bool LoudnessTargetInputOk(const char* inPath);
