#include "measure/true_peak.h"

#include <cmath>
#include <cstring>

#include <immintrin.h>

void TruePeakInit(TruePeakDetector* detector) { std::memset(detector, 0, sizeof *detector); }

namespace {

constexpr int TAPS = 2 * TRUE_PEAK_HALF_TAPS;
constexpr int HISTORY = TAPS - 1;

// A Kaiser-windowed sinc for the points 1/4, 2/4 and 3/4 after a frame; each phase sums to 1.
struct Phases {
    float g[3][TAPS];
    Phases() {
        constexpr double BETA = 8.0;
        auto i0 = [](double v) {  // modified Bessel function of the first kind, order 0
            double sum = 1, term = 1;
            for (int k = 1; k < 40; ++k) {
                term *= (v / (2 * k)) * (v / (2 * k));
                sum += term;
            }
            return sum;
        };
        for (int p = 1; p <= 3; ++p) {
            double taps[TAPS], total = 0;
            for (int k = 0; k < TAPS; ++k) {
                const double t = p / 4.0 - (k - TRUE_PEAK_HALF_TAPS + 1);
                const double r = t / TRUE_PEAK_HALF_TAPS;
                const double sinc = std::sin(M_PI * t) / (M_PI * t);
                taps[k] = sinc * i0(BETA * std::sqrt(1 - r * r)) / i0(BETA);
                total += taps[k];
            }
            for (int k = 0; k < TAPS; ++k) g[p - 1][k] = static_cast<float>(taps[k] / total);
        }
    }
};

const Phases PHASES;

// The most an interpolated point can exceed the largest of the samples it is made of: the
// largest sum of tap magnitudes of a phase (at least 1, the frame itself), with a margin for
// the float sums' rounding (32 terms, well under 1e-5 of the result).
const float BOUND_FACTOR = [] {
    double most = 1.0;
    for (int p = 0; p < 3; ++p) {
        double sum = 0;
        for (int k = 0; k < TAPS; ++k) sum += std::fabs(static_cast<double>(PHASES.g[p][k]));
        most = sum > most ? sum : most;
    }
    return static_cast<float>(most * (1.0 + 1e-5));
}();

// Plain comparison rather than fmax: it vectorises as a packed maximum (no NaN occurs here).
inline float Larger(float a, float b) { return a > b ? a : b; }

constexpr int GROUP = 32;  // frames interpolated together
constexpr float SCALE = 1.0f / 32768.0f;

// The peaks of frames i0 .. i0 + m - 1 of a call (m <= GROUP), both channels, into framePeaks
// (which holds the frames' sample peaks already). All three phases, tap by tap across the
// group's frames: the sums stay in registers and each input is loaded once for the three.
// The loop runs past m: the history array is long enough, and what lies past m is not kept.
template <typename Fma>
__attribute__((always_inline)) inline void DetectGroup(const TruePeakDetector* detector, int i0, int m,
                                                       float* framePeaks, Fma fma, int channels = 3) {
    if (channels == 3) {
        // Both channels in one pass: twice the independent sums in flight, each in its order.
        const float* x0 = detector->x[0];
        const float* x1 = detector->x[1];
        float a1[GROUP], a2[GROUP], a3[GROUP], b1[GROUP], b2[GROUP], b3[GROUP];
        for (int j = 0; j < GROUP; ++j) {
            a1[j] = PHASES.g[0][0] * x0[i0 + j];
            a2[j] = PHASES.g[1][0] * x0[i0 + j];
            a3[j] = PHASES.g[2][0] * x0[i0 + j];
            b1[j] = PHASES.g[0][0] * x1[i0 + j];
            b2[j] = PHASES.g[1][0] * x1[i0 + j];
            b3[j] = PHASES.g[2][0] * x1[i0 + j];
        }
        for (int k = 1; k < TAPS; ++k) {
            const float g1 = PHASES.g[0][k], g2 = PHASES.g[1][k], g3 = PHASES.g[2][k];
            for (int j = 0; j < GROUP; ++j) {
                const float u = x0[i0 + j + k], v = x1[i0 + j + k];
                a1[j] = fma(g1, u, a1[j]);
                a2[j] = fma(g2, u, a2[j]);
                a3[j] = fma(g3, u, a3[j]);
                b1[j] = fma(g1, v, b1[j]);
                b2[j] = fma(g2, v, b2[j]);
                b3[j] = fma(g3, v, b3[j]);
            }
        }
        for (int j = 0; j < m; ++j) {
            const float left = Larger(Larger(std::fabs(a1[j]), std::fabs(a2[j])), std::fabs(a3[j]));
            const float right = Larger(Larger(std::fabs(b1[j]), std::fabs(b2[j])), std::fabs(b3[j]));
            framePeaks[i0 + j] = Larger(Larger(framePeaks[i0 + j], left), right);
        }
        return;
    }
    for (int c = 0; c < 2; ++c) {
        if (!(channels >> c & 1)) continue;
        const float* x = detector->x[c];
        float s1[GROUP], s2[GROUP], s3[GROUP];
        for (int j = 0; j < GROUP; ++j) {
            s1[j] = PHASES.g[0][0] * x[i0 + j];
            s2[j] = PHASES.g[1][0] * x[i0 + j];
            s3[j] = PHASES.g[2][0] * x[i0 + j];
        }
        for (int k = 1; k < TAPS; ++k) {
            const float g1 = PHASES.g[0][k], g2 = PHASES.g[1][k], g3 = PHASES.g[2][k];
            for (int j = 0; j < GROUP; ++j) {
                const float v = x[i0 + j + k];
                s1[j] = fma(g1, v, s1[j]);
                s2[j] = fma(g2, v, s2[j]);
                s3[j] = fma(g3, v, s3[j]);
            }
        }
        for (int j = 0; j < m; ++j) {
            const float most = Larger(Larger(std::fabs(s1[j]), std::fabs(s2[j])), std::fabs(s3[j]));
            framePeaks[i0 + j] = Larger(framePeaks[i0 + j], most);
        }
    }
}

// The call's frames in, per channel after the history.
inline void TakeIn(TruePeakDetector* detector, const int16_t* stereo, int n) {
    for (int c = 0; c < 2; ++c) {
        int16_t* s = detector->s[c] + HISTORY;
        for (int i = 0; i < n; ++i) s[i] = stereo[2 * i + c];
    }
}

// Frames [from, to) of the arrays (history included) as floats for the sums.
inline void ToFloat(TruePeakDetector* detector, int from, int to) {
    for (int c = 0; c < 2; ++c) {
        for (int i = from; i < to; ++i) detector->x[c][i] = static_cast<float>(detector->s[c][i]) * SCALE;
    }
}

inline void SamplePeaks(const TruePeakDetector* detector, int i0, int m, float* framePeaks) {
    for (int i = i0; i < i0 + m; ++i) {
        framePeaks[i] = Larger(std::fabs(detector->x[0][i + TRUE_PEAK_HALF_TAPS - 1]),
                               std::fabs(detector->x[1][i + TRUE_PEAK_HALF_TAPS - 1]));
    }
}

inline void KeepHistory(TruePeakDetector* detector, int n) {
    for (int c = 0; c < 2; ++c) std::memmove(detector->s[c], detector->s[c] + n, sizeof(int16_t) * HISTORY);
}

// The work of TruePeakDetect, compiled three times: for any x86-64, for AVX2 and for AVX-512.
// The sums run across frames in lanes, each frame's in the same tap order and each tap by a
// fused multiply-add, so all give the same bits.
template <typename Fma>
__attribute__((always_inline)) inline void Detect(TruePeakDetector* detector, const int16_t* stereo, int n,
                                                  float* framePeaks, Fma fma) {
    TakeIn(detector, stereo, n);
    ToFloat(detector, 0, HISTORY + n);
    SamplePeaks(detector, 0, n, framePeaks);
    for (int i0 = 0; i0 < n; i0 += GROUP) DetectGroup(detector, i0, n - i0 < GROUP ? n - i0 : GROUP, framePeaks, fma);
    KeepHistory(detector, n);
}

// A bound on the interpolated points of a group in exact integer arithmetic, from the taps
// rounded to Q14: the sum of 32 products of 16-bit samples and Q14 taps stays within 31 bits
// (the taps' magnitudes sum to under 2.4). The float sum differs from the exact one of the
// rounded taps by at most the rounding of the taps times the largest sample (full scale 1)
// plus the float sums' own rounding.
constexpr int Q_BITS = 14;
inline int32_t Pair(int a, int b) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(a)) |
                                static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16);
}

