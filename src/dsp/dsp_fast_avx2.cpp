// The chain one stage at a time over the whole block, with AVX2. No stage feeds back into an
// earlier one, so each can run over all 1024 frames before the next; the results are the
// reference loop's to the bit. Each stage loads its parameter fields once, when it starts.
// This file is compiled with -mavx2 -mfma and only called after a run-time check; it is built
// a second time with AVX-512 (dsp_fast_avx512.cpp), where masked operations take one step off
// the envelopes' per-frame chains (every vector operation here has a latency of two cycles, so
// those chains, not the operation count, set the pace of their loops) and the stages bound by
// their operation count (filters, quotients, drives) run on 512-bit vectors, which issue as
// often as 256-bit ones. A latency-bound loop carries independent work beside its chain
// where there is some (the levels of the next frames, the quotients of the last ones): the
// core overlaps the two.
//
// The stages hand their results on through the scratch rows (dsp_scratch.h). Each stage's
// comment ends with what it reads, what it writes and which of those rows a later stage
// still needs ("leaves"); a row not left is free for the next stage that writes it. Several
// rows share memory (the unions in DspScratch), so a change that keeps a row alive longer
// must check its partners: eqRecords/laneCross, value/gains (value[0] is gains.peakPath),
// laneLevel/limiterRecords/marks, work/workPairs.
// Planar rows run over the block's frames for one lane (lane = band*2 + channel);
// frame-major rows hold the eight lanes of one frame. In order:
//   rings in    block -> input; state rings -> history part of every linear row
//   input + EQ  input -> wide (levels, then equaliser output) -> linear[LIN_EQ]
//   split       linear[LIN_EQ] -> split[5][2] (peak, HF, Mid1, Mid2, Bass), linear LP1..MID1
//   AGC         split -> value[5][2], work[2] (gain), work[3] (its odd lanes)
//   drive       value, work[2..3] -> post[8], value[0] (peak path), laneLevel, cross
//   compressor  laneLevel -> laneGain (frame-major), laneCross; in the same loop, behind it,
//   + limiter   laneGain, value[0], post -> workPairs[0] (factors per frame)
//   look-ahead  laneGain, workPairs[0], laneCross, post -> split[2..3], linear MERGE_HF/BASS
//   merge       split[2..3], linear MERGE_* -> merged
//   output      merged -> block; linear rows' last RING samples -> state rings
#define VORA_DSP_INLINE static inline  // see fixed.h
#include <immintrin.h>
#include <x86intrin.h>

#include <cstring>
#include <type_traits>

#include "dsp/dsp_internal.h"
#include "dsp/dsp_stages.h"

#if defined(__AVX2__)

using namespace dsp;

// Every function of this build in a section of its own, so that the block can find its code
// (see WarmCode).
#if defined(__AVX512VL__)
#define FAST_SECTION "vora_dsp_avx512_text"
extern "C" const char __start_vora_dsp_avx512_text[], __stop_vora_dsp_avx512_text[];
#define FAST_CODE_BEGIN __start_vora_dsp_avx512_text
#define FAST_CODE_END __stop_vora_dsp_avx512_text
#else
#define FAST_SECTION "vora_dsp_avx2_text"
extern "C" const char __start_vora_dsp_avx2_text[], __stop_vora_dsp_avx2_text[];
#define FAST_CODE_BEGIN __start_vora_dsp_avx2_text
#define FAST_CODE_END __stop_vora_dsp_avx2_text
#endif
#define FAST_CODE [[gnu::section(FAST_SECTION)]]
#define STAGE_CODE [[gnu::noinline, gnu::section(FAST_SECTION)]]

namespace {

constexpr int N = BLOCK_FRAMES;
constexpr int H = RING;

using V = __m256i;

// The eight band-and-channel lanes: left and right of a band side by side.
constexpr int LaneOf(int band, int channel) { return band * 2 + channel; }

inline V Load(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
inline void Store(void* p, V v) { _mm256_storeu_si256(static_cast<V*>(p), v); }
inline V Set1(int32_t v) { return _mm256_set1_epi32(v); }

// hi(a*b) in eight 32-bit lanes.
inline V MulHiQ31V(V a, V b) {
    const V even = _mm256_mul_epi32(a, b);
    const V odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// hi(a*b) with b's odd lanes already moved down (bOdd = b >> 32 in 64-bit lanes).
inline V MulHiQ31Pre(V a, V b, V bOdd) {
    const V even = _mm256_mul_epi32(a, b);
    const V odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), bOdd);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// hi(a*b) for b the same in every lane: its even half serves the odd lanes too.
inline V MulHiQ31S(V a, V b) {
    const V even = _mm256_mul_epi32(a, b);
    const V odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), b);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}
inline V MulWrapQ31S(V a, V b) { return _mm256_slli_epi32(MulHiQ31S(a, b), 1); }

// hi(a*b)*2 with 32-bit wrap-around.
inline V MulWrapQ31V(V a, V b) { return _mm256_slli_epi32(MulHiQ31V(a, b), 1); }

// Left shift by s, saturating to the 32-bit range.
template <int S>
inline V ShlSatV(V h) {
    static_assert(S >= 1 && S <= 30);
    const V r = _mm256_slli_epi32(h, S);
    const V over = _mm256_cmpgt_epi32(h, Set1((1 << (31 - S)) - 1));
    const V under = _mm256_cmpgt_epi32(Set1(-(1 << (31 - S))), h);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(r, Set1(0x7FFFFFFF), over), Set1(INT32_MIN), under);
}

#if defined(__AVX512VL__)
// One envelope step toward `to`: up by (to - env) >> attack, or down by env >> decay when env
// is above it. The rise is a masked add onto the fall, one operation less on the per-frame chain.
inline V EnvelopeStep(V env, V to, V attack, V decay) {
    const __mmask8 rises = _mm256_cmple_epi32_mask(env, to);
    return _mm256_mask_add_epi32(_mm256_sub_epi32(env, _mm256_srav_epi32(env, decay)), rises, env,
                                 _mm256_srav_epi32(_mm256_sub_epi32(to, env), attack));
}
#endif

// floor(half * 2^32 / d) for eight divisors d (the divisor, plus one when asked) from
// 2*half + 1 to 2^31, where half + 1 is a power of two 2^m, so that half * 2^32 is
// 2^(m+32) - 2^32. Single precision divides three times as fast as double: its quotient q of
// 2^(m+32) by float(divisor) is within 2^12 of the answer. q0 = q - 4096 then lies below it,
// and the remainder r = half * 2^32 - q0 * d, formed by fused multiply-adds from the split
// d = float(divisor) + dLo (dLo exact and small), is off by a few 2^-24 of itself, so t =
// r / d + 1/2 (with 1/d from q) is within 1/8 of its value and positive: q0 + trunc(t) is the
// floor or one more. The low 32 bits of -(q1 * d), read as signed, are then the remainder,
// within [-d, d), and correct q1 by its sign. Matches integer division for every divisor of
// the three uses (checked exhaustively once; the tests sweep the range).
template <bool PLUS_ONE>
inline V QuotientV8(V divisor, int32_t half) {
    // The range above, every lane: divisor (plus one) at least 2*half + 1.
    VORA_FX_REQUIRE(_mm256_movemask_epi8(_mm256_cmpgt_epi32(Set1(2 * half + (PLUS_ONE ? 0 : 1)), divisor)) == 0);
    const float top = static_cast<float>((static_cast<double>(half) + 1.0) * 4294967296.0);  // 2^(m+32)
    const __m256 numer = _mm256_set1_ps(top);
    const __m256 dHi = _mm256_cvtepi32_ps(divisor);
    // 2^31 - 1 + 1 wraps, and cvtt(2^31) gives -2^31: both are right modulo 2^32.
    const V d32 = PLUS_ONE ? _mm256_add_epi32(divisor, Set1(1)) : divisor;
    const __m256 dLo = _mm256_cvtepi32_ps(_mm256_sub_epi32(d32, _mm256_cvttps_epi32(dHi)));
    const __m256 q = _mm256_div_ps(numer, dHi);
    const __m256 q0 = _mm256_sub_ps(q, _mm256_set1_ps(4096.0f));
    const __m256 r = _mm256_add_ps(_mm256_fnmadd_ps(q0, dHi, numer), _mm256_fnmadd_ps(q0, dLo, _mm256_set1_ps(-4294967296.0f)));
    const __m256 t = _mm256_fmadd_ps(r, _mm256_mul_ps(q, _mm256_set1_ps(1.0f / top)), _mm256_set1_ps(0.5f));
    // q0 is a whole number (q is at least 2^25) and below 2^31 + 2^8: cvtt is exact modulo 2^32.
    const V q1 = _mm256_add_epi32(_mm256_cvttps_epi32(q0), _mm256_cvttps_epi32(t));
    const V rem = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_mullo_epi32(q1, d32));
    return _mm256_add_epi32(q1, _mm256_srai_epi32(rem, 31));
}

// Lane-wise extremes of a row of quotients, folded onto eight lanes (the row's lane
// pattern repeats every eight): the smallest quotient and the largest divisor.
struct QuotientExtremes {
    V minQuotient, maxDivisor;
};

// `count` quotients (a multiple of sixteen) of QuotientV8; sixteen at a time in the
// AVX-512 build, where a 512-bit divide issues as often as a 256-bit one.
template <bool PLUS_ONE>
inline QuotientExtremes QuotientRow(const int32_t* divisor, int32_t* out, int count, int32_t half) {
#if defined(__AVX512F__)
    // QuotientV8 step by step on sixteen lanes.
    using W = __m512i;
    VORA_FX_REQUIRE([&] {
        for (int i = 0; i < count; ++i)
            if (divisor[i] < 2 * half + (PLUS_ONE ? 0 : 1)) return false;
        return true;
    }());
    const float top = static_cast<float>((static_cast<double>(half) + 1.0) * 4294967296.0);
    const __m512 numer = _mm512_set1_ps(top), offset = _mm512_set1_ps(4096.0f);
    const __m512 low = _mm512_set1_ps(-4294967296.0f), scale = _mm512_set1_ps(1.0f / top), rounding = _mm512_set1_ps(0.5f);
    W minQ = _mm512_set1_epi32(INT32_MAX), maxD = _mm512_set1_epi32(INT32_MIN);
    for (int i = 0; i < count; i += 16) {
        const W d = _mm512_loadu_si512(divisor + i);
        const __m512 dHi = _mm512_cvtepi32_ps(d);
        const W d32 = PLUS_ONE ? _mm512_add_epi32(d, _mm512_set1_epi32(1)) : d;
        const __m512 dLo = _mm512_cvtepi32_ps(_mm512_sub_epi32(d32, _mm512_cvttps_epi32(dHi)));
        const __m512 q = _mm512_div_ps(numer, dHi);
        const __m512 q0 = _mm512_sub_ps(q, offset);
        const __m512 r = _mm512_add_ps(_mm512_fnmadd_ps(q0, dHi, numer), _mm512_fnmadd_ps(q0, dLo, low));
        const __m512 t = _mm512_fmadd_ps(r, _mm512_mul_ps(q, scale), rounding);
        const W q1 = _mm512_add_epi32(_mm512_cvttps_epi32(q0), _mm512_cvttps_epi32(t));
        const W rem = _mm512_sub_epi32(_mm512_setzero_si512(), _mm512_mullo_epi32(q1, d32));
        const W result = _mm512_add_epi32(q1, _mm512_srai_epi32(rem, 31));
        _mm512_storeu_si512(out + i, result);
        minQ = _mm512_min_epi32(minQ, result);
        maxD = _mm512_max_epi32(maxD, d);
    }
    return {_mm256_min_epi32(_mm512_castsi512_si256(minQ), _mm512_extracti32x8_epi32(minQ, 1)),
            _mm256_max_epi32(_mm512_castsi512_si256(maxD), _mm512_extracti32x8_epi32(maxD, 1))};
#else
    V minQ = Set1(INT32_MAX), maxD = Set1(INT32_MIN);
    for (int i = 0; i < count; i += 8) {
        const V d = Load(divisor + i), q = QuotientV8<PLUS_ONE>(d, half);
        Store(out + i, q);
        minQ = _mm256_min_epi32(minQ, q);
        maxD = _mm256_max_epi32(maxD, d);
    }
    return {minQ, maxD};
#endif
}

inline int32_t HorizontalMax(V v) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
    return _mm_cvtsi128_si32(m);
}

inline int32_t HorizontalMin(V v) {
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1));
    return _mm_cvtsi128_si32(m);
}

// 8x8 transpose of 32-bit values: rows r[0..7] become columns.
inline void Transpose8(V r[8]) {
    const V t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const V t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const V t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const V t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const V u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const V u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const V u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const V u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Planar [lane][frame] to frame-major [frame][lane] for eight lanes.
inline void PlanarToFrames(const int32_t* const planar[8], int32_t (*frames)[8]) {
    for (int i = 0; i < N; i += 8) {
        V r[8];
        for (int l = 0; l < 8; ++l) r[l] = Load(planar[l] + i);
        Transpose8(r);
        for (int k = 0; k < 8; ++k) Store(frames[i + k], r[k]);
    }
}

// Keeps the compiler from regrouping a sum of products (it would compute all products first
// and spill them).
inline void Pin(V& v) { asm("" : "+x"(v)); }

// Coefficient pairs for pmaddwd: tap 2p in the low half, tap 2p+1 (or 0) in the high half;
// SWAPPED the other way round, for the samples themselves (see PeakInterpolate16).
template <int TAPS, bool SWAPPED = false>
struct TapPairs {
    static constexpr int PAIRS = (TAPS + 1) / 2;
    int32_t pair[PAIRS];
    constexpr explicit TapPairs(const int16_t (&taps)[TAPS]) : pair{} {
        for (int p = 0; p < PAIRS; ++p) {
            const uint32_t even = static_cast<uint16_t>(taps[2 * p]);
            const uint32_t odd = 2 * p + 1 < TAPS ? static_cast<uint16_t>(taps[2 * p + 1]) : 0u;
            pair[p] = static_cast<int32_t>(SWAPPED ? odd | (even << 16) : even | (odd << 16));
        }
    }
};

// Paired history for the filters of spacing D: z[j] holds u[j] in its low and u[j-D] in its
// high half, so one pmaddwd on eight consecutive z gives two taps of eight consecutive
// outputs and no filter tap needs a shuffle. Built for j = -reach .. N-1 (reach a multiple
// of 16, reach + D within the history).
constexpr int PAIR_REACH = 240;
constexpr int PAIRED = PAIR_REACH + N;

template <int D>
inline void BuildPairs(const int16_t* u, int32_t* z, int reach) {
    for (int j = -reach; j < N; j += 16) {
        const V a = Load(u + j), b = Load(u + j - D);
        const V lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);
        Store(z + j, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store(z + j + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
}

// Reach (multiple of 16) that a filter of spacing D needs of its paired history.
constexpr int ReachOf(int pairs, int spacing) { return (2 * (pairs - 1) * spacing + 15) / 16 * 16; }

// The 16-bit filter output of two sums of eight outputs each, in frame order.
inline V FirPack(V lo, V hi) {
    const V r = _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16)), 0xD8);
    return _mm256_adds_epi16(r, r);
}

// Thirty-two outputs i..i+31 of sum_k taps[k] * u[i - D*k] (wrapping) from the paired
// history, as two vectors of sixteen; thirty-two at a time, each coefficient pair is loaded
// once for four sums.
template <int TAPS>
inline void Fir32(const int32_t* z, int i, const TapPairs<TAPS>& c, int spacing, V (&out)[2]) {
    V s[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int p = 0; p < TapPairs<TAPS>::PAIRS; ++p) {
        // Pinned in a register, so that the samples are the products' memory operands: as a
        // memory operand itself the pair would be loaded for every product, the samples into
        // registers besides, and the loads, not the multiplies, would set the pace.
        V k = Set1(c.pair[p]);
        Pin(k);
        const int j = i - spacing * 2 * p;
        for (int q = 0; q < 4; ++q) {
            s[q] = _mm256_add_epi32(s[q], _mm256_madd_epi16(Load(z + j + 8 * q), k));
            Pin(s[q]);
        }
    }
    out[0] = FirPack(s[0], s[1]);
    out[1] = FirPack(s[2], s[3]);
}

#if defined(__AVX512VL__) && !defined(__AVX512CD__)
#error "the AVX-512 build takes CD as well (the look-ahead's leading-zero counts)"
#endif
#if defined(__AVX512VNNI__) && defined(__AVX512BW__)
#define VORA_DSP_WIDE 1
using W = __m512i;

// hi(a*b) on sixteen lanes for b the same in every lane (MulHiQ31S): the masked shuffle
// takes the even products' upper halves into the lanes between the odd ones'.
inline W MulHiQ31SW(W a, W b) {
    const W even = _mm512_mul_epi32(a, b);
    const W odd = _mm512_mul_epi32(_mm512_srli_epi64(a, 32), b);
    return _mm512_mask_shuffle_epi32(odd, 0x5555, even, _MM_PERM_CDAB);
}
inline W MulWrapQ31SW(W a, W b) { return _mm512_slli_epi32(MulHiQ31SW(a, b), 1); }

