// Fixed-point primitives of the chain. Every function says by its name whether it wraps,
// saturates or is exact; wrapping is done in unsigned arithmetic so nothing is undefined.
//
// A build with VORA_FIXED_CHECKS (the sanitizer build) asserts each primitive's
// preconditions: shift counts in range, a quotient that fits, exact adds that do not wrap.
// A failed check prints the condition and aborts. The normal and benchmark builds never
// have it: the checks compile to nothing there.
#pragma once

#include <cstdint>
#if defined(VORA_FIXED_CHECKS)
#include <cstdio>
#include <cstdlib>
#endif

#include "dsp/dsp_inline.h"

namespace fx {

#if defined(VORA_FIXED_CHECKS)
[[noreturn]] VORA_DSP_INLINE void CheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fixed-point check failed: %s\n", file, line, condition);
    std::abort();
}
#define VORA_FX_REQUIRE(condition) \
    ((condition) ? static_cast<void>(0) : ::fx::CheckFailed(#condition, __FILE__, __LINE__))
#else
#define VORA_FX_REQUIRE(condition) static_cast<void>(0)
#endif

// 1.0 in Q31, as near as it goes: 2^31 - 1.
constexpr int32_t Q31_ONE = 0x7FFFFFFF;

// Upper 32 bits of the exact 64-bit product: floor(a*b / 2^32).
VORA_DSP_INLINE constexpr int32_t MulHiQ31(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
}

// Exact 32-bit sum and difference for operands whose result is known to fit (checked).
VORA_DSP_INLINE constexpr int32_t Add32(int32_t a, int32_t b) {
    const int64_t r = int64_t{a} + b;
    VORA_FX_REQUIRE(r >= INT32_MIN && r <= INT32_MAX);
    return static_cast<int32_t>(r);
}
VORA_DSP_INLINE constexpr int32_t Sub32(int32_t a, int32_t b) {
    const int64_t r = int64_t{a} - b;
    VORA_FX_REQUIRE(r >= INT32_MIN && r <= INT32_MAX);
    return static_cast<int32_t>(r);
}

VORA_DSP_INLINE constexpr int32_t AddWrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

VORA_DSP_INLINE constexpr int32_t SubWrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

VORA_DSP_INLINE constexpr int32_t NegWrap32(int32_t a) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// Plain left shift with 32-bit wrap-around; 0 <= s <= 31.
VORA_DSP_INLINE constexpr int32_t ShlWrap32(int32_t a, int s) {
    VORA_FX_REQUIRE(s >= 0 && s <= 31);
    return static_cast<int32_t>(static_cast<uint32_t>(a) << s);
}

VORA_DSP_INLINE constexpr int32_t Sat32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Left shift that clamps to -2^31..2^31-1 instead of wrapping; 0 <= s <= 31.
VORA_DSP_INLINE constexpr int32_t ShlSat32(int32_t a, int s) {
    VORA_FX_REQUIRE(s >= 0 && s <= 31);
    return Sat32(static_cast<int64_t>(a) * (int64_t{1} << s));
}

// -x for negative x: -2^31 stays -2^31 and so never wins a signed maximum.
VORA_DSP_INLINE constexpr int32_t AbsWrap32(int32_t a) { return a < 0 ? NegWrap32(a) : a; }

VORA_DSP_INLINE constexpr int32_t Max32(int32_t a, int32_t b) { return a > b ? a : b; }
VORA_DSP_INLINE constexpr int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }

// Arithmetic right shift by a count taken modulo 32.
VORA_DSP_INLINE constexpr int32_t ShrMod32(int32_t a, int32_t count) { return a >> (count & 31); }

// Overflow-detecting 32-bit operations: false when the exact result does not fit.
VORA_DSP_INLINE bool AddChecked32(int32_t a, int32_t b, int32_t* out) {
    return !__builtin_add_overflow(a, b, out);
}
VORA_DSP_INLINE bool SubChecked32(int32_t a, int32_t b, int32_t* out) {
    return !__builtin_sub_overflow(a, b, out);
}

// 16-bit sample <-> 32-bit sample (upper half).
VORA_DSP_INLINE constexpr int32_t Widen16To32(int16_t s) { return static_cast<int32_t>(s) * 65536; }
VORA_DSP_INLINE constexpr int16_t Narrow32To16(int32_t x) { return static_cast<int16_t>(x >> 16); }

VORA_DSP_INLINE constexpr int16_t Sat16(int32_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Saturating 16-bit lane operations.
VORA_DSP_INLINE constexpr int16_t AddSat16(int16_t a, int16_t b) { return Sat16(int32_t{a} + b); }
VORA_DSP_INLINE constexpr int16_t SubSat16(int16_t a, int16_t b) { return Sat16(int32_t{a} - b); }

// 16-bit filter output from the wrapping 32-bit sum of products: upper half, doubled
// with saturation (taps are read as value/32768).
VORA_DSP_INLINE constexpr int16_t FirOutput16(uint32_t sum) {
    return Sat16((static_cast<int32_t>(sum) >> 16) * 2);
}

// Wrapping product of a 16-bit sample and a 16-bit tap, for the lane filter sums.
VORA_DSP_INLINE constexpr uint32_t MulLane16(int16_t x, int16_t tap) {
    return static_cast<uint32_t>(int32_t{x} * int32_t{tap});
}

// Q31 gain floor(halfThreshold * 2^32 / divisor) for a divisor D at least the threshold
// T = 2 * halfThreshold + 1, which keeps the gain below 1.0 (2^31).
VORA_DSP_INLINE constexpr int32_t Q31Quotient(int32_t halfThreshold, int64_t divisor) {
    VORA_FX_REQUIRE(halfThreshold >= 0 && divisor >= 2 * int64_t{halfThreshold} + 1);
    return static_cast<int32_t>((static_cast<int64_t>(halfThreshold) << 32) / divisor);
}

// One-pole follower shared by the envelopes: rise by (value - env) >> attack when value
// is at or above env, else fall toward zero by env >> decay. The difference is exact, so
// the result always lies between env and value.
VORA_DSP_INLINE constexpr int32_t EnvelopeFollow(int32_t env, int32_t value, int32_t attack, int32_t decay) {
    if (value >= env) {
        return static_cast<int32_t>(env + ((static_cast<int64_t>(value) - env) >> (attack & 31)));
    }
    return Sub32(env, ShrMod32(env, decay));
}

}  // namespace fx
