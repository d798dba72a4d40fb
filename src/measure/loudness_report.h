// The loudness report of vora-process: a table for people and a JSON object for scripts.
#pragma once

#include <cstdio>

#include "measure/loudness.h"

// How close to a loudness target counts as reaching it, in LU.
constexpr double LOUDNESS_TARGET_TOLERANCE_LU = 0.1;

struct LoudnessReport {
    const char* input = "";
    const char* output = "";
    int rate = 0;
    double ceilingDbtp = 0;
    bool ceiling = false;  // whether the true-peak limiter ran
    // With a loudness target: the gain applied before the ceiling, and whether OUT came
    // within LOUDNESS_TARGET_TOLERANCE_LU of the target (and why not, when it did not).
    bool target = false;
    double targetLufs = 0;
    double targetGainDb = 0;
    bool targetReached = false;
    const char* targetNote = "";
    LoudnessFigures in, out;
};

// IN and OUT side by side, one figure a line.
void LoudnessReportPrint(FILE* f, const LoudnessReport& report);

// One JSON object, keys with their units; figures that do not exist (the loudness of
// silence) are null. `indent` spaces before every line but the first.
void LoudnessReportJson(FILE* f, const LoudnessReport& report, int indent);

// A JSON string with quotes; control characters, quotes and backslashes escaped, every
// byte that is not part of well-formed UTF-8 as \uFFFD (the JSON stays valid).
void LoudnessJsonString(FILE* f, const char* text);
// Whether text is well-formed UTF-8; a name that is not also goes out as its bytes.
bool LoudnessJsonIsUtf8(const char* text);
// The bytes of text as one JSON string of hex digits ("name_bytes" fields).
void LoudnessJsonNameBytes(FILE* f, const char* text);