// The filters on 512-bit vectors: one multiply-add-accumulate (vpdpwssd, wrapping like
// pmaddwd and the add) takes two taps of sixteen outputs, four times the work of a pmaddwd
// and an add at the same issue rate.
using F = __m512i;  // thirty-two 16-bit filter outputs
constexpr int FIR_STEP = 64;
inline F LoadF(const void* p) { return _mm512_loadu_si512(p); }
inline void StoreF(void* p, F v) { _mm512_storeu_si512(p, v); }
inline F AddsF(F a, F b) { return _mm512_adds_epi16(a, b); }
inline F SubsF(F a, F b) { return _mm512_subs_epi16(a, b); }
inline void PinF(F& v) { asm("" : "+v"(v)); }

// The 16-bit filter output of two sums of sixteen outputs each, in frame order: the pack
// interleaves them by four outputs, one permute sorts the quarters.
inline F FirPackF(F lo, F hi) {
    const F r = _mm512_permutexvar_epi64(_mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0),
                                         _mm512_packs_epi32(_mm512_srai_epi32(lo, 16), _mm512_srai_epi32(hi, 16)));
    return _mm512_adds_epi16(r, r);
}

// Sixty-four outputs i..i+63 as two vectors of thirty-two (see Fir32).
template <int TAPS>
inline void FirStep(const int32_t* z, int i, const TapPairs<TAPS>& c, int spacing, F (&out)[2]) {
    F s[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    for (int p = 0; p < TapPairs<TAPS>::PAIRS; ++p) {
        F k = _mm512_set1_epi32(c.pair[p]);
        PinF(k);
        const int j = i - spacing * 2 * p;
        for (int q = 0; q < 4; ++q) {
            s[q] = _mm512_dpwssd_epi32(s[q], LoadF(z + j + 16 * q), k);
            PinF(s[q]);
        }
    }
    out[0] = FirPackF(s[0], s[1]);
    out[1] = FirPackF(s[2], s[3]);
}
#else
using F = V;  // sixteen 16-bit filter outputs
constexpr int FIR_STEP = 32;
inline F LoadF(const void* p) { return Load(p); }
inline void StoreF(void* p, F v) { Store(p, v); }
inline F AddsF(F a, F b) { return _mm256_adds_epi16(a, b); }
inline F SubsF(F a, F b) { return _mm256_subs_epi16(a, b); }

template <int TAPS>
inline void FirStep(const int32_t* z, int i, const TapPairs<TAPS>& c, int spacing, F (&out)[2]) {
    Fir32(z, i, c, spacing, out);
}
#endif
// FirStep's outputs per vector.
constexpr int FIR_HALF = FIR_STEP / 2;

// Saturated 16-bit outputs of the sums of the even outputs i, i+2, .. and the odd ones
// i+1, i+3, .. of sixteen, still in pack order: e0-e3 o0-o3 | e4-e7 o4-o7.
inline V PackEvenOdd(V even, V odd) {
    const V r = _mm256_packs_epi32(_mm256_srai_epi32(even, 16), _mm256_srai_epi32(odd, 16));
    return _mm256_adds_epi16(r, r);
}

// Pack order to frame order, within each 128-bit half.
inline V EvenOddToFrames(V r) {
    const V order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                     0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    return _mm256_shuffle_epi8(r, order);
}

// FirStep for spacing 1 straight from the samples, with the taps swapped in each pair (see
// PeakInterpolate16): a load at u + i - 2p - 1 holds the pairs of the even outputs, one at
// u + i - 2p those of the odd ones, so no paired history is built. The same products summed
// in the same order as FirStep's, so the same outputs.
template <int TAPS>
inline void FirDirectStep(const int16_t* u, int i, const TapPairs<TAPS, true>& c, F (&out)[2]) {
#if VORA_DSP_WIDE
    F e[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()}, o[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
    for (int p = 0; p < TapPairs<TAPS, true>::PAIRS; ++p) {
        F k = _mm512_set1_epi32(c.pair[p]);
        PinF(k);
        const int16_t* x = u + i - 2 * p - 1;
        for (int h = 0; h < 2; ++h) {
            e[h] = _mm512_dpwssd_epi32(e[h], LoadF(x + FIR_STEP / 2 * h), k);
            o[h] = _mm512_dpwssd_epi32(o[h], LoadF(x + 1 + FIR_STEP / 2 * h), k);
            PinF(e[h]);
            PinF(o[h]);
        }
    }
    const F order = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    for (int h = 0; h < 2; ++h) {
        const F r = _mm512_packs_epi32(_mm512_srai_epi32(e[h], 16), _mm512_srai_epi32(o[h], 16));
        out[h] = _mm512_shuffle_epi8(_mm512_adds_epi16(r, r), order);
    }
#else
    V e[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()}, o[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int p = 0; p < TapPairs<TAPS, true>::PAIRS; ++p) {
        V k = Set1(c.pair[p]);
        Pin(k);
        const int16_t* x = u + i - 2 * p - 1;
        for (int h = 0; h < 2; ++h) {
            e[h] = _mm256_add_epi32(e[h], _mm256_madd_epi16(Load(x + 16 * h), k));
            o[h] = _mm256_add_epi32(o[h], _mm256_madd_epi16(Load(x + 1 + 16 * h), k));
            Pin(e[h]);
            Pin(o[h]);
        }
    }
    for (int h = 0; h < 2; ++h) out[h] = EvenOddToFrames(PackEvenOdd(e[h], o[h]));
#endif
}

// Built at compile time: no guarded statics on the audio thread.
constexpr TapPairs<SPLIT_TAPS> SPLIT_PAIRS(SPLIT_LOWPASS);
constexpr TapPairs<SPLIT_TAPS, true> SPLIT_SWAPPED_PAIRS(SPLIT_LOWPASS);
constexpr TapPairs<MERGE_TAPS, true> MERGE_SWAPPED_PAIRS(MERGE_LOWPASS);
constexpr TapPairs<HF_MERGE_TAPS, true> HF_MERGE_SWAPPED_PAIRS(HF_MERGE_HIGHPASS);
constexpr TapPairs<MERGE_TAPS> MERGE_PAIRS(MERGE_LOWPASS);
using PeakPairs = TapPairs<PEAK_TAPS, true>;
constexpr PeakPairs PEAK_PAIRS[PEAK_PHASES] = {PeakPairs(PEAK_INTERPOLATORS[0]), PeakPairs(PEAK_INTERPOLATORS[1]),
                                               PeakPairs(PEAK_INTERPOLATORS[2]), PeakPairs(PEAK_INTERPOLATORS[3]),
                                               PeakPairs(PEAK_INTERPOLATORS[4])};

// The five phase sums of the eight even outputs, whose pairs start at u (every other sample),
// and of the eight odd ones, whose pairs start at u + 1: ten sums in registers, each input
// pair loaded once for five phases and each coefficient pair once for two sums (seven loads
// for ten multiply-adds; even and odd apart took twelve, and the loads set the pace).
inline void PeakSums16(const int16_t* u, V (&even)[PEAK_PHASES], V (&odd)[PEAK_PHASES]) {
    for (int f = 0; f < PEAK_PHASES; ++f) even[f] = odd[f] = _mm256_setzero_si256();
    // Read through an opaque pointer, so that each pair is one broadcast from memory rather
    // than a constant the compiler builds in three steps.
    const PeakPairs* pairs = PEAK_PAIRS;
    asm("" : "+r"(pairs));
#pragma GCC unroll 10
    for (int p = 0; p < PeakPairs::PAIRS; ++p) {
        const V xe = Load(u - 2 * p), xo = Load(u + 1 - 2 * p);
        for (int f = 0; f < PEAK_PHASES; ++f) {
            const V k = Set1(pairs[f].pair[p]);
            even[f] = _mm256_add_epi32(even[f], _mm256_madd_epi16(xe, k));
            odd[f] = _mm256_add_epi32(odd[f], _mm256_madd_epi16(xo, k));
            Pin(even[f]);
            Pin(odd[f]);
        }
    }
}

// The five interpolator phases of outputs i..i+15 share their input pairs; returns phase 2
// and the peak. The pairs are the samples themselves: with the taps swapped in each pair
// (tap 2p+1 low, the order in which u[j-2p-1], u[j-2p] lie in memory), a load at
// u + i - 2p - 1 holds in lane m the pair of the even output j = i + 2m, one at u + i - 2p
// that of the odd output j = i + 2m + 1, and no paired history is needed.
inline void PeakInterpolate16(const int16_t* u, int i, V* band, V* peak) {
    V even[PEAK_PHASES], odd[PEAK_PHASES];
    PeakSums16(u + i - 1, even, odd);
    // The maximum, minimum and blend are lane-wise, so one reorder at the end serves.
    V r[PEAK_PHASES];
    for (int f = 0; f < PEAK_PHASES; ++f) r[f] = PackEvenOdd(even[f], odd[f]);
    V mx = r[0], mn = r[0];
    for (int f = 1; f < PEAK_PHASES; ++f) {
        mx = _mm256_max_epi16(mx, r[f]);
        mn = _mm256_min_epi16(mn, r[f]);
    }
    *band = EvenOddToFrames(r[2]);
    *peak = EvenOddToFrames(_mm256_blendv_epi8(mx, mn, _mm256_cmpgt_epi16(_mm256_setzero_si256(), r[2])));
}

#if VORA_DSP_WIDE
// PeakInterpolate16 for the thirty-two outputs i..i+31 on 512-bit vectors: each 128-bit
// quarter of a pack holds eight consecutive outputs in the same order as there.
inline void PeakStep(const int16_t* u, int i, F* band, F* peak) {
    const int16_t* x = u + i - 1;
    F even[PEAK_PHASES], odd[PEAK_PHASES];
    for (int f = 0; f < PEAK_PHASES; ++f) even[f] = odd[f] = _mm512_setzero_si512();
    const PeakPairs* pairs = PEAK_PAIRS;
    asm("" : "+r"(pairs));
#pragma GCC unroll 10
    for (int p = 0; p < PeakPairs::PAIRS; ++p) {
        const F xe = LoadF(x - 2 * p), xo = LoadF(x + 1 - 2 * p);
        for (int f = 0; f < PEAK_PHASES; ++f) {
            const F k = _mm512_set1_epi32(pairs[f].pair[p]);
            even[f] = _mm512_dpwssd_epi32(even[f], xe, k);
            odd[f] = _mm512_dpwssd_epi32(odd[f], xo, k);
            PinF(even[f]);
            PinF(odd[f]);
        }
    }
    F r[PEAK_PHASES];
    for (int f = 0; f < PEAK_PHASES; ++f) {
        const F packed = _mm512_packs_epi32(_mm512_srai_epi32(even[f], 16), _mm512_srai_epi32(odd[f], 16));
        r[f] = _mm512_adds_epi16(packed, packed);
    }
    F mx = r[0], mn = r[0];
    for (int f = 1; f < PEAK_PHASES; ++f) {
        mx = _mm512_max_epi16(mx, r[f]);
        mn = _mm512_min_epi16(mn, r[f]);
    }
    const F order = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    *band = _mm512_shuffle_epi8(r[2], order);
    const __mmask32 negative = _mm512_cmplt_epi16_mask(r[2], _mm512_setzero_si512());
    *peak = _mm512_shuffle_epi8(_mm512_mask_blend_epi16(negative, mx, mn), order);
}
constexpr int PEAK_STEP = 32;
#else
inline void PeakStep(const int16_t* u, int i, F* band, F* peak) { PeakInterpolate16(u, i, band, peak); }
constexpr int PEAK_STEP = 16;
#endif

inline V Widen16Lo(const int16_t* p) {
    return _mm256_slli_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 16);
}

// n 16-bit samples; short runs whose length is known only here, where a library call costs
// more than the copy.
inline void Copy16(int16_t* dst, const int16_t* src, int n) {
    int i = 0;
#if defined(__AVX512F__)
    for (; i + 32 <= n; i += 32) _mm512_storeu_si512(dst + i, _mm512_loadu_si512(src + i));
#endif
    for (; i + 16 <= n; i += 16) Store(dst + i, Load(src + i));
    for (; i < n; ++i) dst[i] = src[i];
}

// The lifetimes of the scratch rows (the table at the top of this file) as code: in the
// checking build (VORA_FIXED_CHECKS, which the sanitizer build has) every row is overwritten
// with a pattern when the stage that reads it last is done, and all of them when the block
// is, so a stage that reads a row after its end, perhaps after a union partner took the
// memory over, computes from garbage and the bit-exact tests fail. Elsewhere this is nothing.
#if defined(VORA_FIXED_CHECKS)
template <class Row>
inline void Dead(Row& row) {
    std::memset(static_cast<void*>(&row), 0xA5, sizeof row);
}
#else
template <class Row>
inline void Dead(Row&) {}
#endif

inline void RowsEndAfter(DspStage stage, DspScratch& w) {
    switch (stage) {
    case DSP_STAGE_INPUT:
        Dead(w.input);
        Dead(w.wide);
        Dead(w.merged);     // the DC-free samples
        Dead(w.eqRecords);  // partner of laneCross
        break;
    case DSP_STAGE_AGC:
        Dead(w.work[0]);  // detector level
        Dead(w.work[1]);  // envelope
        break;
    case DSP_STAGE_DRIVE:
        Dead(w.split);  // read by the drive when the AGC is bypassed
        for (int k = 1; k < SPLIT_VALUES; ++k) Dead(w.value[k]);  // value[0] is gains.peakPath
        Dead(w.work[2]);
        Dead(w.work[3]);
        break;
    case DSP_STAGE_COMPRESSOR:
        Dead(w.laneLevel);  // partner of limiterRecords and marks
        break;
    case DSP_STAGE_LIMITER:
        Dead(w.limiterRecords);
        Dead(w.workPairs[1]);  // levels
        Dead(w.gains.peakPath);
        break;
    case DSP_STAGE_LOOKAHEAD:
        Dead(w.gains.laneGain);
        Dead(w.workPairs[0]);  // limiter factors
        Dead(w.laneCross);
        Dead(w.cross);
        Dead(w.post);
        Dead(w.marks);
        Dead(w.markOut);
        break;
    case DSP_STAGE_MERGE:
        Dead(w.split[2]);  // Mid1 and Mid2 from the look-ahead
        Dead(w.split[3]);
        break;
    case DSP_STAGE_OUTPUT:  // nothing survives a block
        Dead(w.merged);
        Dead(w.linear);
        break;
    default:
        break;
    }
}

// The look-ahead reads and rewrites its lines (64 KB of state) once per block. Between blocks
// other work takes the caches, and that stage would wait on every line; the AGC, the
// compressor and the limiter ask for them (3 + 3 + 2 lines per group of eight frames covers
// them), in loops whose per-frame chains leave the memory units idle. Measured gain (AVX-512
// path, BM_DspProcessBlockLivePace, CPU time per block, median of 18 runs on a busy 15-core
// machine): 33.9 us without these cursors, 30.3 us with them (12 %).
inline void PrefetchBegin(const DspState& s, DspScratch& w, bool warm) {
    w.prefetchNext = reinterpret_cast<const char*>(&s.lookahead[0]);
    w.prefetchEnd = w.prefetchNext + (warm ? 0 : sizeof(s.lookahead));
}

// Blocks that follow each other closely (a file run, a bench) find the code and the state
// where the last one left them, in the cache, and skip the sweep and the cursors: within
// WARM_TICKS of time stamp counter (some tens of microseconds at any clock rate; the live
// pace leaves 20 ms and more between blocks).
constexpr uint64_t WARM_TICKS = 100000;
inline bool StillWarm(const DspProcessor* p) { return __rdtsc() - p->lastBlockEnd < WARM_TICKS; }
inline void PrefetchLines(DspScratch& w, int lines) {
    for (int k = 0; k < lines && w.prefetchNext < w.prefetchEnd; ++k, w.prefetchNext += 64) {
        __builtin_prefetch(w.prefetchNext, 1, 3);
    }
}

// Between blocks other work takes the caches, and the chain's code (this section, some 90 KB)
// would come back one instruction-fetch miss at a time, each waiting the whole way to memory.
// Read as data at the start of a block, in one sweep of independent loads, its misses
// overlap, and the stages find their code in the cache. The sweep itself takes about 2 us;
// measured gain (as for the cursors above): 34.5 us a block without it, 30.3 us with it
// (14 %; upper quartile 40.2 against 31.7 us: it matters most when other work is busy).
STAGE_CODE void WarmCode() {
    uint32_t sum = 0;
    for (const char* c = FAST_CODE_BEGIN; c < FAST_CODE_END; c += 64) {
        sum += *reinterpret_cast<const volatile unsigned char*>(c);
    }
    asm volatile("" ::"r"(sum));
}

// Reads the state's rings; writes the first H samples (the history) of every linear row.
STAGE_CODE void LoadRings(const DspState& s, DspScratch& w) {
    const uint32_t r0 = s.frameCounter & RING_MASK;
    for (int c = 0; c < 2; ++c) {
        const BankRings& r = s.bank[c];
        const int16_t* rings[LIN_COUNT] = {r.eq,   r.lp1,       r.lp2,          r.hf,          r.mid1,
                                           r.mergeBass, r.mergeMid2Sum, r.mergeMid1Sum, r.mergeHf};
        for (int k = 0; k < LIN_COUNT; ++k) {
            int16_t* lin = w.linear[k][c];
            Copy16(lin, rings[k] + r0, static_cast<int>(RING - r0));
            Copy16(lin + (RING - r0), rings[k], static_cast<int>(r0));
        }
    }
}

// Reads the last H samples of every linear row into the state's rings.
STAGE_CODE void StoreRings(DspState& s, const DspScratch& w) {
    // The block is a whole number of rings long, so the last RING samples land in the same
    // rotation the history came from.
    static_assert(BLOCK_FRAMES % RING == 0);
    const uint32_t r0 = s.frameCounter & RING_MASK;
    for (int c = 0; c < 2; ++c) {
        BankRings& r = s.bank[c];
        int16_t* rings[LIN_COUNT] = {r.eq,   r.lp1,       r.lp2,          r.hf,          r.mid1,
                                     r.mergeBass, r.mergeMid2Sum, r.mergeMid1Sum, r.mergeHf};
        for (int k = 0; k < LIN_COUNT; ++k) {
            const int16_t* tail = w.linear[k][c] + N;
            Copy16(rings[k] + r0, tail, static_cast<int>(RING - r0));
            Copy16(rings[k], tail + (RING - r0), static_cast<int>(r0));
        }
    }
}

// One step of the three equaliser sections on six lanes (section-major, left then right),
// with the overflow rule of a section: any overflow zeroes the sample and the y history.
struct EqVectors {
    V a, b, g, k;      // alphaNeg, beta, gamma, boost
    V x1, x2, y1, y2;  // histories
    V ax1, ax2;        // hi(alphaNeg * x1), hi(alphaNeg * x2): each input's product serves twice
};

// Moves the histories one step on: the input and its product, the new band-pass output
// and the one before it; only in the valid lanes when MASKED.
template <bool MASKED>
inline void EqAdvance(EqVectors& e, V in, V h1, V y1, V y2, V valid) {
    if (MASKED) {
        e.x2 = _mm256_blendv_epi8(e.x2, e.x1, valid);
        e.x1 = _mm256_blendv_epi8(e.x1, in, valid);
        e.ax2 = _mm256_blendv_epi8(e.ax2, e.ax1, valid);
        e.ax1 = _mm256_blendv_epi8(e.ax1, h1, valid);
        e.y1 = _mm256_blendv_epi8(e.y1, y1, valid);
        e.y2 = _mm256_blendv_epi8(e.y2, y2, valid);
    } else {
        e.x2 = e.x1;
        e.x1 = in;
        e.ax2 = e.ax1;
        e.ax1 = h1;
        e.y1 = y1;
        e.y2 = y2;
    }
}

// BOOSTED false: every boost is 0, so hi(boost*y) is 0 and the section passes its input.
// SPECULATIVE: the band-pass history is kept as if nothing overflowed, which takes the
// overflow test off the recursion, and a block in which an overflow shows is run again
// without speculation. The speculative test is the short one: with |alphaNeg| and |beta| at
// most 2^30 (which the caller checks) each of the first three products is within 2^29 and
// hi(gamma*y1) within 2^30, so the first two sums cannot wrap and a wrapped third sum lands
// beyond +-1.5*2^30; the whole accumulation is then in range exactly when the wrapped third
// sum s satisfies (s << 2) >> 2 == s. `anyBits` collects bits that must stay 0, `signBits`
// sign bits that must stay clear.
template <bool MASKED, bool BOOSTED>
inline V EqStepSpeculative(EqVectors& e, V in, V valid, V& anyBits, V& signBits) {
    const V h1 = MulHiQ31S(in, e.a);  // alphaNeg is the same in the two lanes of a 64-bit pair
    const V acc2 = _mm256_sub_epi32(_mm256_sub_epi32(e.ax2, h1), MulHiQ31V(e.b, e.y2));
    const V q = e.y1;
    const V acc3 = _mm256_add_epi32(acc2, MulHiQ31V(e.g, q));
    const V y = _mm256_slli_epi32(acc3, 2);
    V any = _mm256_xor_si256(_mm256_srai_epi32(y, 2), acc3);
    V out = in;
    if (BOOSTED) {
        const V o = MulHiQ31V(e.k, y);
        const V o8 = _mm256_slli_epi32(o, 3);
        any = _mm256_or_si256(any, _mm256_xor_si256(_mm256_srai_epi32(o8, 3), o));
        out = _mm256_add_epi32(o8, in);
        V sign = _mm256_and_si256(_mm256_xor_si256(o8, out), _mm256_xor_si256(in, out));
        if (MASKED) sign = _mm256_and_si256(sign, valid);
        signBits = _mm256_or_si256(signBits, sign);
    }
    anyBits = _mm256_or_si256(anyBits, MASKED ? _mm256_and_si256(any, valid) : any);
    EqAdvance<MASKED>(e, in, h1, y, q, valid);
    return out;
}

// The exact step: every overflow test of a section, in every lane.
template <bool MASKED, bool BOOSTED>
inline V EqStepExact(EqVectors& e, V in, V valid) {
    const V px = e.ax2;
    const V h1 = MulHiQ31S(in, e.a);
    const V acc1 = _mm256_sub_epi32(px, h1);
    V bad = _mm256_and_si256(_mm256_xor_si256(px, h1), _mm256_xor_si256(px, acc1));
    const V h2 = MulHiQ31V(e.b, e.y2);
    const V acc2 = _mm256_sub_epi32(acc1, h2);
    bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_xor_si256(acc1, h2), _mm256_xor_si256(acc1, acc2)));
    const V q = e.y1;
    const V h3 = MulHiQ31V(e.g, q);
    const V acc3 = _mm256_add_epi32(acc2, h3);
    bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_xor_si256(acc2, acc3), _mm256_xor_si256(h3, acc3)));
    const V acc4 = _mm256_add_epi32(acc3, acc3);
    const V y = _mm256_slli_epi32(acc3, 2);
    bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_xor_si256(acc3, acc4), _mm256_xor_si256(acc4, y)));
    V out = in;
    if (BOOSTED) {
        const V o = MulHiQ31V(e.k, y);
        const V o2 = _mm256_add_epi32(o, o);
        const V o4 = _mm256_add_epi32(o2, o2);
        const V o8 = _mm256_add_epi32(o4, o4);
        bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_xor_si256(o, o2), _mm256_xor_si256(o2, o4)));
        bad = _mm256_or_si256(bad, _mm256_xor_si256(o4, o8));
        out = _mm256_add_epi32(o8, in);
        bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_xor_si256(o8, out), _mm256_xor_si256(in, out)));
    }
    const V overflow = _mm256_srai_epi32(bad, 31);
    const V ny1 = _mm256_andnot_si256(overflow, y);
    const V ny2 = _mm256_andnot_si256(overflow, q);
    EqAdvance<MASKED>(e, in, h1, ny1, ny2, valid);
    return _mm256_andnot_si256(overflow, out);
}