struct QuantisedTaps {
    int32_t pair[3][TAPS / 2];  // taps k and k + 1 of a phase in the low and high half
    float slack;                // full scale 1
    // The phases mirror each other (the third is the first reversed, the second its own
    // reverse): pairs of taps k, k + 1 (k < 16) of the second phase, of the sums and of the
    // differences of the first phase's taps k and 31 - k, and the magnitude sums of the
    // phases' taps; `mirrored` false where the rounded taps do not mirror exactly.
    bool mirrored = true;
    int32_t middle[TAPS / 4], sums[TAPS / 4], differences[TAPS / 4];
    int32_t magnitude13 = 0, magnitude2 = 0;
    QuantisedTaps() {
        double worst = 0;
        int16_t qs[3][TAPS];
        for (int p = 0; p < 3; ++p) {
            double error = 0;
            int16_t* q = qs[p];
            for (int k = 0; k < TAPS; ++k) {
                q[k] = static_cast<int16_t>(std::lrint(std::ldexp(static_cast<double>(PHASES.g[p][k]), Q_BITS)));
                error += std::fabs(static_cast<double>(PHASES.g[p][k]) - std::ldexp(static_cast<double>(q[k]), -Q_BITS));
            }
            for (int k = 0; k < TAPS; k += 2) pair[p][k / 2] = Pair(q[k], q[k + 1]);
            worst = error > worst ? error : worst;
        }
        // The float sums: 32 roundings of at most 2^-24 of a sum under 2.4 each, and margin.
        slack = static_cast<float>(worst + 1e-5);
        for (int k = 0; k < TAPS; ++k) {
            mirrored = mirrored && qs[2][k] == qs[0][TAPS - 1 - k] && qs[1][k] == qs[1][TAPS - 1 - k];
            magnitude13 += std::abs(qs[0][k]);
            magnitude2 += std::abs(qs[1][k]);
        }
        for (int k = 0; k < TAPS / 2; k += 2) {
            const int16_t* q1 = qs[0];
            middle[k / 2] = Pair(qs[1][k], qs[1][k + 1]);
            sums[k / 2] = Pair(q1[k] + q1[TAPS - 1 - k], q1[k + 1] + q1[TAPS - 2 - k]);
            differences[k / 2] = Pair(q1[k] - q1[TAPS - 1 - k], q1[k + 1] - q1[TAPS - 2 - k]);
        }
    }
};

