// The loudness report of vora-process: a table for people and a JSON object for scripts.
#pragma once

#include <cstdio>

#include "measure/loudness.h"

struct LoudnessReport {
    const char* input = "";
    const char* output = "";
    int rate = 0;
    double ceilingDbtp = 0;
    bool ceiling = false;  // whether the true-peak limiter ran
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