// The histories as lanes (section-major, left then right; lanes 6 and 7 zero): x1, x2, y1, y2.
inline void EqHistoryLanes(const EqHistory (&h)[EQ_SECTIONS][2], int32_t (&lanes)[4][8]) {
    for (auto& row : lanes)
        for (int32_t& v : row) v = 0;
    for (int sec = 0; sec < EQ_SECTIONS; ++sec) {
        for (int c = 0; c < 2; ++c) {
            lanes[0][2 * sec + c] = h[sec][c].x1;
            lanes[1][2 * sec + c] = h[sec][c].x2;
            lanes[2][2 * sec + c] = h[sec][c].y1;
            lanes[3][2 * sec + c] = h[sec][c].y2;
        }
    }
}

// Coefficient j of every section in the same lanes.
inline V EqCoefficientLanes(const int32_t (&k)[EQ_SECTIONS][4], int j) {
    return _mm256_setr_epi32(k[0][j], k[0][j], k[1][j], k[1][j], k[2][j], k[2][j], 0, 0);
}

// The three sections over the block. Section s runs EQ_SKEW*s samples behind section s-1, so
// a section's input was written several steps before it is read and the only dependency from
// step to step is each section's own history.
constexpr int EQ_SKEW = 8;

// |alphaNeg| and |beta| within 2^30 in every section, as every equaliser setting gives them:
// the condition of EqStepSpeculative's short overflow test.
inline bool EqBounded(const int32_t (&k)[EQ_SECTIONS][4]) {
    for (int sec = 0; sec < EQ_SECTIONS; ++sec) {
        for (int j = 0; j < 2; ++j) {
            const int64_t c = k[sec][j];
            if (c > (int64_t{1} << 30) || c < -(int64_t{1} << 30)) return false;
        }
    }
    return true;
}

FAST_CODE void EqLanes(EqHistory (&h)[EQ_SECTIONS][2], const int32_t (&k)[EQ_SECTIONS][4], int32_t* xl, int32_t* xr,
             DspScratch& w) {
    // Record t holds the (left, right) pairs that step t reads: the input of frame t, section
    // 2's input of frame t - EQ_SKEW and section 3's of frame t - 2*EQ_SKEW; step t writes the
    // last two into record t + EQ_SKEW, with its result for frame t - 2*EQ_SKEW in lane 3.
    constexpr int RECORDS = N + 3 * EQ_SKEW;
    static_assert(sizeof(w.eqRecords) >= sizeof(int32_t) * 8 * RECORDS);
    int32_t (*rec)[8] = w.eqRecords;
    for (int i = 0; i < N; ++i) {
        rec[i][0] = xl[i];
        rec[i][1] = xr[i];
    }
    for (int i = N; i < RECORDS; ++i) rec[i][0] = rec[i][1] = 0;
    for (int i = 0; i < EQ_SKEW; ++i)
        for (int j = 2; j < 8; ++j) rec[i][j] = 0;
    alignas(32) int32_t lanes[4][8];
    EqHistoryLanes(h, lanes);
    auto coef = [&](int j) { return EqCoefficientLanes(k, j); };
    const V alpha = coef(0);
    EqVectors e{alpha, coef(1), coef(2), coef(3), Load(lanes[0]), Load(lanes[1]), Load(lanes[2]), Load(lanes[3]),
                MulHiQ31S(Load(lanes[0]), alpha), MulHiQ31S(Load(lanes[1]), alpha)};
    const EqVectors initial = e;
    V anyBits = _mm256_setzero_si256(), signBits = _mm256_setzero_si256();
    auto step = [&](int t, auto maskedTag, auto boostedTag, auto speculativeTag) {
        constexpr bool MASKED = decltype(maskedTag)::value;
        constexpr bool BOOSTED = decltype(boostedTag)::value;
        constexpr bool SPECULATIVE = decltype(speculativeTag)::value;
        const int n0 = t, n1 = t - EQ_SKEW, n2 = t - 2 * EQ_SKEW;
        const V in = Load(rec[t]);
        V valid = _mm256_setzero_si256();
        if (MASKED) {
            valid = _mm256_setr_epi64x(n0 < N ? -1 : 0, n1 >= 0 && n1 < N ? -1 : 0, n2 >= 0 ? -1 : 0, 0);
        }
        const V out = SPECULATIVE ? EqStepSpeculative<MASKED, BOOSTED>(e, in, valid, anyBits, signBits)
                                  : EqStepExact<MASKED, BOOSTED>(e, in, valid);
        // (out0, out0, out1, out2) over the input already in record t + EQ_SKEW.
        int32_t* next = rec[t + EQ_SKEW];
        Store(next, _mm256_blend_epi32(_mm256_permute4x64_epi64(out, 0x90), Load(next), 0x03));
    };
    auto run = [&](auto boostedTag, auto speculativeTag) {
        int t = 0;
        for (; t < 2 * EQ_SKEW; ++t) step(t, std::true_type{}, boostedTag, speculativeTag);
        for (; t < N; ++t) step(t, std::false_type{}, boostedTag, speculativeTag);
        for (; t < N + 2 * EQ_SKEW; ++t) step(t, std::true_type{}, boostedTag, speculativeTag);
    };
    // The short overflow test needs the bound EqBounded checks; other values run the exact
    // steps only.
    const bool bounded = EqBounded(k);
    auto runBoth = [&](auto boostedTag) {
        if (bounded) {
            run(boostedTag, std::true_type{});
            if (_mm256_testz_si256(anyBits, anyBits) && _mm256_movemask_ps(_mm256_castsi256_ps(signBits)) == 0) return;
            // Record lane 0 (the input) is never overwritten, so the block runs again as is.
            e = initial;
        }
        run(boostedTag, std::false_type{});
    };
    if (k[0][3] == 0 && k[1][3] == 0 && k[2][3] == 0) {
        runBoth(std::false_type{});
    } else {
        runBoth(std::true_type{});
    }
    Store(lanes[0], e.x1);
    Store(lanes[1], e.x2);
    Store(lanes[2], e.y1);
    Store(lanes[3], e.y2);
    for (int sec = 0; sec < EQ_SECTIONS; ++sec) {
        for (int c = 0; c < 2; ++c) {
            h[sec][c].x1 = lanes[0][2 * sec + c];
            h[sec][c].x2 = lanes[1][2 * sec + c];
            h[sec][c].y1 = lanes[2][2 * sec + c];
            h[sec][c].y2 = lanes[3][2 * sec + c];
        }
    }
    for (int i = 0; i < N; ++i) {
        xl[i] = rec[i + 3 * EQ_SKEW][6];
        xr[i] = rec[i + 3 * EQ_SKEW][7];
    }
}

// DC removal, input peaks and input level over the block, into w.wide.
// Reads input; writes wide (the DC means first, then the levels) and merged (DC-free
// samples, dead once the levels are made). Leaves wide.
FAST_CODE void InputLevels(DspProcessor* p, DspScratch& w) {
    DspParameters& P = p->parameters;
    DspState& s = p->state;
    DspMeterValues& mv = p->meters;
    // The DC means are a recursion (kept in w.wide for the moment); everything after them
    // is elementwise.
    int32_t mean0 = s.dcMean[0], mean1 = s.dcMean[1];
    for (int i = 0; i < N; ++i) {
        mean0 += (int32_t{w.input[0][i]} * 32768 - mean0) >> 16;
        mean1 += (int32_t{w.input[1][i]} * 32768 - mean1) >> 16;
        w.wide[0][i] = mean0;
        w.wide[1][i] = mean1;
    }
    s.dcMean[0] = mean0;
    s.dcMean[1] = mean1;
    // DC-free samples (x - mean) >> 15, saturated to 16 bits by the pack.
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < N; i += 16) {
            const V x0 = _mm256_slli_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w.input[c] + i))), 15);
            const V x1 = _mm256_slli_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w.input[c] + i + 8))), 15);
            const V d0 = _mm256_srai_epi32(_mm256_sub_epi32(x0, Load(w.wide[c] + i)), 15);
            const V d1 = _mm256_srai_epi32(_mm256_sub_epi32(x1, Load(w.wide[c] + i + 8)), 15);
            Store(w.merged[c] + i, _mm256_permute4x64_epi64(_mm256_packs_epi32(d0, d1), 0xD8));
        }
    }
    for (int c = 0; c < 2; ++c) {
        const int16_t* d = w.merged[c];
        const V gain = Set1(DspParamLoad(c == 0 ? P.inputLevelLeft : P.inputLevelRight));
        V peak = _mm256_setzero_si256();
        for (int i = 0; i < N; i += 16) {
            const V v = Load(d + i);
            // Saturating negation: -32768 counts as 32767.
            peak = _mm256_max_epi16(peak, _mm256_max_epi16(v, _mm256_subs_epi16(_mm256_setzero_si256(), v)));
            Store(w.wide[c] + i, ShlSatV<3>(MulHiQ31S(Widen16Lo(d + i), gain)));
            Store(w.wide[c] + i + 8, ShlSatV<3>(MulHiQ31S(Widen16Lo(d + i + 8), gain)));
        }
        alignas(32) int16_t lanes[16];
        Store(lanes, peak);
        for (int k = 0; k < 16; ++k) {
            int32_t& m = mv.inputLanePeaks[2 * c + (k & 1)];
            m = fx::Max32(m, lanes[k]);
        }
    }

}