const QuantisedTaps QTAPS;

// Above this (Q14 times full scale 32768) a group's integer sum may stand for a point above
// the floor; -1 when every group must be interpolated.
inline int32_t IntegerFloor(float floor) {
    const double t = (static_cast<double>(floor) - QTAPS.slack) * std::ldexp(1.0, Q_BITS + 15);
    return t < 0 ? -1 : t > 2.0e9 ? 2000000000 : static_cast<int32_t>(t);
}

// Which channels' interpolated points of the group at i0 may pass the floor (as
// IntegerFloor): bit 0 the left, bit 1 the right.
// Lane j of a register holds the samples pair (i0 + parity + 2j + k, ... + 1) of a channel:
// one multiply-add of pairs per two taps, sixteen frames of one parity a register.
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx512vnni"))) int GroupMayPassAvx512(
    const TruePeakDetector* detector, int i0, int32_t floor) {
    __m512i acc[2][2][3];
    for (auto& a : acc)
        for (auto& b : a)
            for (auto& v : b) v = _mm512_setzero_si512();
    for (int kp = 0; kp < TAPS / 2; ++kp) {
        const __m512i w0 = _mm512_set1_epi32(QTAPS.pair[0][kp]), w1 = _mm512_set1_epi32(QTAPS.pair[1][kp]);
        const __m512i w2 = _mm512_set1_epi32(QTAPS.pair[2][kp]);
        for (int c = 0; c < 2; ++c) {
            for (int par = 0; par < 2; ++par) {
                const __m512i v = _mm512_loadu_si512(detector->s[c] + i0 + par + 2 * kp);
                acc[c][par][0] = _mm512_dpwssd_epi32(acc[c][par][0], v, w0);
                acc[c][par][1] = _mm512_dpwssd_epi32(acc[c][par][1], v, w1);
                acc[c][par][2] = _mm512_dpwssd_epi32(acc[c][par][2], v, w2);
            }
        }
    }
    int channels = 0;
    for (int c = 0; c < 2; ++c) {
        __m512i most = _mm512_setzero_si512();
        for (auto& b : acc[c])
            for (auto& v : b) {
                // The masked forms: the plain ones read an undefined register GCC warns about.
                const __m512i size = _mm512_mask_abs_epi32(v, 0xFFFF, v);
                most = _mm512_mask_max_epi32(most, 0xFFFF, most, size);
            }
        channels |= (_mm512_cmpgt_epi32_mask(most, _mm512_set1_epi32(floor)) != 0) << c;
    }
    return channels;
}

