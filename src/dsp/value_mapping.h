// Slider position -> processor value, for the parameter controls.
// Kinds 1 and 2 turn offset + position * scale (dB or tenths of a dB) into a gain
// and store it as a fixed-point fraction; kind 3 stores the bare position.
#pragma once

#include <cstdint>

#include "dsp/fixed.h"

constexpr int32_t KIND_DECIBEL = 1;
constexpr int32_t KIND_DECIBEL_TENTH = 2;
constexpr int32_t KIND_INTEGER = 3;

// A gain times these gives its Q31 (Q15) cell: 2^31 - 1 (2^15 - 1) stands for 1.0.
constexpr double Q31_SCALE = fx::Q31_ONE;
constexpr double Q15_SCALE = 32767.0;

// Truncates toward zero. Values beyond the int32 range saturate and NaN gives 0, so
// the conversion is defined for every input (C++ leaves those cases undefined).
int32_t FixedFromDouble(double value);

// Linear gain of a kind-1 or kind-2 position: 10^(v * 0.05) or 10^(v * 0.005)
// with v = offset + position * scale. Other kinds give 0.
double ValueMapGain(int32_t kind, int32_t position, int32_t scale, int32_t offset);

// The int32 a width-4 cell receives for the position (kind 3: the position itself).
// Returns 0 and sets *stored = 0 when the mapping stores nothing (unknown kind or width).
int32_t ValueMapQ31(int32_t kind, int32_t position, int32_t scale, int32_t offset,
                    int* stored = nullptr);

// Writes the mapping of the position into the target cells: for kinds 1 and 2, count
// cells of width 2 (int16, Q15) or 4 (int32, Q31); for kind 3 the first int32 cell.
// Any other kind or width writes nothing. Never clamps.
void ValueMapApply(int32_t kind, int32_t width, int32_t count, int32_t position, int32_t scale,
                   int32_t offset, void* target);