// Every boost 0 and the coefficients bounded as EqStepSpeculative needs: as long as nothing
// overflows, each section passes its input on, so all three see the block's input at the
// same frame and only their band-pass histories need running. DC removal, input peaks and
// input level run two groups of eight frames ahead of that recursion, in the same loop: the
// DC means and the band-pass histories are independent recursions, and side by side the
// core works on both at once. Leaves the input levels in w.wide either way; false (with `h`
// as it was) when the equaliser overflowed and the block needs the exact path.
// Reads input; writes wide and eqRecords (the levels as (left, right) pairs). Leaves wide.
// The band-pass recursion of the pass-through case on its six lanes (section-major, left
// then right). The short overflow test, (s << 2) >> 2 == s, holds for every sum exactly when
// their range lies within -2^29 .. 2^29 - 1.
#if defined(__AVX512F__)
// One lane per 64-bit lane, and the band-pass history kept as the sum before its doubling
// twice: y = 4 * s exactly while the sums stay in range (and a block where they do not goes
// the exact way). hi(g * y) is then floor(g * s / 2^30), the product shifted once, and a step
// of the recursion is a multiply, a shift and an add.
struct EqPassChain {
    using W = __m512i;
    W a, b, gm, ax1, ax2, s1, s2, sumMax, sumMin;
    static W Wide(V v) { return _mm512_cvtepi32_epi64(v); }
    // `lanes` as EqHistoryLanes gives them; y1 and y2 multiples of four, as the chain
    // leaves them.
    void Init(const int32_t (&lanes)[4][8], const int32_t (&k)[EQ_SECTIONS][4]) {
        a = Wide(EqCoefficientLanes(k, 0));
        b = Wide(EqCoefficientLanes(k, 1));
        gm = Wide(EqCoefficientLanes(k, 2));
        ax1 = _mm512_srli_epi64(_mm512_mul_epi32(Wide(Load(lanes[0])), a), 32);
        ax2 = _mm512_srli_epi64(_mm512_mul_epi32(Wide(Load(lanes[1])), a), 32);
        s1 = Wide(_mm256_srai_epi32(Load(lanes[2]), 2));
        s2 = Wide(_mm256_srai_epi32(Load(lanes[3]), 2));
        sumMax = sumMin = _mm512_setzero_si512();
    }
    // One frame from its (left, right) input pair. Only the low half of each 64-bit lane
    // counts; the multiplies read nothing else.
    void Step(const int32_t* pair) {
        int64_t v;
        std::memcpy(&v, pair, sizeof(v));
        const W in = _mm512_cvtepu32_epi64(_mm256_set1_epi64x(v));
        const W h1 = _mm512_srli_epi64(_mm512_mul_epi32(in, a), 32);
        W c = _mm512_sub_epi32(_mm512_sub_epi32(ax2, h1), _mm512_srli_epi64(_mm512_mul_epi32(b, s2), 30));
        PinF(c);  // the sum of the terms off the recursion first
        const W sum = _mm512_add_epi32(c, _mm512_srli_epi64(_mm512_mul_epi32(gm, s1), 30));
        constexpr __mmask16 LOW_HALVES = 0x0555;  // the six lanes' low halves
        sumMax = _mm512_mask_max_epi32(sumMax, LOW_HALVES, sumMax, sum);
        sumMin = _mm512_mask_min_epi32(sumMin, LOW_HALVES, sumMin, sum);
        ax2 = ax1;
        ax1 = h1;
        s2 = s1;
        s1 = sum;
    }
    bool InRange() const {
        return (_mm512_cmpgt_epi32_mask(sumMax, _mm512_set1_epi32((1 << 29) - 1)) |
                _mm512_cmplt_epi32_mask(sumMin, _mm512_set1_epi32(-(1 << 29)))) == 0;
    }
    void Histories(int32_t* y1, int32_t* y2) const {
        Store(y1, _mm512_cvtepi64_epi32(_mm512_slli_epi64(s1, 2)));
        Store(y2, _mm512_cvtepi64_epi32(_mm512_slli_epi64(s2, 2)));
    }
};
#else
struct EqPassChain {
    V a, b, gm, ax1, ax2, y1, y2, sumMax, sumMin;
    void Init(const int32_t (&lanes)[4][8], const int32_t (&k)[EQ_SECTIONS][4]) {
        a = EqCoefficientLanes(k, 0);
        b = EqCoefficientLanes(k, 1);
        gm = EqCoefficientLanes(k, 2);
        ax1 = MulHiQ31S(Load(lanes[0]), a);
        ax2 = MulHiQ31S(Load(lanes[1]), a);
        y1 = Load(lanes[2]);
        y2 = Load(lanes[3]);
        sumMax = sumMin = _mm256_setzero_si256();
    }
    void Step(const int32_t* pair) {
        int64_t v;
        std::memcpy(&v, pair, sizeof(v));
        const V in = _mm256_set1_epi64x(v);
        const V h1 = MulHiQ31S(in, a);  // alphaNeg is the same in the two lanes of a 64-bit pair
        V c = _mm256_sub_epi32(_mm256_sub_epi32(ax2, h1), MulHiQ31V(b, y2));
        Pin(c);  // the sum of the terms off the recursion first
        const V acc3 = _mm256_add_epi32(c, MulHiQ31V(gm, y1));
        const V y = _mm256_slli_epi32(acc3, 2);
        sumMax = _mm256_max_epi32(sumMax, acc3);
        sumMin = _mm256_min_epi32(sumMin, acc3);
        ax2 = ax1;
        ax1 = h1;
        y2 = y1;
        y1 = y;
    }
    bool InRange() const {
        const V outside = _mm256_or_si256(_mm256_cmpgt_epi32(sumMax, Set1((1 << 29) - 1)),
                                          _mm256_cmpgt_epi32(Set1(-(1 << 29)), sumMin));
        return _mm256_testz_si256(outside, outside);
    }
    void Histories(int32_t* y1Out, int32_t* y2Out) const {
        Store(y1Out, y1);
        Store(y2Out, y2);
    }
};
#endif

// Whether every band-pass history is a multiple of four, as the sections always leave them
// (EqPassChain's starting point).
inline bool EqHistoriesQuartered(const EqHistory (&h)[EQ_SECTIONS][2]) {
    for (const auto& section : h)
        for (const EqHistory& c : section)
            if (((c.y1 | c.y2) & 3) != 0) return false;
    return true;
}

FAST_CODE bool InputAndEqPassThrough(DspProcessor* p, DspScratch& w, const int32_t (&k)[EQ_SECTIONS][4],
                           EqHistory (&h)[EQ_SECTIONS][2]) {
    DspParameters& P = p->parameters;
    DspState& s = p->state;
    constexpr int GROUPS = N / 8;
    const V gain[2] = {Set1(DspParamLoad(P.inputLevelLeft)), Set1(DspParamLoad(P.inputLevelRight))};
    int32_t mean0 = s.dcMean[0], mean1 = s.dcMean[1];
    __m128i peak[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    int32_t (*pairs)[2] = reinterpret_cast<int32_t (*)[2]>(&w.eqRecords[0][0]);  // (left, right) per frame
    static_assert(sizeof(w.eqRecords) >= sizeof(int32_t) * 2 * N);

    auto dcFrame = [&](int f) {
        // The means, kept in w.wide until the group's levels replace them.
        mean0 += (int32_t{w.input[0][f]} * 32768 - mean0) >> 16;
        mean1 += (int32_t{w.input[1][f]} * 32768 - mean1) >> 16;
        w.wide[0][f] = mean0;
        w.wide[1][f] = mean1;
    };
    auto levelGroup = [&](int g) {
        const int f = 8 * g;
        V level[2];
        for (int c = 0; c < 2; ++c) {
            const V x = _mm256_slli_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w.input[c] + f))), 15);
            const V d = _mm256_srai_epi32(_mm256_sub_epi32(x, Load(w.wide[c] + f)), 15);
            // DC-free samples saturated to 16 bits by the pack; -32768 counts as 32767.
            const __m128i d16 = _mm_packs_epi32(_mm256_castsi256_si128(d), _mm256_extracti128_si256(d, 1));
            peak[c] = _mm_max_epi16(peak[c], _mm_max_epi16(d16, _mm_subs_epi16(_mm_setzero_si128(), d16)));
            level[c] = ShlSatV<3>(MulHiQ31S(_mm256_slli_epi32(_mm256_cvtepi16_epi32(d16), 16), gain[c]));
            Store(w.wide[c] + f, level[c]);
        }
        const V lo = _mm256_unpacklo_epi32(level[0], level[1]), hi = _mm256_unpackhi_epi32(level[0], level[1]);
        Store(pairs[f], _mm256_permute2x128_si256(lo, hi, 0x20));
        Store(pairs[f + 4], _mm256_permute2x128_si256(lo, hi, 0x31));
    };

    alignas(32) int32_t lanes[4][8];
    EqHistoryLanes(h, lanes);
    EqPassChain chain;
    chain.Init(lanes, k);
    auto eqStep = [&](int t) { chain.Step(pairs[t]); };

    // Frame by frame the DC means of group g beside the equaliser steps of group g - 3, then
    // the levels of group g - 1: a group later, as a vector load of means stored one at a
    // time just before cannot take them from the stores and waits until they are written;
    // and the equaliser two groups behind the levels it reads.
    for (int f = 0; f < 24; ++f) dcFrame(f);
    levelGroup(0);
    levelGroup(1);
    for (int g = 3; g < GROUPS; ++g) {
        for (int j = 0; j < 8; ++j) {
            dcFrame(8 * g + j);
            eqStep(8 * (g - 3) + j);
        }
        levelGroup(g - 1);
    }
    levelGroup(GROUPS - 1);
    for (int t = N - 24; t < N; ++t) eqStep(t);

    s.dcMean[0] = mean0;
    s.dcMean[1] = mean1;
    for (int c = 0; c < 2; ++c) {
        alignas(16) int16_t l[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(l), peak[c]);
        for (int j = 0; j < 8; ++j) {
            int32_t& m = p->meters.inputLanePeaks[2 * c + (j & 1)];
            m = fx::Max32(m, l[j]);
        }
    }
    if (!chain.InRange()) return false;
    chain.Histories(lanes[2], lanes[3]);
    const int32_t* xl = w.wide[0];
    const int32_t* xr = w.wide[1];
    for (int sec = 0; sec < EQ_SECTIONS; ++sec) {
        h[sec][0].x1 = xl[N - 1];
        h[sec][0].x2 = xl[N - 2];
        h[sec][1].x1 = xr[N - 1];
        h[sec][1].x2 = xr[N - 2];
        for (int c = 0; c < 2; ++c) {
            h[sec][c].y1 = lanes[2][2 * sec + c];
            h[sec][c].y2 = lanes[3][2 * sec + c];
        }
    }
    return true;
}

// DC removal, input peaks, input level, equaliser, post-equaliser peaks, narrowing.
// Reads input; writes wide, merged and eqRecords on the way (see the helpers) and the block
// part of linear[LIN_EQ]. Leaves linear[LIN_EQ].
STAGE_CODE void InputStage(DspProcessor* p, DspScratch& w) {
    DspParameters& P = p->parameters;
    DspState& s = p->state;
    DspMeterValues& mv = p->meters;
    const bool eqOn = !DspParamLoad(P.eqBypass);
    int32_t k[EQ_SECTIONS][4] = {};
    bool bounded = true;
    if (eqOn) {
        for (int sec = 0; sec < EQ_SECTIONS; ++sec) {
            const EqSectionCoefficients& e = P.eqSections[sec];
            k[sec][0] = DspParamLoad(e.alphaNeg);
            k[sec][1] = DspParamLoad(e.beta);
            k[sec][2] = DspParamLoad(e.gamma);
            k[sec][3] = DspParamLoad(e.boost);
        }
        bounded = EqBounded(k);
    }
    const bool unboosted = k[0][3] == 0 && k[1][3] == 0 && k[2][3] == 0;
    EqHistory h[EQ_SECTIONS][2];
    std::memcpy(h, s.eq, sizeof(h));
    if (eqOn && bounded && unboosted && EqHistoriesQuartered(h)) {
        if (!InputAndEqPassThrough(p, w, k, h)) EqLanes(h, k, w.wide[0], w.wide[1], w);
        std::memcpy(s.eq, h, sizeof(h));
    } else {
        InputLevels(p, w);
        if (eqOn) {
            EqLanes(h, k, w.wide[0], w.wide[1], w);
            std::memcpy(s.eq, h, sizeof(h));
        }
    }

    for (int c = 0; c < 2; ++c) {
        V peak = _mm256_setzero_si256();
        int16_t* out = w.linear[LIN_EQ][c] + H;
        for (int i = 0; i < N; i += 16) {
            const V a = Load(w.wide[c] + i), b = Load(w.wide[c] + i + 8);
            peak = _mm256_max_epi32(peak, _mm256_max_epi32(_mm256_abs_epi32(a), _mm256_abs_epi32(b)));
            // >> 16 is always within the 16-bit range; the pack keeps the frame order.
            const V n = _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
            Store(out + i, _mm256_permute4x64_epi64(n, 0xD8));
        }
        int32_t& m = c == 0 ? mv.eqPeakLeft : mv.eqPeakRight;
        m = fx::Max32(m, HorizontalMax(peak));
    }
}

// One step of the split: low = the low-pass of `in` (taps spacing D), rest = from[i - delay]
// less low, saturated.
template <int D>
FAST_CODE void SplitLowPass(const int16_t* in, int16_t* low, const int16_t* from, int delay, int16_t* rest, int32_t* z) {
    // Spacing 1 reads the samples themselves (FirDirectStep), 2 * pairs - 1 into the history.
    static_assert(2 * TapPairs<SPLIT_TAPS>::PAIRS <= H);
    if constexpr (D != 1) BuildPairs<D>(in, z, ReachOf(TapPairs<SPLIT_TAPS>::PAIRS, D));
    for (int i = 0; i < N; i += FIR_STEP) {
        F l[2];
        if constexpr (D == 1) FirDirectStep(in, i, SPLIT_SWAPPED_PAIRS, l);
        else FirStep(z, i, SPLIT_PAIRS, D, l);
        for (int h = 0; h < 2; ++h) {
            const int f = i + FIR_HALF * h;
            StoreF(low + f, l[h]);
            StoreF(rest + f, SubsF(LoadF(from + f - delay), l[h]));
        }
    }
}

// Reads linear[LIN_EQ] with its history; writes the block part of linear LP1, LP2, HF and
// MID1 (for the rings, and as each next filter's input) and split[0..4] (HF peak, HF, Mid1,
// Mid2, Bass; 16-bit, planar). Leaves split and the four linear rows.
STAGE_CODE void SplitStage(DspScratch& w) {
    // The interpolator works on the samples themselves and reaches one tap past its length.
    static_assert(HF_ALIGN_DELAY + PEAK_TAPS + 1 <= H);
    alignas(32) int32_t pairBuffer[PAIRED];
    int32_t* z = pairBuffer + PAIR_REACH;
    for (int c = 0; c < 2; ++c) {
        const int16_t* x = w.linear[LIN_EQ][c] + H;
        int16_t* lp1 = w.linear[LIN_LP1][c] + H;
        int16_t* lp2 = w.linear[LIN_LP2][c] + H;
        int16_t* hf = w.linear[LIN_HF][c] + H;
        int16_t* mid1 = w.linear[LIN_MID1][c] + H;
        int16_t* outPeak = w.split[0][c];
        int16_t* outHf = w.split[1][c];
        int16_t* outMid1 = w.split[2][c];
        int16_t* outMid2 = w.split[3][c];
        int16_t* outBass = w.split[4][c];
        SplitLowPass<1>(x, lp1, x, HF_SPLIT_DELAY, hf, z);
        SplitLowPass<4>(lp1, lp2, lp1, MID1_SPLIT_DELAY, mid1, z);
        SplitLowPass<16>(lp2, outBass, lp2, MID2_SPLIT_DELAY, outMid2, z);
        Copy16(outMid1, mid1 - MID1_ALIGN_DELAY, N);
        for (int i = 0; i < N; i += PEAK_STEP) {
            F band, peak;
            PeakStep(hf - HF_ALIGN_DELAY, i, &band, &peak);
            StoreF(outHf + i, band);
            StoreF(outPeak + i, peak);
        }
    }
}