// The same from the mirrored taps, half the multiply-adds: on samples halved (arithmetic
// shift; the sums of two fit 16 bits), the second phase from the sums of samples k and
// 31 - k, the first and third from the sums a and differences b of those with the sums and
// differences of the first phase's taps k and 31 - k: the two phases are (a + b) / 2 and
// (a - b) / 2, the larger magnitude (|a| + |b|) / 2. A halved sample is off by at most one
// half: the full sum by at most the taps' magnitude sum.
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx512vnni"))) int GroupMayPassMirroredAvx512(
    const TruePeakDetector* detector, int i0, int32_t floor) {
    __m512i middle[2][2], sum[2][2], difference[2][2];
    for (int c = 0; c < 2; ++c)
        for (int par = 0; par < 2; ++par) middle[c][par] = sum[c][par] = difference[c][par] = _mm512_setzero_si512();
    for (int kp = 0; kp < TAPS / 4; ++kp) {
        const int k = 2 * kp;
        const __m512i wm = _mm512_set1_epi32(QTAPS.middle[kp]), ws = _mm512_set1_epi32(QTAPS.sums[kp]);
        const __m512i wd = _mm512_set1_epi32(QTAPS.differences[kp]);
        for (int c = 0; c < 2; ++c) {
            for (int par = 0; par < 2; ++par) {
                const int16_t* s = detector->s[c] + i0 + par;
                // Lane j: samples (f + k, f + k + 1) and (f + 31 - k, f + 30 - k), f = i0 + par + 2j.
                const __m512i near = _mm512_srai_epi16(_mm512_loadu_si512(s + k), 1);
                const __m512i reversed = _mm512_srai_epi16(_mm512_loadu_si512(s + TAPS - 2 - k), 1);
                const __m512i far = _mm512_mask_rol_epi32(reversed, 0xFFFF, reversed, 16);  // halves swapped
                const __m512i u = _mm512_add_epi16(near, far), v = _mm512_sub_epi16(near, far);
                middle[c][par] = _mm512_dpwssd_epi32(middle[c][par], u, wm);
                sum[c][par] = _mm512_dpwssd_epi32(sum[c][par], u, ws);
                difference[c][par] = _mm512_dpwssd_epi32(difference[c][par], v, wd);
            }
        }
    }
    // Passes where 2 |middle| + magnitude2 > floor, or |a| + |b| + magnitude13 > floor
    // (unsigned: up to 2^31 and more).
    const __m512i floor2 = _mm512_set1_epi32((floor - QTAPS.magnitude2) / 2);
    const int32_t t13 = floor - QTAPS.magnitude13;
    const __m512i floor13 = _mm512_set1_epi32(t13 < 0 ? 0 : t13);
    int channels = 0;
    for (int c = 0; c < 2; ++c) {
        __mmask16 passes = 0;
        for (int par = 0; par < 2; ++par) {
            const __m512i m = _mm512_mask_abs_epi32(middle[c][par], 0xFFFF, middle[c][par]);
            const __m512i a = _mm512_mask_abs_epi32(sum[c][par], 0xFFFF, sum[c][par]);
            const __m512i b = _mm512_mask_abs_epi32(difference[c][par], 0xFFFF, difference[c][par]);
            passes = static_cast<__mmask16>(passes | _mm512_cmpgt_epi32_mask(m, floor2) |
                                            _mm512_cmpgt_epu32_mask(_mm512_add_epi32(a, b), floor13));
        }
        channels |= (passes != 0) << c;
    }
    return channels;
}

