/*
 * Turns a slider position into a fixed-point cell in two steps: ValueMapGain makes a linear gain
 * from decibels, and FixedFromDouble truncates the scaled gain to an integer. ValueMapQ31 returns
 * the cell, while ValueMapApply stores it with atomic writes. An integer kind skips both steps and
 * passes the position on.
 */
#include "dsp/value_mapping.h"

#include <cmath>

int32_t FixedFromDouble(double value) {
    // NaN fails both comparisons below, so without this test it would reach the cast.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

double ValueMapGain(int32_t kind, int32_t position, int32_t scale, int32_t offset) {
    // 64-bit so that no position/scale pair overflows before the conversion.
    const double v = static_cast<double>(static_cast<int64_t>(offset) +
                                         static_cast<int64_t>(position) * scale);
    if (kind == KIND_DECIBEL) return std::pow(10.0, v * 0.05);
    // Tenths of a decibel: v = -60 gives 10^(-0.3), about 0.501, as -6 does in whole decibels.
    if (kind == KIND_DECIBEL_TENTH) return std::pow(10.0, v * 0.005);
    return 0.0;
}

int32_t ValueMapQ31(int32_t kind, int32_t position, int32_t scale, int32_t offset, int* stored) {
    int ok = 1;
    int32_t value = 0;
    if (kind == KIND_INTEGER) {
        value = position;
    } else if (kind == KIND_DECIBEL || kind == KIND_DECIBEL_TENTH) {
        value = FixedFromDouble(ValueMapGain(kind, position, scale, offset) * Q31_SCALE);
    } else {
        ok = 0;
    }
    if (stored) *stored = ok;
    return value;
}

void ValueMapApply(int32_t kind, int32_t width, int32_t count, int32_t position, int32_t scale,
                   int32_t offset, void* target) {
    if (kind == KIND_INTEGER) {
        __atomic_store_n(static_cast<int32_t*>(target), position, __ATOMIC_RELAXED);
        return;
    }
    if (kind != KIND_DECIBEL && kind != KIND_DECIBEL_TENTH) return;
    const double gain = ValueMapGain(kind, position, scale, offset);
    if (width == 4) {
        const int32_t cell = FixedFromDouble(gain * Q31_SCALE);
        int32_t* cells = static_cast<int32_t*>(target);
        // Relaxed stores keep each cell whole for a concurrent reader but give no order between
        // cells, so a reader may see some new and some old.
        for (int32_t i = 0; i < count; ++i) __atomic_store_n(&cells[i], cell, __ATOMIC_RELAXED);
    } else if (width == 2) {
        // Saturate to the int16 range first; in range this is the plain truncation.
        int32_t wide = FixedFromDouble(gain * Q15_SCALE);
        if (wide > INT16_MAX) wide = INT16_MAX;
        if (wide < INT16_MIN) wide = INT16_MIN;
        const int16_t cell = static_cast<int16_t>(wide);
        int16_t* cells = static_cast<int16_t*>(target);
        for (int32_t i = 0; i < count; ++i) __atomic_store_n(&cells[i], cell, __ATOMIC_RELAXED);
    }
}