// Wideband AGC over the block.
// Reads split; writes value[0..4] (the split values at the AGC's input level, 32-bit),
// work[0] (detector level), work[1] (envelope), work[2] (gain) and work[3] (the gain's odd
// lanes moved down). Leaves value, work[2] and work[3] for the drive.
STAGE_CODE void AgcStage(DspProcessor* p, DspScratch& w) {
    DspParameters& P = p->parameters;
    DspState& s = p->state;
    const int32_t inputLevelValue = DspParamLoad(P.agcInputLevel);
    const V inputLevel = Set1(inputLevelValue);
    int32_t* level = w.work[0];
    // Input level, the band values and the detector level of eight frames from i.
    auto levels = [&](auto fullTag, int i) {
        V sum[2];
        for (int c = 0; c < 2; ++c) {
            V a[SPLIT_VALUES];
            for (int k = 0; k < SPLIT_VALUES; ++k) {
                const V x = Widen16Lo(w.split[k][c] + i);  // s * 2^16
                if (decltype(fullTag)::value) {
                    // hi(s * 2^16 * (2^31 - 1)) * 2 is s * 2^16, less 2 when s > 0.
                    const V positive = _mm256_cmpgt_epi32(x, _mm256_setzero_si256());
                    a[k] = _mm256_add_epi32(x, _mm256_add_epi32(positive, positive));
                } else {
                    a[k] = MulWrapQ31S(x, inputLevel);
                }
                Store(w.value[k][c] + i, a[k]);
            }
            sum[c] = _mm256_add_epi32(_mm256_add_epi32(a[0], a[2]), _mm256_add_epi32(a[3], a[4]));
        }
        Store(level + i, _mm256_max_epi32(_mm256_abs_epi32(sum[0]), _mm256_abs_epi32(sum[1])));
    };
#if VORA_DSP_WIDE
    // The same for sixteen frames.
    const W inputLevelWide = _mm512_set1_epi32(inputLevelValue);
    auto levelsWide = [&](auto fullTag, int i) {
        const W zeroW = _mm512_setzero_si512();
        W sum[2];
        for (int c = 0; c < 2; ++c) {
            W a[SPLIT_VALUES];
            for (int k = 0; k < SPLIT_VALUES; ++k) {
                const W x = _mm512_slli_epi32(_mm512_cvtepi16_epi32(Load(w.split[k][c] + i)), 16);
                if (decltype(fullTag)::value) {
                    a[k] = _mm512_mask_sub_epi32(x, _mm512_cmpgt_epi32_mask(x, zeroW), x, _mm512_set1_epi32(2));
                } else {
                    a[k] = MulWrapQ31SW(x, inputLevelWide);
                }
                _mm512_storeu_si512(w.value[k][c] + i, a[k]);
            }
            sum[c] = _mm512_add_epi32(_mm512_add_epi32(a[0], a[2]), _mm512_add_epi32(a[3], a[4]));
        }
        _mm512_storeu_si512(level + i, _mm512_max_epi32(_mm512_abs_epi32(sum[0]), _mm512_abs_epi32(sum[1])));
    };
#endif

    const int32_t gateAttack = DspParamLoad(P.gateAttackShift), gateDecay = DspParamLoad(P.gateDecayShift);
    const int32_t threshold = DspParamLoad(P.gateThreshold);
    const int32_t attack = DspParamLoad(P.agcAttackShift), decay = DspParamLoad(P.agcDecayShift);
    const int32_t resting = DspParamLoad(P.agcRestingLevel), drift = DspParamLoad(P.gatedDriftShift);
    int32_t* envelope = w.work[1];
    // The two envelopes in general registers: both follow the level the same way, except
    // that while the gate is closed the AGC envelope falls toward the resting level instead.
    // Each is a chain of dependent steps frame by frame, and scalar operations take one cycle
    // where vector ones take two. lev - env for lev >= env is taken unsigned, where the
    // reference takes it in 64 bits.
    const int riseAgc = attack & 31, fallAgc = decay & 31, riseGate = gateAttack & 31, fallGate = gateDecay & 31;
    const int driftShift = drift & 31;
    auto follow = [](int32_t env, int32_t lev, int rise, int fall) {
        const uint32_t up = static_cast<uint32_t>(env) + ((static_cast<uint32_t>(lev) - static_cast<uint32_t>(env)) >> rise);
        const int32_t down = env - (env >> fall);
        return lev >= env ? static_cast<int32_t>(up) : down;
    };
    int32_t agc = s.agcEnvelope, gate = s.gateEnvelope;
    bool closed = s.gateFlag != 0;
    auto envelopes = [&](int from) {
        for (int i = from; i < from + 8; ++i) {
            const int32_t lev = level[i];
            gate = follow(gate, lev, riseGate, fallGate);
            closed = threshold > gate;
            // The gate is closed for long stretches or not at all: the branch is a good guess.
            if (closed && lev < agc) {
                agc = static_cast<int32_t>(agc + ((int64_t{resting} - agc) >> driftShift));
            } else {
                agc = follow(agc, lev, riseAgc, fallAgc);
            }
            envelope[i] = fx::Max32(agc, AGC_TARGET);
        }
    };
    // The envelopes are one dependent chain; the levels of the next eight frames, written
    // beside them, fill the core's idle units. The level's largest setting (the usual one)
    // goes without the multiplies.
    auto run = [&](auto fullTag) {
#if VORA_DSP_WIDE
        (void)levels;
        levelsWide(fullTag, 0);
        for (int i = 0; i < N; i += 16) {
            PrefetchLines(w, 6);
            if (i + 16 < N) levelsWide(fullTag, i + 16);
            envelopes(i);
            envelopes(i + 8);
        }
#else
        levels(fullTag, 0);
        for (int i = 0; i < N; i += 8) {
            PrefetchLines(w, 3);
            if (i + 8 < N) levels(fullTag, i + 8);
            envelopes(i);
        }
#endif
    };
    if (inputLevelValue == 0x7FFFFFFF) run(std::true_type{});
    else run(std::false_type{});
    s.agcEnvelope = agc;
    s.gateEnvelope = gate;
    s.gateFlag = closed ? 1 : 0;

    int32_t* gain = w.work[2];
    const V minGain = QuotientRow<false>(envelope, gain, N, AGC_TARGET / 2).minQuotient;
    // The odd lanes moved down, for the drive.
    for (int i = 0; i < N; i += 8) Store(w.work[3] + i, _mm256_srli_epi64(Load(gain + i), 32));
    p->meters.agcMinGain = fx::Min32(p->meters.agcMinGain, HorizontalMin(minGain));

}

// Constants of the drive stage, loaded once per block.
struct DriveGains {
    V drive, bandDrive[BANDS], makeUp[BANDS], limiterDrive;
};

// Eight frames of all eight lanes: band values after make-up and limiter drive and their
// cycle starts (planar), the HF peak path's value for the limiter's mix, and the detector
// levels with the cycle start in their sign bit, turned frame-major for the compressor. The
// gain stages are a long chain of dependent products; written stage by stage over the eight
// lanes (ten chains with the peak path), the core can overlap them.
template <bool AGC_BYPASS, bool SHARED>
inline void DriveGroup(int i0, const DriveGains& k, V (&previous)[8], DspScratch& w) {
    const V zero = _mm256_setzero_si256();
    const V magnitude = Set1(0x7FFFFFFF), signBit = Set1(INT32_MIN);
    V agc = zero, agcOdd = zero;
    if (!AGC_BYPASS) {
        agc = Load(w.work[2] + i0);
        agcOdd = Load(w.work[3] + i0);  // agc >> 32 in 64-bit lanes
    }
    auto driven = [&](int value, int c) {
        if (AGC_BYPASS) return Widen16Lo(w.split[value][c] + i0);
        return ShlSatV<4>(MulHiQ31Pre(Load(w.value[value][c] + i0), agc, agcOdd));
    };
    V x[8], pk[2], post[8], level[8];
    for (int l = 0; l < 8; ++l) x[l] = driven((l >> 1) + 1, l & 1);
    for (int c = 0; c < 2; ++c) pk[c] = driven(0, c);
    for (int l = 0; l < 8; ++l) x[l] = MulWrapQ31S(x[l], k.drive);
    for (int c = 0; c < 2; ++c) pk[c] = MulWrapQ31S(pk[c], k.drive);
    for (int l = 0; l < 8; ++l) x[l] = MulWrapQ31S(x[l], k.bandDrive[l >> 1]);
    for (int c = 0; c < 2; ++c) pk[c] = MulWrapQ31S(pk[c], k.bandDrive[0]);
    for (int l = 0; l < 8; ++l) post[l] = MulWrapQ31S(x[l], k.makeUp[l >> 1]);
    for (int c = 0; c < 2; ++c) Store(w.value[0][c] + i0, MulWrapQ31S(MulWrapQ31S(pk[c], k.makeUp[0]), k.limiterDrive));
    for (int l = 0; l < 8; ++l) post[l] = MulWrapQ31S(post[l], k.limiterDrive);
    for (int l = 0; l < 8; ++l) {
        Store(w.post[l] + i0, post[l]);
        // post[i-1] for each frame.
        const V prev = _mm256_alignr_epi8(post[l], _mm256_permute2x128_si256(previous[l], post[l], 0x21), 12);
        const V prevNeg = _mm256_cmpgt_epi32(zero, prev);
        const V crossB = _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, post[l]), prevNeg);
        // With the sign kept through make-up and limiter drive the two starts agree.
        const V crossA = SHARED ? crossB : _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, x[l]), prevNeg);
        if (!SHARED) Store(w.cross[l] + i0, crossB);  // else the compressor writes them frame-major
        // |-2^31| (which never becomes a peak) goes in as 0, which has the same effect on
        // the running peak.
        level[l] = _mm256_or_si256(_mm256_and_si256(_mm256_abs_epi32(l < 2 ? pk[l] : x[l]), magnitude),
                                   _mm256_and_si256(crossA, signBit));
        previous[l] = post[l];
    }
    Transpose8(level);
    for (int f = 0; f < 8; ++f) Store(w.laneLevel[i0 + f], level[f]);
}

#if VORA_DSP_WIDE
// DriveGroup on sixteen frames: the same values, the detector levels turned into eight
// frame-major pairs of frames.
template <bool AGC_BYPASS, bool SHARED>
inline void DriveGroupWide(int i0, const DriveGains& k, W (&previous)[8], DspScratch& w) {
    const W zero = _mm512_setzero_si512();
    const W magnitude = _mm512_set1_epi32(0x7FFFFFFF), signBit = _mm512_set1_epi32(INT32_MIN);
    auto wide = [](V c) { return _mm512_broadcast_i32x8(c); };
    W agc = zero, agcOdd = zero;
    if (!AGC_BYPASS) {
        agc = _mm512_loadu_si512(w.work[2] + i0);
        agcOdd = _mm512_loadu_si512(w.work[3] + i0);
    }
    auto driven = [&](int value, int c) {
        if (AGC_BYPASS) return _mm512_slli_epi32(_mm512_cvtepi16_epi32(Load(w.split[value][c] + i0)), 16);
        const W a = _mm512_loadu_si512(w.value[value][c] + i0);
        const W even = _mm512_mul_epi32(a, agc);
        const W odd = _mm512_mul_epi32(_mm512_srli_epi64(a, 32), agcOdd);
        const W h = _mm512_mask_shuffle_epi32(odd, 0x5555, even, _MM_PERM_CDAB);
        // Left shift by 4, saturating.
        const __mmask16 over = _mm512_cmpgt_epi32_mask(h, _mm512_set1_epi32((1 << 27) - 1));
        const __mmask16 under = _mm512_cmplt_epi32_mask(h, _mm512_set1_epi32(-(1 << 27)));
        return _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(_mm512_slli_epi32(h, 4), over, magnitude), under, signBit);
    };
    W x[8], pk[2], post[8], level[8];
    for (int l = 0; l < 8; ++l) x[l] = driven((l >> 1) + 1, l & 1);
    for (int c = 0; c < 2; ++c) pk[c] = driven(0, c);
    const W drive = wide(k.drive);
    for (int l = 0; l < 8; ++l) x[l] = MulWrapQ31SW(x[l], drive);
    for (int c = 0; c < 2; ++c) pk[c] = MulWrapQ31SW(pk[c], drive);
    for (int l = 0; l < 8; ++l) x[l] = MulWrapQ31SW(x[l], wide(k.bandDrive[l >> 1]));
    for (int c = 0; c < 2; ++c) pk[c] = MulWrapQ31SW(pk[c], wide(k.bandDrive[0]));
    const W limiterDrive = wide(k.limiterDrive);
    for (int l = 0; l < 8; ++l) post[l] = MulWrapQ31SW(x[l], wide(k.makeUp[l >> 1]));
    for (int c = 0; c < 2; ++c)
        _mm512_storeu_si512(w.value[0][c] + i0, MulWrapQ31SW(MulWrapQ31SW(pk[c], wide(k.makeUp[0])), limiterDrive));
    for (int l = 0; l < 8; ++l) post[l] = MulWrapQ31SW(post[l], limiterDrive);
    for (int l = 0; l < 8; ++l) {
        _mm512_storeu_si512(w.post[l] + i0, post[l]);
        const W prev = _mm512_alignr_epi32(post[l], previous[l], 15);  // post[i-1] for each frame
        const __mmask16 prevNeg = _mm512_cmplt_epi32_mask(prev, zero);
        const __mmask16 crossB = _kandn_mask16(_mm512_cmplt_epi32_mask(post[l], zero), prevNeg);
        const __mmask16 crossA = SHARED ? crossB : _kandn_mask16(_mm512_cmplt_epi32_mask(x[l], zero), prevNeg);
        if (!SHARED) _mm512_storeu_si512(w.cross[l] + i0, _mm512_movm_epi32(crossB));
        const W lev = _mm512_and_si512(_mm512_abs_epi32(l < 2 ? pk[l] : x[l]), magnitude);
        level[l] = _mm512_mask_or_epi32(lev, crossA, lev, signBit);
        previous[l] = post[l];
    }
    // Lanes 0-3 and 4-7 of frame 4q + j in quarter q of u[j] and u[j + 4]; then frames
    // 2m and 2m + 1 together.
    W u[8];
    for (int h = 0; h < 2; ++h) {
        const W* r = level + 4 * h;
        const W t0 = _mm512_unpacklo_epi32(r[0], r[1]), t1 = _mm512_unpackhi_epi32(r[0], r[1]);
        const W t2 = _mm512_unpacklo_epi32(r[2], r[3]), t3 = _mm512_unpackhi_epi32(r[2], r[3]);
        u[4 * h + 0] = _mm512_unpacklo_epi64(t0, t2);
        u[4 * h + 1] = _mm512_unpackhi_epi64(t0, t2);
        u[4 * h + 2] = _mm512_unpacklo_epi64(t1, t3);
        u[4 * h + 3] = _mm512_unpackhi_epi64(t1, t3);
    }
    for (int j = 0; j < 4; j += 2) {
        // Quarters 0, 1 (and 2, 3) of u[j] and u[j + 4], and of u[j + 1] and u[j + 5].
        const W aLo = _mm512_shuffle_i32x4(u[j], u[j + 4], 0x44), aHi = _mm512_shuffle_i32x4(u[j], u[j + 4], 0xEE);
        const W bLo = _mm512_shuffle_i32x4(u[j + 1], u[j + 5], 0x44), bHi = _mm512_shuffle_i32x4(u[j + 1], u[j + 5], 0xEE);
        // Frames j, j + 1 from quarter 0; j + 4, j + 5 from quarter 1; and so on.
        _mm512_storeu_si512(w.laneLevel[i0 + j], _mm512_shuffle_i32x4(aLo, bLo, 0x88));
        _mm512_storeu_si512(w.laneLevel[i0 + j + 4], _mm512_shuffle_i32x4(aLo, bLo, 0xDD));
        _mm512_storeu_si512(w.laneLevel[i0 + j + 8], _mm512_shuffle_i32x4(aHi, bHi, 0x88));
        _mm512_storeu_si512(w.laneLevel[i0 + j + 12], _mm512_shuffle_i32x4(aHi, bHi, 0xDD));
    }
}
#endif

template <bool AGC_BYPASS, bool SHARED>
FAST_CODE void DriveGroups(const DriveGains& k, const DspState& s, DspScratch& w) {
#if VORA_DSP_WIDE
    W previous[8];
    for (int l = 0; l < 8; ++l) previous[l] = _mm512_set1_epi32(s.band[l >> 1][l & 1].previousSample);
    for (int i0 = 0; i0 < N; i0 += 16) DriveGroupWide<AGC_BYPASS, SHARED>(i0, k, previous, w);
#else
    V previous[8];
    for (int l = 0; l < 8; ++l) previous[l] = Set1(s.band[l >> 1][l & 1].previousSample);
    for (int i0 = 0; i0 < N; i0 += 8) DriveGroup<AGC_BYPASS, SHARED>(i0, k, previous, w);
#endif
}

// AGC gain (or its bypass), drives, detector inputs, make-up and limiter drive, cycle starts:
// all elementwise, eight frames of every lane at a time.
// Reads value[0..4], work[2..3] (or split when the AGC is bypassed); writes post[8] (band
// values after make-up and limiter drive), value[0] (the peak path, likewise; over the AGC's
// row), laneLevel (coded detector levels, frame-major), cross (planar cycle starts, only when
// !crossShared) and crossShared. Leaves all of them.
STAGE_CODE void DriveStage(DspProcessor* p, DspScratch& w) {
    DspParameters& P = p->parameters;
    DriveGains k;
    k.drive = Set1(DspParamLoad(P.compressorDrive));
    for (int b = 0; b < BANDS; ++b) k.bandDrive[b] = Set1(DspParamLoad(P.bandDrive[b]));
    k.limiterDrive = Set1(DspParamLoad(P.limiterDrive));
    for (int b = 0; b < BANDS; ++b) k.makeUp[b] = Set1(DspParamLoad(P.bandGain[b]));
    w.crossShared = DspParamLoad(P.limiterDrive) > 0;
    for (int b = 0; b < BANDS; ++b) w.crossShared = w.crossShared && DspParamLoad(P.bandGain[b]) > 0;
    const bool agcBypass = DspParamLoad(P.agcBypass) != 0;
    if (agcBypass && w.crossShared) DriveGroups<true, true>(k, p->state, w);
    else if (agcBypass) DriveGroups<true, false>(k, p->state, w);
    else if (w.crossShared) DriveGroups<false, true>(k, p->state, w);
    else DriveGroups<false, false>(k, p->state, w);
}