// The same with eight lanes and multiply-adds of pairs then additions.
__attribute__((target("avx2,fma"))) int GroupMayPassAvx2(const TruePeakDetector* detector, int i0, int32_t floor) {
    __m256i acc[2][4][3];
    for (auto& a : acc)
        for (auto& b : a)
            for (auto& v : b) v = _mm256_setzero_si256();
    for (int kp = 0; kp < TAPS / 2; ++kp) {
        const __m256i w0 = _mm256_set1_epi32(QTAPS.pair[0][kp]), w1 = _mm256_set1_epi32(QTAPS.pair[1][kp]);
        const __m256i w2 = _mm256_set1_epi32(QTAPS.pair[2][kp]);
        for (int c = 0; c < 2; ++c) {
            for (int r = 0; r < 4; ++r) {  // parity r & 1, frames from 16 * (r >> 1)
                const __m256i v = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(detector->s[c] + i0 + (r & 1) + 16 * (r >> 1) + 2 * kp));
                acc[c][r][0] = _mm256_add_epi32(acc[c][r][0], _mm256_madd_epi16(v, w0));
                acc[c][r][1] = _mm256_add_epi32(acc[c][r][1], _mm256_madd_epi16(v, w1));
                acc[c][r][2] = _mm256_add_epi32(acc[c][r][2], _mm256_madd_epi16(v, w2));
            }
        }
    }
    int channels = 0;
    for (int c = 0; c < 2; ++c) {
        __m256i most = _mm256_setzero_si256();
        for (auto& b : acc[c])
            for (auto& v : b) most = _mm256_max_epi32(most, _mm256_abs_epi32(v));
        const __m256i passes = _mm256_cmpgt_epi32(most, _mm256_set1_epi32(floor));
        channels |= !_mm256_testz_si256(passes, passes) << c;
    }
    return channels;
}

// Fused multiply-adds are exactly rounded: the software one of the plain build gives the
// bits of the instruction.
struct PlainFma {
    float operator()(float a, float b, float c) const { return std::fma(a, b, c); }
};
struct Avx2Fma {
    __attribute__((target("avx2,fma"))) float operator()(float a, float b, float c) const {
        return __builtin_fmaf(a, b, c);
    }
};
struct Avx512Fma {
    __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,fma"))) float operator()(float a, float b,
                                                                                      float c) const {
        return __builtin_fmaf(a, b, c);
    }
};

void DetectPlain(TruePeakDetector* detector, const int16_t* stereo, int n, float* framePeaks) {
    Detect(detector, stereo, n, framePeaks, PlainFma{});
}

__attribute__((target("avx2,fma"))) void DetectAvx2(TruePeakDetector* detector, const int16_t* stereo, int n,
                                                    float* framePeaks) {
    Detect(detector, stereo, n, framePeaks, Avx2Fma{});
}

// Sixteen frames a step instead of eight; the same bits.
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,fma"))) void DetectAvx512(TruePeakDetector* detector,
                                                                                   const int16_t* stereo, int n,
                                                                                   float* framePeaks) {
    Detect(detector, stereo, n, framePeaks, Avx512Fma{});
}

// TruePeakDetectAbove's work: a group goes through the float sums only where its largest
// nearby sample times the interpolator's largest gain, and then its integer bound, may pass
// the floor. Returns whether any frame's peak passes it.
template <typename Fma, typename MayPass>
__attribute__((always_inline)) inline bool DetectAbove(TruePeakDetector* detector, const int16_t* stereo, int n,
                                                       float floor, float* framePeaks, Fma fma, MayPass mayPass) {
    TakeIn(detector, stereo, n);
    const int32_t integerFloor = IntegerFloor(floor);
    // A sample bound of the group: a sample over floor / BOUND_FACTOR (16 bits, rounded down).
    const float sampleFloor = floor / BOUND_FACTOR * 32768.0f;
    const int sampleLimit = sampleFloor >= 32768.0f ? 32768 : static_cast<int>(sampleFloor);
    // Per frame the larger magnitude of the two channels (16 bits: 32768 fits unsigned), then
    // silence past the call for the last group's window.
    uint16_t size[HISTORY + TRUE_PEAK_MAX_FRAMES + 2 * GROUP];
    uint16_t most = 0;
    for (int i = 0; i < HISTORY + n; ++i) {
        const int a = detector->s[0][i], b = detector->s[1][i];
        const int sa = a < 0 ? -a : a, sb = b < 0 ? -b : b;
        size[i] = static_cast<uint16_t>(sa > sb ? sa : sb);
        most = size[i] > most ? size[i] : most;
    }
    // No point of the call can pass the floor: framePeaks stays as it was.
    if (most <= sampleLimit) {
        KeepHistory(detector, n);
        return false;
    }
    for (int i = HISTORY + n; i < HISTORY + n + 2 * GROUP; ++i) size[i] = 0;
    bool any = false;
    for (int i0 = 0; i0 < n; i0 += GROUP) {
        const int m = n - i0 < GROUP ? n - i0 : GROUP;
        // The largest sample the group's points are made of (and one frame more).
        uint16_t largest = 0;
        for (int k = 0; k < 2 * GROUP; ++k) largest = size[i0 + k] > largest ? size[i0 + k] : largest;
        // The channels whose points between the samples may pass the floor are interpolated; a
        // sample itself above the floor is a peak above it (and where no point between passes,
        // the peak of its frame).
        const int channels = largest <= sampleLimit ? 0 : integerFloor < 0 ? 3 : mayPass(detector, i0, integerFloor);
        if (channels == 0 && !(static_cast<float>(largest) * SCALE > floor)) {
            for (int j = 0; j < m; ++j) framePeaks[i0 + j] = 0.0f;
            continue;
        }
        ToFloat(detector, i0, i0 + m + HISTORY);
        SamplePeaks(detector, i0, m, framePeaks);
        DetectGroup(detector, i0, m, framePeaks, fma, channels);
        for (int j = 0; j < m; ++j) {
            const bool above = framePeaks[i0 + j] > floor;
            framePeaks[i0 + j] = above ? framePeaks[i0 + j] : 0.0f;
            any |= above;
        }
    }
    KeepHistory(detector, n);
    return any;
}