// Band compressors and the final limiter in one loop. Each is one chain of dependent steps,
// frame by frame (the envelopes), and a frame of the limiter needs only the band gains of
// that frame: run side by side, the limiter 32 frames behind the compressor, the core works
// on both chains at once, and the quotients and mix estimates between them fill its idle
// units (one after the other, each chain left most of the core idle). Per group of eight
// frames from i0: the compressor's detectors and envelopes of frames i0.., the band gains
// of i0 - 16, the mix estimates of i0 - 24, the limiter's detector and envelopes of
// i0 - 32 and its factors of i0 - 48. The AVX-512 build makes the mix estimates of sixteen
// frames every other group, from i0 - 32 (gains a group old: waiting on the quotients just
// made held up the whole loop), and the limiter and its factors follow 8 frames later.
// Reads laneLevel, value[0] and post of bands 1-3; writes laneLevel (over it: the band
// levels), laneCross (the cycle starts, frame-major, when crossShared; eqRecords is dead by
// now), laneGain (over the AGC's values but the peak path's, dead by now), limiterRecords,
// workPairs[1] (limiter levels) and workPairs[0] (limiter factors; the AGC's work rows are
// dead by now). Leaves laneGain, laneCross and workPairs[0].
// limiterRecords shares laneLevel's memory at half its row size: the records of the frames
// before i - 16 (all a group writes) lie below byte 16 * (i - 16), under level row
// (i - 16) / 2, while the quotients of group i - 16 read rows i - 16 on and the envelopes
// write rows i on.
STAGE_CODE void CompressorLimiterStage(DspProcessor* p, DspScratch& w) {
    DspParameters& P = p->parameters;
    DspState& s = p->state;

    // Compressor: eight lanes at once.
    alignas(32) int32_t pa[8], pd[8], sa[8], sd[8], run[8], lat[8], pri[8], sec[8];
    for (int c = 0; c < 2; ++c) {
        for (int b = 0; b < BANDS; ++b) {
            const int lane = LaneOf(b, c);
            const BandTiming& t = P.bandTiming[b];
            pa[lane] = DspParamLoad(t.primaryAttackShift) & 31;
            pd[lane] = DspParamLoad(t.primaryDecayShift) & 31;
            sa[lane] = DspParamLoad(t.secondaryAttackShift) & 31;
            sd[lane] = DspParamLoad(t.secondaryDecayShift) & 31;
            const BandChannelState& bc = s.band[b][c];
            run[lane] = bc.runningPeak;
            lat[lane] = bc.latchedPeak;
            pri[lane] = bc.primaryEnvelope;
            sec[lane] = bc.secondaryEnvelope;
        }
    }
    const V vpa = Load(pa), vpd = Load(pd), vsa = Load(sa), vsd = Load(sd);
    V vrun = Load(run), vlat = Load(lat), vpri = Load(pri), vsec = Load(sec);
    const V threshold = Set1(BAND_THRESHOLD);
    const V magnitude = Set1(0x7FFFFFFF);
#if VORA_DSP_WIDE
    // Both envelopes in one 512-bit vector (primary low, secondary high): half the steps on
    // the same chain.
    const W attack2 = _mm512_inserti32x8(_mm512_castsi256_si512(vpa), vsa, 1);
    const W decay2 = _mm512_inserti32x8(_mm512_castsi256_si512(vpd), vsd, 1);
    W env2 = _mm512_inserti32x8(_mm512_castsi256_si512(vpri), vsec, 1);
#endif
    // Gains of eight frames from i0 (frame-major, for the look-ahead and the limiter's mix)
    // and their minimum.
    const bool bypass = DspParamLoad(P.compressorBypass) != 0;
    V minGain = Set1(Q31_ONE);
    auto gains = [&](int i0) {
        if (bypass) {
            for (int i = i0; i < i0 + 8; ++i) Store(w.gains.laneGain[i], minGain);
            return;
        }
        const QuotientExtremes q = QuotientRow<true>(w.laneLevel[i0], w.gains.laneGain[i0], 64, BAND_THRESHOLD / 2);
        minGain = _mm256_min_epi32(minGain, q.minQuotient);
    };
    auto compressorStep = [&](int i, auto sharedTag) {
        const V coded = Load(w.laneLevel[i]);
        const V lev = _mm256_and_si256(coded, magnitude);
        const V cr = _mm256_srai_epi32(coded, 31);
        if (decltype(sharedTag)::value) Store(w.laneCross[i], cr);
#if VORA_DSP_WIDE
        const __mmask8 start = _mm256_movepi32_mask(coded);
        vlat = _mm256_mask_mov_epi32(vlat, start, vrun);
        vrun = _mm256_mask_max_epi32(lev, static_cast<__mmask8>(~start), vrun, lev);
        const W to = _mm512_broadcast_i32x8(vlat);
        const __mmask16 rises = _mm512_cmple_epi32_mask(env2, to);
        env2 = _mm512_mask_add_epi32(_mm512_sub_epi32(env2, _mm512_srav_epi32(env2, decay2)), rises, env2,
                                     _mm512_srav_epi32(_mm512_sub_epi32(to, env2), attack2));
        const V both = _mm256_max_epi32(_mm512_castsi512_si256(env2), _mm512_extracti32x8_epi32(env2, 1));
        Store(w.laneLevel[i], _mm256_max_epi32(_mm256_max_epi32(vrun, both), threshold));
        return;
#elif defined(__AVX512VL__)
        const __mmask8 start = _mm256_movepi32_mask(coded);
        vlat = _mm256_mask_mov_epi32(vlat, start, vrun);
        vrun = _mm256_mask_max_epi32(lev, static_cast<__mmask8>(~start), vrun, lev);
        vpri = EnvelopeStep(vpri, vlat, vpa, vpd);
        vsec = EnvelopeStep(vsec, vlat, vsa, vsd);
#else
        vlat = _mm256_blendv_epi8(vlat, vrun, cr);
        vrun = _mm256_max_epi32(_mm256_andnot_si256(cr, vrun), lev);
        const V priFalls = _mm256_cmpgt_epi32(vpri, vlat);
        vpri = _mm256_blendv_epi8(_mm256_add_epi32(vpri, _mm256_srav_epi32(_mm256_sub_epi32(vlat, vpri), vpa)),
                                  _mm256_sub_epi32(vpri, _mm256_srav_epi32(vpri, vpd)), priFalls);
        const V secFalls = _mm256_cmpgt_epi32(vsec, vlat);
        vsec = _mm256_blendv_epi8(_mm256_add_epi32(vsec, _mm256_srav_epi32(_mm256_sub_epi32(vlat, vsec), vsa)),
                                  _mm256_sub_epi32(vsec, _mm256_srav_epi32(vsec, vsd)), secFalls);
#endif
        Store(w.laneLevel[i], _mm256_max_epi32(_mm256_max_epi32(vrun, vpri), _mm256_max_epi32(vsec, threshold)));
    };

    // Limiter. Mix estimates, and what the detector takes of them, eight frames at a time: a
    // cycle starts where the sign changes; |-2^31| goes in as 0, which has the same effect on
    // the running peak and the slot maximum (both at least 0).
    const V zero = _mm256_setzero_si256();
    const V signBit = Set1(INT32_MIN);
    V previousMix[2] = {Set1(s.limiterPreviousMix[0]), Set1(s.limiterPreviousMix[1])};
    auto mixGroup = [&](int i) {
        V gain[8];  // planar: lane l's gains of the eight frames
        for (int k = 0; k < 8; ++k) gain[k] = Load(w.gains.laneGain[i + k]);
        Transpose8(gain);
        V coded[2], lev[2];
        for (int c = 0; c < 2; ++c) {
            const V a = MulHiQ31V(Load(w.value[0][c] + i), gain[LaneOf(0, c)]);
            const V b = MulHiQ31V(Load(w.post[LaneOf(1, c)] + i), gain[LaneOf(1, c)]);
            const V d = MulHiQ31V(Load(w.post[LaneOf(2, c)] + i), gain[LaneOf(2, c)]);
            const V e = MulHiQ31V(Load(w.post[LaneOf(3, c)] + i), gain[LaneOf(3, c)]);
            const V m = _mm256_slli_epi32(_mm256_add_epi32(_mm256_add_epi32(a, b), _mm256_add_epi32(d, e)), 1);
            const V prev = _mm256_alignr_epi8(m, _mm256_permute2x128_si256(previousMix[c], m, 0x21), 12);
            const V change = _mm256_xor_si256(_mm256_cmpgt_epi32(zero, m), _mm256_cmpgt_epi32(zero, prev));
            lev[c] = _mm256_and_si256(_mm256_abs_epi32(m), magnitude);
            coded[c] = _mm256_or_si256(lev[c], _mm256_and_si256(change, signBit));
            previousMix[c] = m;
        }
        // Records (left, right, larger level, 0), frames 0 | 4, 1 | 5, 2 | 6, 3 | 7.
        const V both = _mm256_max_epi32(lev[0], lev[1]);
        const V t0 = _mm256_unpacklo_epi32(coded[0], coded[1]), t1 = _mm256_unpackhi_epi32(coded[0], coded[1]);
        const V u0 = _mm256_unpacklo_epi32(both, zero), u1 = _mm256_unpackhi_epi32(both, zero);
        const V f0 = _mm256_unpacklo_epi64(t0, u0), f1 = _mm256_unpackhi_epi64(t0, u0);
        const V f2 = _mm256_unpacklo_epi64(t1, u1), f3 = _mm256_unpackhi_epi64(t1, u1);
        Store(w.limiterRecords[i], _mm256_permute2x128_si256(f0, f1, 0x20));
        Store(w.limiterRecords[i + 2], _mm256_permute2x128_si256(f2, f3, 0x20));
        Store(w.limiterRecords[i + 4], _mm256_permute2x128_si256(f0, f1, 0x31));
        Store(w.limiterRecords[i + 6], _mm256_permute2x128_si256(f2, f3, 0x31));
    };
#if VORA_DSP_WIDE
    // mixGroup on sixteen frames: the same values, half the operations but for the turns. A
    // call of its own: inlined, its registers crowd the two chains' out of the loop (it ran at
    // half the speed).
    W previousMixWide[2] = {_mm512_set1_epi32(s.limiterPreviousMix[0]), _mm512_set1_epi32(s.limiterPreviousMix[1])};
    auto mixGroupWide = [&](int i) __attribute__((noinline)) {
        // The gains turned planar: 4x4 turns within the quarters of frames 0-7 and 8-15
        // (t[m], m < 4: quarter 0 lane m of frames 0, 2, 4, 6; quarter 1 lane m + 4 of the
        // same; quarters 2 and 3 likewise for frames 1, 3, 5, 7), then the even and odd
        // frames interleaved.
        W t[8], gain[8];
        for (int h = 0; h < 2; ++h) {
            auto rows = [&](int k) { return _mm512_loadu_si512(w.gains.laneGain[i + 8 * h + 2 * k]); };
            const W q0 = rows(0), q1 = rows(1), q2 = rows(2), q3 = rows(3);
            const W a0 = _mm512_unpacklo_epi32(q0, q1), a1 = _mm512_unpackhi_epi32(q0, q1);
            const W a2 = _mm512_unpacklo_epi32(q2, q3), a3 = _mm512_unpackhi_epi32(q2, q3);
            t[4 * h + 0] = _mm512_unpacklo_epi64(a0, a2);
            t[4 * h + 1] = _mm512_unpackhi_epi64(a0, a2);
            t[4 * h + 2] = _mm512_unpacklo_epi64(a1, a3);
            t[4 * h + 3] = _mm512_unpackhi_epi64(a1, a3);
        }
        const W lowLanes = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
        const W highLanes = _mm512_setr_epi32(4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
        for (int m = 0; m < 4; ++m) {
            const W even = _mm512_shuffle_i32x4(t[m], t[4 + m], 0x44), odd = _mm512_shuffle_i32x4(t[m], t[4 + m], 0xEE);
            const W lo = _mm512_unpacklo_epi32(even, odd), hi = _mm512_unpackhi_epi32(even, odd);
            gain[m] = _mm512_permutex2var_epi32(lo, lowLanes, hi);
            gain[m + 4] = _mm512_permutex2var_epi32(lo, highLanes, hi);
        }
        auto mulHi = [](W a, W b) {
            const W e = _mm512_mul_epi32(a, b);
            const W o = _mm512_mul_epi32(_mm512_srli_epi64(a, 32), _mm512_srli_epi64(b, 32));
            return _mm512_mask_shuffle_epi32(o, 0x5555, e, _MM_PERM_CDAB);
        };
        const W zeroW = _mm512_setzero_si512();
        W coded[2], lev[2];
        for (int c = 0; c < 2; ++c) {
            const W a = mulHi(_mm512_loadu_si512(w.value[0][c] + i), gain[LaneOf(0, c)]);
            const W b = mulHi(_mm512_loadu_si512(w.post[LaneOf(1, c)] + i), gain[LaneOf(1, c)]);
            const W d = mulHi(_mm512_loadu_si512(w.post[LaneOf(2, c)] + i), gain[LaneOf(2, c)]);
            const W e = mulHi(_mm512_loadu_si512(w.post[LaneOf(3, c)] + i), gain[LaneOf(3, c)]);
            const W m = _mm512_slli_epi32(_mm512_add_epi32(_mm512_add_epi32(a, b), _mm512_add_epi32(d, e)), 1);
            const W prev = _mm512_alignr_epi32(m, previousMixWide[c], 15);
            const __mmask16 change = _mm512_cmplt_epi32_mask(_mm512_xor_si512(m, prev), zeroW);
            lev[c] = _mm512_and_si512(_mm512_abs_epi32(m), _mm512_set1_epi32(0x7FFFFFFF));
            coded[c] = _mm512_mask_or_epi32(lev[c], change, lev[c], _mm512_set1_epi32(INT32_MIN));
            previousMixWide[c] = m;
        }
        // Records: f[r] quarter q is that of frame 4q + r; then the quarters turned.
        const W both = _mm512_max_epi32(lev[0], lev[1]);
        const W t0 = _mm512_unpacklo_epi32(coded[0], coded[1]), t1 = _mm512_unpackhi_epi32(coded[0], coded[1]);
        const W u0 = _mm512_unpacklo_epi32(both, zeroW), u1 = _mm512_unpackhi_epi32(both, zeroW);
        const W f0 = _mm512_unpacklo_epi64(t0, u0), f1 = _mm512_unpackhi_epi64(t0, u0);
        const W f2 = _mm512_unpacklo_epi64(t1, u1), f3 = _mm512_unpackhi_epi64(t1, u1);
        const W g0 = _mm512_shuffle_i32x4(f0, f1, 0x88), g1 = _mm512_shuffle_i32x4(f2, f3, 0x88);
        const W h0 = _mm512_shuffle_i32x4(f0, f1, 0xDD), h1 = _mm512_shuffle_i32x4(f2, f3, 0xDD);
        _mm512_storeu_si512(w.limiterRecords[i], _mm512_shuffle_i32x4(g0, g1, 0x88));
        _mm512_storeu_si512(w.limiterRecords[i + 4], _mm512_shuffle_i32x4(h0, h1, 0x88));
        _mm512_storeu_si512(w.limiterRecords[i + 8], _mm512_shuffle_i32x4(g0, g1, 0xDD));
        _mm512_storeu_si512(w.limiterRecords[i + 12], _mm512_shuffle_i32x4(h0, h1, 0xDD));
    };
#endif

    const int32_t la = DspParamLoad(P.limiterPrimaryAttackShift) & 31, ld = DspParamLoad(P.limiterPrimaryDecayShift) & 31;
    const int32_t ls = DspParamLoad(P.limiterSecondaryAttackShift) & 31, lt = DspParamLoad(P.limiterSecondaryDecayShift) & 31;
    int32_t* level = w.workPairs[1];
    // Lanes: left, right, and the common secondary envelope and slot maximum in lane 2 (its
    // running and latched peaks are unused).
    using V4 = __m128i;
    const V4 zero4 = _mm_setzero_si128(), magnitude4 = _mm_set1_epi32(0x7FFFFFFF);
    V4 running = _mm_setr_epi32(s.limiterRunningPeak[0], s.limiterRunningPeak[1], 0, 0);
    V4 latched = _mm_setr_epi32(s.limiterLatchedPeak[0], s.limiterLatchedPeak[1], 0, 0);
    V4 env = _mm_setr_epi32(s.limiterPrimaryEnvelope[0], s.limiterPrimaryEnvelope[1], s.limiterSecondaryEnvelope, 0);
    const V4 attack = _mm_setr_epi32(la, la, ls, 0), decay = _mm_setr_epi32(ld, ld, lt, 0);
#if !VORA_DSP_WIDE
    const V4 threshold4 = _mm_set1_epi32(LIMITER_THRESHOLD);
#endif
    int32_t slots[LIMITER_SLOTS];
    std::memcpy(slots, s.limiterSlots, sizeof(slots));
    int32_t current = s.limiterCurrentSlot, counter = s.limiterSlotCounter;
    auto closedMaximum = [&] {
        int32_t m = INT32_MIN;
        for (int k = 0; k < LIMITER_SLOTS; ++k)
            if (k != current) m = fx::Max32(m, slots[k]);
        return _mm_set1_epi32(m);
    };
    V4 closed = closedMaximum();
    V4 slot = _mm_set1_epi32(slots[current]);
    // Factors per frame as (left, right) pairs, which is the lane order of the band gains.
    // The meter takes the largest level of the block.
    int32_t* factor = w.workPairs[0];
    V meter = Set1(p->meters.limiterLevel);
#if VORA_DSP_WIDE
    // The envelopes and running peaks of the last 32 frames: the levels of eight frames are
    // made from them with the factors, four frames to a vector, off the chain.
    alignas(64) int32_t envelopeRing[32][4], runningRing[32][4];
    const W threshold16 = _mm512_set1_epi32(LIMITER_THRESHOLD);
    const W pairLanes = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29);
#endif
    auto factors = [&](int i0) {
#if VORA_DSP_WIDE
        W m[2];
        for (int h = 0; h < 2; ++h) {
            const int at = (i0 + 4 * h) & 31;
            const W e = _mm512_load_si512(envelopeRing[at]);
            m[h] = _mm512_max_epi32(_mm512_max_epi32(e, _mm512_shuffle_epi32(e, _MM_PERM_CCCC)),
                                    _mm512_max_epi32(_mm512_load_si512(runningRing[at]), threshold16));
        }
        _mm512_storeu_si512(level + 2 * i0, _mm512_permutex2var_epi32(m[0], pairLanes, m[1]));
#endif
        const QuotientExtremes q = QuotientRow<false>(level + 2 * i0, factor + 2 * i0, 16, LIMITER_THRESHOLD / 2);
        meter = _mm256_max_epi32(meter, q.maxDivisor);
    };
    auto limiterStep = [&](int i) {
        const V4 record = _mm_load_si128(reinterpret_cast<const V4*>(w.limiterRecords[i]));
        const V4 change = _mm_srai_epi32(record, 31);
        const V4 lev = _mm_and_si128(record, magnitude4);
        latched = _mm_blendv_epi8(latched, running, change);
        running = _mm_max_epi32(_mm_andnot_si128(change, running), lev);
        slot = _mm_max_epi32(slot, lev);
        const V4 window = _mm_max_epi32(closed, slot);
        if (++counter == LIMITER_SLOT_SAMPLES) {
            slots[current] = _mm_extract_epi32(slot, 2);
            current = current + 1 == LIMITER_SLOTS ? 0 : current + 1;
            slots[current] = 0;
            counter = 0;
            closed = closedMaximum();
            slot = zero4;
        }
        const V4 follow = _mm_blend_epi32(latched, window, 0x4);
#if defined(__AVX512VL__)
        const __mmask8 rises = _mm_cmple_epi32_mask(env, follow);
        env = _mm_mask_add_epi32(_mm_sub_epi32(env, _mm_srav_epi32(env, decay)), rises, env,
                                 _mm_srav_epi32(_mm_sub_epi32(follow, env), attack));
#else
        const V4 falls = _mm_cmpgt_epi32(env, follow);
        env = _mm_blendv_epi8(_mm_add_epi32(env, _mm_srav_epi32(_mm_sub_epi32(follow, env), attack)),
                              _mm_sub_epi32(env, _mm_srav_epi32(env, decay)), falls);
#endif
#if VORA_DSP_WIDE
        _mm_store_si128(reinterpret_cast<V4*>(envelopeRing[i & 31]), env);
        _mm_store_si128(reinterpret_cast<V4*>(runningRing[i & 31]), running);
#else
        const V4 l = _mm_max_epi32(_mm_max_epi32(env, _mm_shuffle_epi32(env, 0xAA)), _mm_max_epi32(running, threshold4));
        _mm_storel_epi64(reinterpret_cast<V4*>(level + 2 * i), l);
#endif
    };

    // The two chains side by side (see above); the side work of a group before its chains.
#if VORA_DSP_WIDE
    constexpr int LAG_GAINS = 16, LAG_MIX_WIDE = 32, LAG_LIMITER = 40, LAG_FACTORS = 56;
#else
    constexpr int LAG_GAINS = 16, LAG_MIX = 24, LAG_LIMITER = 32, LAG_FACTORS = 48;
#endif
    auto chains = [&](auto sharedTag) {
        auto group = [&](int i0, auto compressorTag, auto limiterTag) {
            PrefetchLines(w, 5);
            if (i0 >= LAG_GAINS && i0 - LAG_GAINS < N) gains(i0 - LAG_GAINS);
#if VORA_DSP_WIDE
            // Sixteen frames every other group, whose gains are a group old.
            if (i0 >= LAG_MIX_WIDE && i0 - LAG_MIX_WIDE < N && (i0 - LAG_MIX_WIDE) % 16 == 0) mixGroupWide(i0 - LAG_MIX_WIDE);
#else
            if (i0 >= LAG_MIX && i0 - LAG_MIX < N) mixGroup(i0 - LAG_MIX);
#endif
            if (i0 >= LAG_FACTORS) factors(i0 - LAG_FACTORS);
            for (int k = 0; k < 8; ++k) {
                if constexpr (decltype(compressorTag)::value) compressorStep(i0 + k, sharedTag);
                if constexpr (decltype(limiterTag)::value) limiterStep(i0 - LAG_LIMITER + k);
            }
        };
        int i0 = 0;
        for (; i0 < LAG_LIMITER; i0 += 8) group(i0, std::true_type{}, std::false_type{});
        for (; i0 < N; i0 += 8) group(i0, std::true_type{}, std::true_type{});
        for (; i0 < N + LAG_LIMITER; i0 += 8) group(i0, std::false_type{}, std::true_type{});
        for (; i0 < N + LAG_FACTORS; i0 += 8) group(i0, std::false_type{}, std::false_type{});
    };
    if (w.crossShared) chains(std::true_type{});
    else chains(std::false_type{});
#if VORA_DSP_WIDE
    vpri = _mm512_castsi512_si256(env2);
    vsec = _mm512_extracti32x8_epi32(env2, 1);
#endif

    Store(run, vrun);
    Store(lat, vlat);
    Store(pri, vpri);
    Store(sec, vsec);
    for (int c = 0; c < 2; ++c) {
        for (int b = 0; b < BANDS; ++b) {
            const int lane = LaneOf(b, c);
            BandChannelState& bc = s.band[b][c];
            bc.runningPeak = run[lane];
            bc.latchedPeak = lat[lane];
            bc.primaryEnvelope = pri[lane];
            bc.secondaryEnvelope = sec[lane];
        }
    }
    alignas(32) int32_t m[8];
    Store(m, minGain);
    for (int b = 0; b < BANDS; ++b) {
        p->meters.bandMinGain[b] = fx::Min32(p->meters.bandMinGain[b], fx::Min32(m[LaneOf(b, 0)], m[LaneOf(b, 1)]));
    }

#if VORA_DSP_WIDE
    (void)mixGroup;
    for (int c = 0; c < 2; ++c) {
        s.limiterPreviousMix[c] = _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_alignr_epi32(previousMixWide[c], previousMixWide[c], 15)));
    }
#else
    for (int c = 0; c < 2; ++c) s.limiterPreviousMix[c] = _mm256_extract_epi32(previousMix[c], 7);
#endif
    slots[current] = _mm_extract_epi32(slot, 2);
    alignas(16) int32_t out[3][4];
    _mm_store_si128(reinterpret_cast<V4*>(out[0]), running);
    _mm_store_si128(reinterpret_cast<V4*>(out[1]), latched);
    _mm_store_si128(reinterpret_cast<V4*>(out[2]), env);
    for (int c = 0; c < 2; ++c) {
        s.limiterRunningPeak[c] = out[0][c];
        s.limiterLatchedPeak[c] = out[1][c];
        s.limiterPrimaryEnvelope[c] = out[2][c];
    }
    s.limiterSecondaryEnvelope = out[2][2];
    std::memcpy(s.limiterSlots, slots, sizeof(slots));
    s.limiterCurrentSlot = current;
    s.limiterSlotCounter = counter;

    if (DspParamLoad(P.limiterBypass) != 0) {
        for (int i = 0; i < 2 * N; i += 8) Store(factor + i, Set1(LIMITER_BYPASS_GAIN));
    }
    p->meters.limiterLevel = fx::Max32(p->meters.limiterLevel, HorizontalMax(meter));
    // The look-ahead folds them into the band gains as it first reads them.
}
// Band gain of frame i times the limiter's factor of that frame (left, right in w.workPairs[0]).
inline V LimitedGain(const DspScratch& w, int i) {
    int64_t pair;
    std::memcpy(&pair, &w.workPairs[0][2 * i], sizeof(pair));
    return MulWrapQ31V(Load(w.gains.laneGain[i]), _mm256_set1_epi64x(pair));
}

// First index in [from, to) whose value is nonzero, or `to`.
inline int FirstSet(const int32_t* v, int from, int to) {
    int i = from;
    for (; i < to && (i & 7) != 0; ++i)
        if (v[i] != 0) return i;
    for (; i + 8 <= to; i += 8) {
        const int m = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(Load(v + i), _mm256_setzero_si256())));
        if (m != 0xFF) return i + __builtin_ctz(~m & 0xFF);
    }
    for (; i < to; ++i)
        if (v[i] != 0) return i;
    return to;
}

// Last index in [from, to) whose value is nonzero, or -1.
inline int LastSet(const int32_t* v, int from, int to) {
    int i = to;
    for (; i > from && (i & 7) != 0; --i)
        if (v[i - 1] != 0) return i - 1;
    for (; i - 8 >= from; i -= 8) {
        const int m = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(Load(v + i - 8), _mm256_setzero_si256())));
        if (m != 0xFF) return i - 8 + 31 - __builtin_clz(~m & 0xFF);
    }
    for (; i > from; --i)
        if (v[i - 1] != 0) return i - 1;
    return -1;
}

// Per lane, the minimum of frame-major rows over frames [from, to) and `start`; lanes with
// from == to keep `start`.
inline V RangeMin8(const int32_t (*rows)[8], const int32_t (&from)[8], const int32_t (&to)[8], V start) {
    int lo = N, hi = 0;
    for (int l = 0; l < 8; ++l) {
        if (from[l] < to[l]) {
            lo = from[l] < lo ? from[l] : lo;
            hi = to[l] > hi ? to[l] : hi;
        }
    }
    const V f = _mm256_sub_epi32(Load(from), Set1(1)), t = Load(to), big = Set1(INT32_MAX);
    V m = start, i = Set1(lo);
    for (int k = lo; k < hi; ++k) {
        const V inside = _mm256_and_si256(_mm256_cmpgt_epi32(i, f), _mm256_cmpgt_epi32(t, i));
        m = _mm256_min_epi32(m, _mm256_blendv_epi8(big, Load(rows[k]), inside));
        i = _mm256_add_epi32(i, Set1(1));
    }
    return m;
}

// Look-ahead. The marks are worked out in block time for all eight lanes at once: a record
// of time t (t < 0: from earlier blocks) comes out at t + L. A record that starts a cycle
// comes out with the minimum of the band gains from its own frame to the next cycle start,
// but at most to the frame before it comes out; any other record has no mark. The marks of
// records of earlier blocks are settled in the line, except that of the cycle still running
// when the block began.
// Reads laneGain, workPairs[0], laneCross (or cross, turned into laneCross first), post and
// the state's lines; writes laneGain (over it: the limited gains), marks (the limiter's
// records are dead by now), markOut (AVX2 build) and the narrowed band outputs: HF into the
// block part of linear[LIN_MERGE_HF], Bass into linear[LIN_MERGE_BASS], Mid1 and Mid2 into
// split[2] and split[3] (the split's values are dead by now). Leaves those four.
STAGE_CODE void LookaheadStage(DspProcessor* p, DspScratch& w) {
    DspState& s = p->state;
    // Each line holds its records oldest first (write index 0): record j of the line is the
    // record of time j - length, and it comes out at frame j.
    LookaheadNormalize(&s);
    int32_t (*X)[8] = w.laneCross;
    int32_t (*G)[8] = w.gains.laneGain;
    if (!w.crossShared) {
        const int32_t* crossPlanar[8];
        for (int l = 0; l < 8; ++l) crossPlanar[l] = w.cross[l];
        PlanarToFrames(crossPlanar, X);
    }
    // The gains after the limiter, and the minimum of them from each sample to the end of
    // its cycle (or of the block): at a cycle start that minimum is the record's mark. The
    // marks (0 elsewhere) go into the planar mark rows eight frames at a time. Every gain
    // is positive (at least 2^19), so a record has a mark exactly where its cycle starts.
#if VORA_DSP_WIDE
    // The limited gains first, two frames to a vector: their factors (left, right) of both
    // frames spread over the lanes.
    {
        const W spread = _mm512_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3);
        for (int i = 0; i < N; i += 2) {
            const W gain = _mm512_loadu_si512(G[i]);
            const W factor = _mm512_permutexvar_epi32(
                spread, _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&w.workPairs[0][2 * i]))));
            const W even = _mm512_mul_epi32(gain, factor);
            const W odd = _mm512_mul_epi32(_mm512_srli_epi64(gain, 32), _mm512_srli_epi64(factor, 32));
            _mm512_storeu_si512(G[i], _mm512_slli_epi32(_mm512_mask_shuffle_epi32(odd, 0x5555, even, _MM_PERM_CDAB), 1));
        }
    }
#endif
    V next = Set1(INT32_MAX);
    V restart = Set1(-1);  // the frame after the block starts nothing, but ends the minimum
    for (int i0 = N - 8; i0 >= 0; i0 -= 8) {
        V r[8];
        for (int k = 7; k >= 0; --k) {
            const int i = i0 + k;
#if VORA_DSP_WIDE
            const V g = Load(G[i]);
#else
            const V g = LimitedGain(w, i);
            Store(G[i], g);
#endif
#if defined(__AVX512VL__)
            next = _mm256_mask_min_epi32(g, static_cast<__mmask8>(~_mm256_movepi32_mask(restart)), g, next);
#else
            next = _mm256_blendv_epi8(_mm256_min_epi32(g, next), g, restart);
#endif
            restart = Load(X[i]);
            r[k] = _mm256_and_si256(next, restart);
        }
        Transpose8(r);
        for (int l = 0; l < 8; ++l) Store(w.marks[l] + i0, r[l]);
    }
    alignas(32) int32_t firstMinimum[8];  // from frame 0 to the end of its cycle, per lane
    Store(firstMinimum, next);

#if !defined(__AVX512VL__)
    alignas(32) int32_t applied[8];
#endif
    int lastStart[8];
    // Mark fixes, worked out for all lanes together below: the cycle running at the start
    // of the block, and a long cycle of this block.
    alignas(32) int32_t runFrom[8] = {}, runTo[8] = {}, runMark[8], runAt[8];
    alignas(32) int32_t longFrom[8] = {}, longTo[8] = {}, longAt[8];
    int32_t* lineMark[8];  // written over here: the line takes its new marks at the end
    for (int lane = 0; lane < 8; ++lane) {
        const int b = lane >> 1, c = lane & 1;
        const BandChannelState& bc = s.band[b][c];
        const int length = LOOKAHEAD_LENGTH[b];
#if !defined(__AVX512VL__)
        applied[lane] = bc.appliedGain;
#endif
        lineMark[lane] = s.lookahead[b].mark[c];
        const int32_t* marks = w.marks[lane];
#if !defined(__AVX512VL__)
        // The mark that comes out at each frame: the line's, then those of this block's
        // first records. The transpose reads whole groups of eight from the line itself;
        // markOut holds the rest from the last whole group on.
        int32_t* out = w.markOut[lane];
        const int whole = length & ~7;
        std::memcpy(out + whole, lineMark[lane] + whole, static_cast<size_t>(length - whole) * sizeof(int32_t));
        for (int k = 0; k < N - length; ++k) out[length + k] = marks[k];
#endif

        const int first = FirstSet(marks, 0, N);
        // The cycle running at the start of the block began `length - d` frames ago and comes
        // out at frame d: its mark is complete at the first cycle start or at d.
        const int d = bc.cycleStart;
        runAt[lane] = d;
        const int32_t running = lineMark[lane][d];
        runMark[lane] = running;
        if (running > 0 && first > 0) {
            // Up to the first start that is the first suffix minimum; only a cycle that comes
            // out before it needs a minimum of its own.
            if (first <= d) runMark[lane] = fx::Min32(running, firstMinimum[lane]);
            else runTo[lane] = d;
        }
        // A cycle of this block longer than the line comes out while it still runs: its mark
        // stops at the frame before it comes out. Only the last start before N - length can
        // do that.
        const int early = LastSet(marks, 0, N - length);
        longAt[lane] = early + length;
        if (early >= 0 && FirstSet(marks, N - length, N) > early + length) {
            longFrom[lane] = early;
            longTo[lane] = early + length;
        }
        const int last = LastSet(marks, N - length, N);
        lastStart[lane] = last >= 0 ? last : early;
    }
    {
        alignas(32) int32_t m[8];
        Store(m, RangeMin8(G, runFrom, runTo, Load(runMark)));
#if defined(__AVX512VL__)
        // The marks come out of the line and the mark rows themselves (see below); the long
        // cycle's record is not among the block's last `length`, which the line takes.
        for (int l = 0; l < 8; ++l)
            if (runMark[l] > 0) lineMark[l][runAt[l]] = m[l];
        Store(m, RangeMin8(G, longFrom, longTo, Set1(INT32_MAX)));
        for (int l = 0; l < 8; ++l)
            if (longFrom[l] < longTo[l]) w.marks[l][longAt[l] - LOOKAHEAD_LENGTH[l >> 1]] = m[l];
#else
        for (int l = 0; l < 8; ++l) {
            if (runMark[l] > 0) {
                const int whole = LOOKAHEAD_LENGTH[l >> 1] & ~7;
                (runAt[l] < whole ? lineMark[l] : w.markOut[l])[runAt[l]] = m[l];
            }
        }
        Store(m, RangeMin8(G, longFrom, longTo, Set1(INT32_MAX)));
        for (int l = 0; l < 8; ++l)
            if (longFrom[l] < longTo[l]) w.markOut[l][longAt[l]] = m[l];
#endif
    }