bool DetectAbovePlain(TruePeakDetector* detector, const int16_t* stereo, int n, float floor, float* framePeaks) {
    return DetectAbove(detector, stereo, n, floor, framePeaks, PlainFma{},
                       [](const TruePeakDetector*, int, int32_t) { return 3; });
}

__attribute__((target("avx2,fma"))) bool DetectAboveAvx2(TruePeakDetector* detector, const int16_t* stereo, int n,
                                                         float floor, float* framePeaks) {
    return DetectAbove(detector, stereo, n, floor, framePeaks, Avx2Fma{}, GroupMayPassAvx2);
}

__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx512vnni,fma"))) bool DetectAboveAvx512(
    TruePeakDetector* detector, const int16_t* stereo, int n, float floor, float* framePeaks) {
    if (QTAPS.mirrored) return DetectAbove(detector, stereo, n, floor, framePeaks, Avx512Fma{}, GroupMayPassMirroredAvx512);
    return DetectAbove(detector, stereo, n, floor, framePeaks, Avx512Fma{}, GroupMayPassAvx512);
}

int WIDEST = 2;  // see TruePeakLimitBuild

bool HasAvx512() {
    if (WIDEST < 2) return false;
    static const bool avx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") &&
                                                          __builtin_cpu_supports("avx512vl") &&
                                                          __builtin_cpu_supports("avx512bw") &&
                                                          __builtin_cpu_supports("avx512dq") &&
                                                          __builtin_cpu_supports("fma"));
    return avx512;
}

bool HasAvx512Vnni() {
    static const bool vnni = (__builtin_cpu_init(), __builtin_cpu_supports("avx512vnni"));
    return HasAvx512() && vnni;
}

bool HasAvx2() {
    // Asked once, after start-up: the feature data may not be there during static initialisation.
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    return avx2 && WIDEST >= 1;
}

}  // namespace

float TruePeakOfFrame(const float* around) {
    float peak = std::fabs(around[TRUE_PEAK_HALF_TAPS - 1]);
    for (int p = 0; p < 3; ++p) {
        float sum = PHASES.g[p][0] * around[0];
        for (int k = 1; k < TAPS; ++k) sum = std::fma(PHASES.g[p][k], around[k], sum);
        peak = Larger(peak, std::fabs(sum));
    }
    return peak;
}

void TruePeakLimitBuild(int widest) { WIDEST = widest; }

void TruePeakDetect(TruePeakDetector* detector, const int16_t* stereo, int n, float* framePeaks) {
    if (HasAvx512()) DetectAvx512(detector, stereo, n, framePeaks);
    else if (HasAvx2()) DetectAvx2(detector, stereo, n, framePeaks);
    else DetectPlain(detector, stereo, n, framePeaks);
}

bool TruePeakDetectAbove(TruePeakDetector* detector, const int16_t* stereo, int n, float floor, float* framePeaks) {
    if (HasAvx512Vnni()) return DetectAboveAvx512(detector, stereo, n, floor, framePeaks);
    if (HasAvx2()) return DetectAboveAvx2(detector, stereo, n, floor, framePeaks);
    return DetectAbovePlain(detector, stereo, n, floor, framePeaks);
}