#if !defined(__AVX512VL__)
    // A record with a mark sets the gain for its sample and every one after it: eight frames
    // at a time turned frame-major, filled forward, and turned back into the planar rows.
    V ap = Load(applied);
    const V zero = _mm256_setzero_si256();
    for (int i = 0; i < N; i += 8) {
        V r[8];
        for (int l = 0; l < 8; ++l) {
            const int whole = LOOKAHEAD_LENGTH[l >> 1] & ~7;
            r[l] = Load((i < whole ? lineMark[l] : w.markOut[l]) + i);
        }
        Transpose8(r);
        for (int k = 0; k < 8; ++k) {
            ap = _mm256_blendv_epi8(ap, r[k], _mm256_cmpgt_epi32(r[k], zero));
            r[k] = ap;
        }
        Transpose8(r);
        for (int l = 0; l < 8; ++l) Store(w.markOut[l] + i, r[l]);
    }
    Store(applied, ap);
#endif

    for (int lane = 0; lane < 8; ++lane) {
        const int b = lane >> 1, c = lane & 1;
        LookaheadLine& line = s.lookahead[b];
        BandChannelState& bc = s.band[b][c];
        const int length = LOOKAHEAD_LENGTH[b];
        const int32_t* post = w.post[lane];

        // The start's record index after the block: (start - N) mod length, with start in
        // [0, N) or [0, length); as N - length < length <= N, adding length at most twice does
        // it (the remainders were integer divisions, two a lane).
        static_assert([] {
            for (const int l : LOOKAHEAD_LENGTH)
                if (l > N || N - l >= l) return false;
            return true;
        }());
        int start = (lastStart[lane] >= 0 ? lastStart[lane] : bc.cycleStart) - N + length;
        if (start < 0) start += length;
        bc.cycleStart = start;
        bc.previousSample = post[N - 1];
        bc.bandGain = G[N - 1][lane];

        // Samples: the first `length` come out of the line, the rest from this block; read
        // in place, and the line takes the block's last `length` records (marks and samples)
        // as it is read: the records of times N-length .. N-1, oldest first. A cycle that
        // began before them has had its record overwritten, and its mark with it.
        // hi(delayed * applied) * 128 saturated and narrowed is hi(...) >> 9 saturated to 16
        // bits; into the merge inputs.
        int32_t* ring = line.sample[c];
        int32_t* mark = line.mark[c];
        const int32_t* tail = post + (N - length);
        const int32_t* tailMarks = w.marks[lane] + (N - length);
        int16_t* out = b == 0 ? w.linear[LIN_MERGE_HF][c] + H
                     : b == 3 ? w.linear[LIN_MERGE_BASS][c] + H
                              : w.split[b + 1][c];  // Mid1 / Mid2 slots are free by now
#if defined(__AVX512VL__)
        // A record with a mark sets the gain for its sample and every one after it: per
        // sixteen frames, each takes the mark of the last marked frame at or before it (its
        // lane index, from the leading zeros of the mask of marks up to it), else the gain
        // applied before them, which the last lane carries on. Frames below `length` come
        // out of the line, the others from this block.
        const W upTo = _mm512_setr_epi32(0x1, 0x3, 0x7, 0xF, 0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF,
                                         0x3FFF, 0x7FFF, 0xFFFF);
        const W thirtyOne = _mm512_set1_epi32(31), top = _mm512_set1_epi32(15), zero16 = _mm512_setzero_si512();
        const int32_t* blockMarks = w.marks[lane];
        W gain = _mm512_set1_epi32(bc.appliedGain);
        auto emit = [&](int i, W delayed, W marks) {
            // Lane j: the highest set bit of the marked lanes 0..j (-1: none).
            const W marked = _mm512_and_si512(_mm512_broadcastmw_epi32(_mm512_cmpgt_epi32_mask(marks, zero16)), upTo);
            const W at = _mm512_sub_epi32(thirtyOne, _mm512_lzcnt_epi32(marked));
            const W g = _mm512_mask_mov_epi32(gain, _mm512_cmpge_epi32_mask(at, zero16), _mm512_permutexvar_epi32(at, marks));
            gain = _mm512_permutexvar_epi32(top, g);
            const W even = _mm512_mul_epi32(delayed, g);
            const W odd = _mm512_mul_epi32(_mm512_srli_epi64(delayed, 32), _mm512_srli_epi64(g, 32));
            const W hi = _mm512_mask_shuffle_epi32(odd, 0x5555, even, _MM_PERM_CDAB);
            _mm256_storeu_si256(reinterpret_cast<V*>(out + i), _mm512_cvtsepi32_epi16(_mm512_srai_epi32(hi, 9)));
        };
        // The line takes the block's last records as it is read.
        int i = 0;
        for (; i + 16 <= length; i += 16) {
            const W delayed = _mm512_loadu_si512(ring + i), marks = _mm512_loadu_si512(mark + i);
            _mm512_storeu_si512(ring + i, _mm512_loadu_si512(tail + i));
            _mm512_storeu_si512(mark + i, _mm512_loadu_si512(tailMarks + i));
            emit(i, delayed, marks);
        }
        if (i < length) {
            // Masked-off elements are not read, so the addresses before the rows are safe.
            const __mmask16 fromLine = static_cast<__mmask16>((1u << (length - i)) - 1);
            const W delayed = _mm512_mask_loadu_epi32(_mm512_maskz_loadu_epi32(fromLine, ring + i),
                                                      static_cast<__mmask16>(~fromLine), post + (i - length));
            const W marks = _mm512_mask_loadu_epi32(_mm512_maskz_loadu_epi32(fromLine, mark + i),
                                                    static_cast<__mmask16>(~fromLine), blockMarks + (i - length));
            _mm512_mask_storeu_epi32(ring + i, fromLine, _mm512_maskz_loadu_epi32(fromLine, tail + i));
            _mm512_mask_storeu_epi32(mark + i, fromLine, _mm512_maskz_loadu_epi32(fromLine, tailMarks + i));
            emit(i, delayed, marks);
            i += 16;
        }
        for (; i < N; i += 16) {
            emit(i, _mm512_loadu_si512(post + (i - length)), _mm512_loadu_si512(blockMarks + (i - length)));
        }
        bc.appliedGain = _mm_cvtsi128_si32(_mm512_castsi512_si128(gain));
#else
        bc.appliedGain = applied[lane];
        const int32_t* gainNow = w.markOut[lane];
        auto emit16 = [&](const int32_t* delayed, int i) {
            const V y0 = _mm256_srai_epi32(MulHiQ31V(Load(delayed), Load(gainNow + i)), 9);
            const V y1 = _mm256_srai_epi32(MulHiQ31V(Load(delayed + 8), Load(gainNow + i + 8)), 9);
            Store(out + i, _mm256_permute4x64_epi64(_mm256_packs_epi32(y0, y1), 0xD8));
        };
        int i = 0;
        for (; i + 16 <= length; i += 16) {
            emit16(ring + i, i);
            for (int h = 0; h < 16; h += 8) {
                Store(ring + i + h, Load(tail + i + h));
                Store(mark + i + h, Load(tailMarks + i + h));
            }
        }
        if (i < length) {
            alignas(32) int32_t straddle[16];
            for (int k = 0; k < 16; ++k) straddle[k] = i + k < length ? ring[i + k] : post[i + k - length];
            emit16(straddle, i);
            for (int k = i; k < length; ++k) {
                ring[k] = tail[k];
                mark[k] = tailMarks[k];
            }
            i += 16;
        }
        for (; i < N; i += 16) emit16(post + (i - length), i);
#endif
    }
}

// Reads linear MERGE_BASS and MERGE_HF with their histories, split[2] (Mid1) and split[3]
// (Mid2); writes the block part of linear MERGE_MID2_SUM and MERGE_MID1_SUM and merged.
// Leaves merged and the linear rows (for the rings).
STAGE_CODE void MergeStage(DspScratch& w) {
    const auto& mp = MERGE_PAIRS;
    constexpr int MERGE_PAIR_COUNT = TapPairs<MERGE_TAPS>::PAIRS;
    constexpr int HF_PAIR_COUNT = TapPairs<HF_MERGE_TAPS>::PAIRS;
    static_assert(ReachOf(MERGE_PAIR_COUNT, 16) <= PAIR_REACH && ReachOf(MERGE_PAIR_COUNT, 16) + 16 <= H);
    alignas(32) int32_t pairBuffer[PAIRED];
    int32_t* z = pairBuffer + PAIR_REACH;
    for (int c = 0; c < 2; ++c) {
        const int16_t* bass = w.linear[LIN_MERGE_BASS][c] + H;
        int16_t* s2 = w.linear[LIN_MERGE_MID2_SUM][c] + H;
        int16_t* s1 = w.linear[LIN_MERGE_MID1_SUM][c] + H;
        const int16_t* hf = w.linear[LIN_MERGE_HF][c] + H;
        const int16_t* mid1 = w.split[2][c];
        const int16_t* mid2 = w.split[3][c];
        BuildPairs<16>(bass, z, ReachOf(MERGE_PAIR_COUNT, 16));
        for (int i = 0; i < N; i += FIR_STEP) {
            F f[2];
            FirStep(z, i, mp, 16, f);
            for (int h = 0; h < 2; ++h) StoreF(s2 + i + FIR_HALF * h, AddsF(f[h], LoadF(mid2 + i + FIR_HALF * h)));
        }
        BuildPairs<4>(s2, z, ReachOf(MERGE_PAIR_COUNT, 4));
        for (int i = 0; i < N; i += FIR_STEP) {
            F f[2];
            FirStep(z, i, mp, 4, f);
            for (int h = 0; h < 2; ++h) StoreF(s1 + i + FIR_HALF * h, AddsF(f[h], LoadF(mid1 + i + FIR_HALF * h)));
        }
        // Spacing 1: straight from the samples, which reach back 2 * pairs - 1 into the history.
        static_assert(2 * HF_PAIR_COUNT <= H && 2 * MERGE_PAIR_COUNT <= H);
        for (int i = 0; i < N; i += FIR_STEP) {
            F high[2], low[2];
            FirDirectStep(hf, i, HF_MERGE_SWAPPED_PAIRS, high);
            FirDirectStep(s1, i, MERGE_SWAPPED_PAIRS, low);
            for (int h = 0; h < 2; ++h) StoreF(w.merged[c] + i + FIR_HALF * h, AddsF(high[h], low[h]));
        }
    }
}

// Reads merged; writes the block.
STAGE_CODE void OutputStageBlock(DspProcessor* p, DspScratch& w, AudioBlock* block) {
    const V level = Set1(DspParamLoad(p->parameters.outputLevel));
    V peak[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
#if VORA_DSP_WIDE
    // Sixteen frames at a time; the peaks folded onto eight lanes at the end.
    {
        const W levelW = _mm512_broadcast_i32x8(level);
        const W hiW = _mm512_set1_epi32(OUTPUT_CLAMP), loW = _mm512_set1_epi32(-OUTPUT_CLAMP);
        W peakW[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
        for (int i = 0; i < N; i += 16) {
            W v[2];
            for (int c = 0; c < 2; ++c) {
                v[c] = MulHiQ31SW(_mm512_slli_epi32(_mm512_cvtepi16_epi32(Load(w.merged[c] + i)), 16), levelW);
                v[c] = _mm512_slli_epi32(_mm512_max_epi32(_mm512_min_epi32(v[c], hiW), loW), 2);
                peakW[c] = _mm512_max_epi32(peakW[c], _mm512_abs_epi32(v[c]));
            }
            const W l = _mm512_srai_epi32(v[0], 16), r = _mm512_srai_epi32(v[1], 16);
            _mm512_storeu_si512(block->samples + 2 * i,
                                _mm512_or_si512(_mm512_and_si512(l, _mm512_set1_epi32(0xFFFF)), _mm512_slli_epi32(r, 16)));
        }
        for (int c = 0; c < 2; ++c) {
            peak[c] = _mm256_max_epi32(_mm512_castsi512_si256(peakW[c]), _mm512_extracti32x8_epi32(peakW[c], 1));
        }
    }
#else
    const V clampHi = Set1(OUTPUT_CLAMP), clampLo = Set1(-OUTPUT_CLAMP);
    for (int i = 0; i < N; i += 8) {
        V v[2];
        for (int c = 0; c < 2; ++c) {
            v[c] = MulHiQ31S(Widen16Lo(w.merged[c] + i), level);
            v[c] = _mm256_slli_epi32(_mm256_max_epi32(_mm256_min_epi32(v[c], clampHi), clampLo), 2);
            peak[c] = _mm256_max_epi32(peak[c], _mm256_abs_epi32(v[c]));
        }
        // Interleave left and right: (l << 16 >> 16) | (r << 16), as 16-bit pairs.
        const V l = _mm256_srai_epi32(v[0], 16), r = _mm256_srai_epi32(v[1], 16);
        Store(block->samples + 2 * i, _mm256_or_si256(_mm256_and_si256(l, Set1(0xFFFF)), _mm256_slli_epi32(r, 16)));
    }
#endif
    p->meters.outputPeakLeft = fx::Max32(p->meters.outputPeakLeft, HorizontalMax(peak[0]));
    p->meters.outputPeakRight = fx::Max32(p->meters.outputPeakRight, HorizontalMax(peak[1]));
}

}  // namespace

#if defined(__AVX512VL__)
void DspQuotientsFastAvx512(const int32_t* divisors, int32_t* out, int count, int32_t half, bool plusOne) {
#else
void DspQuotientsAvx2(const int32_t* divisors, int32_t* out, int count, int32_t half, bool plusOne) {
#endif
    for (int i = 0; i < count; i += 16) {
        // A last part group is padded with the smallest divisor.
        alignas(64) int32_t d[16], q[16];
        for (int k = 0; k < 16; ++k) d[k] = i + k < count ? divisors[i + k] : 2 * half + 1;
        if (plusOne) QuotientRow<true>(d, q, 16, half);
        else QuotientRow<false>(d, q, 16, half);
        for (int k = 0; k < 16 && i + k < count; ++k) out[i + k] = q[k];
    }
}

// The bench's staged build times every stage; everywhere else STAGE is the plain call.
#if defined(VORA_DSP_STAGE_CLOCK)
#include <x86intrin.h>
#if !defined(__AVX512VL__)
uint64_t g_dspStageCycles[DSP_STAGE_COUNT];
#endif
#define STAGE(k, call)                                  \
    do {                                                \
        const uint64_t t0 = __rdtsc();                  \
        call;                                           \
        g_dspStageCycles[k] += __rdtsc() - t0;          \
    } while (0)
#else
#define STAGE(k, call) call
#endif

#if defined(__AVX512VL__)
FAST_CODE void DspProcessorRunFastAvx512(DspProcessor* processor, AudioBlock* block) {
#else
FAST_CODE void DspProcessorRunFastAvx2(DspProcessor* processor, AudioBlock* block) {
#endif
    DspScratch& w = processor->scratch;
    const bool warm = StillWarm(processor);
    // The block and the state's rings are read first, in short runs (512 bytes a ring) too
    // short for the hardware to see them coming: asked for all at once, their misses overlap.
    for (int i = 0; i < BLOCK_BYTES; i += 64) __builtin_prefetch(reinterpret_cast<const char*>(block) + i, 0, 3);
    if (!warm) {
        for (int i = 0; i < static_cast<int>(sizeof(processor->state.bank)); i += 64) {
            __builtin_prefetch(reinterpret_cast<const char*>(&processor->state.bank) + i, 0, 3);
        }
    }
    PrefetchBegin(processor->state, w, warm);
    STAGE(DSP_STAGE_RINGS, {
        if (!warm) WarmCode();
        for (int i = 0; i < N; ++i) {
            w.input[0][i] = block->samples[2 * i];
            w.input[1][i] = block->samples[2 * i + 1];
        }
        LoadRings(processor->state, w);
    });
    STAGE(DSP_STAGE_INPUT, InputStage(processor, w));
    RowsEndAfter(DSP_STAGE_INPUT, w);
    STAGE(DSP_STAGE_SPLIT, SplitStage(w));
    STAGE(DSP_STAGE_AGC, AgcStage(processor, w));
    RowsEndAfter(DSP_STAGE_AGC, w);
    STAGE(DSP_STAGE_DRIVE, DriveStage(processor, w));
    RowsEndAfter(DSP_STAGE_DRIVE, w);
    // The limiter runs inside the compressor's loop; its clock counts there.
    STAGE(DSP_STAGE_COMPRESSOR, CompressorLimiterStage(processor, w));
    RowsEndAfter(DSP_STAGE_COMPRESSOR, w);
    RowsEndAfter(DSP_STAGE_LIMITER, w);
    STAGE(DSP_STAGE_LOOKAHEAD, LookaheadStage(processor, w));
    RowsEndAfter(DSP_STAGE_LOOKAHEAD, w);
    STAGE(DSP_STAGE_MERGE, MergeStage(w));
    RowsEndAfter(DSP_STAGE_MERGE, w);
    STAGE(DSP_STAGE_OUTPUT, {
        OutputStageBlock(processor, w, block);
        StoreRings(processor->state, w);
    });
    RowsEndAfter(DSP_STAGE_OUTPUT, w);
    processor->state.frameCounter += N;
    processor->meters.gateFlag = processor->state.gateFlag;
    DspMetersHandOver(processor);
    processor->lastBlockEnd = __rdtsc();
}

#endif
