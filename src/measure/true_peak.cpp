#include "measure/true_peak.h"

#include <cmath>
#include <cstring>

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

// The work of TruePeakDetect, compiled three times: for any x86-64, for AVX2 and for AVX-512.
// The sums run across frames in lanes, each frame's in the same tap order and each tap by a
// fused multiply-add, so all give the same bits.
template <typename Fma>
__attribute__((always_inline)) inline void Detect(TruePeakDetector* detector, const int16_t* stereo, int n,
                                                  float* framePeaks, Fma fma) {
    constexpr float SCALE = 1.0f / 32768.0f;
    for (int c = 0; c < 2; ++c) {
        float* x = detector->x[c] + HISTORY;
        for (int i = 0; i < n; ++i) x[i] = static_cast<float>(stereo[2 * i + c]) * SCALE;
    }
    for (int i = 0; i < n; ++i) {
        framePeaks[i] = Larger(std::fabs(detector->x[0][i + TRUE_PEAK_HALF_TAPS - 1]),
                               std::fabs(detector->x[1][i + TRUE_PEAK_HALF_TAPS - 1]));
    }
    // Thirty-two frames at a time, all three phases, tap by tap: the sums stay in registers
    // and each input is loaded once for the three. A last group may run past n: the history
    // array is long enough, and what lies past n is not kept.
    constexpr int GROUP = 32;
    for (int c = 0; c < 2; ++c) {
        const float* x = detector->x[c];
        for (int i0 = 0; i0 < n; i0 += GROUP) {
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
            const int m = n - i0 < GROUP ? n - i0 : GROUP;
            for (int j = 0; j < m; ++j) {
                const float most = Larger(Larger(std::fabs(s1[j]), std::fabs(s2[j])), std::fabs(s3[j]));
                framePeaks[i0 + j] = Larger(framePeaks[i0 + j], most);
            }
        }
    }
    for (int c = 0; c < 2; ++c) std::memmove(detector->x[c], detector->x[c] + n, sizeof(float) * HISTORY);
}

// Fused multiply-adds are exactly rounded: the software one of the plain build gives the
// bits of the instruction.
void DetectPlain(TruePeakDetector* detector, const int16_t* stereo, int n, float* framePeaks) {
    Detect(detector, stereo, n, framePeaks, [](float a, float b, float c) { return std::fma(a, b, c); });
}

__attribute__((target("avx2,fma"))) void DetectAvx2(TruePeakDetector* detector, const int16_t* stereo, int n,
                                                    float* framePeaks) {
    Detect(detector, stereo, n, framePeaks,
           [](float a, float b, float c) __attribute__((target("avx2,fma"))) { return __builtin_fmaf(a, b, c); });
}

// Sixteen frames a step instead of eight; the same bits.
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,fma"))) void DetectAvx512(TruePeakDetector* detector,
                                                                                   const int16_t* stereo, int n,
                                                                                   float* framePeaks) {
    Detect(detector, stereo, n, framePeaks,
           [](float a, float b, float c) __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,fma"))) {
               return __builtin_fmaf(a, b, c);
           });
}

bool HasAvx512() {
    static const bool avx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") &&
                                                          __builtin_cpu_supports("avx512vl") &&
                                                          __builtin_cpu_supports("avx512bw") &&
                                                          __builtin_cpu_supports("avx512dq") &&
                                                          __builtin_cpu_supports("fma"));
    return avx512;
}

bool HasAvx2() {
    // Asked once, after start-up: the feature data may not be there during static initialisation.
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    return avx2;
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

void TruePeakDetect(TruePeakDetector* detector, const int16_t* stereo, int n, float* framePeaks) {
    if (HasAvx512()) DetectAvx512(detector, stereo, n, framePeaks);
    else if (HasAvx2()) DetectAvx2(detector, stereo, n, framePeaks);
    else DetectPlain(detector, stereo, n, framePeaks);
}

bool TruePeakDetectAbove(TruePeakDetector* detector, const int16_t* stereo, int n, float floor, float* framePeaks) {
    // The call's peaks come from the history and the new frames.
    float history = 0;
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < HISTORY; ++k) history = Larger(history, std::fabs(detector->x[c][k]));
    }
    int16_t lo = 0, hi = 0;
    for (int i = 0; i < 2 * n; ++i) {
        lo = stereo[i] < lo ? stereo[i] : lo;
        hi = stereo[i] > hi ? stereo[i] : hi;
    }
    const float largest = Larger(history, static_cast<float>(-static_cast<int>(lo) > hi ? -static_cast<int>(lo) : hi) / 32768.0f);
    if (largest * BOUND_FACTOR > floor) {
        TruePeakDetect(detector, stereo, n, framePeaks);
        return true;
    }
    constexpr float SCALE = 1.0f / 32768.0f;
    for (int c = 0; c < 2; ++c) {
        float* x = detector->x[c] + HISTORY;
        for (int i = 0; i < n; ++i) x[i] = static_cast<float>(stereo[2 * i + c]) * SCALE;
        std::memmove(detector->x[c], detector->x[c] + n, sizeof(float) * HISTORY);
    }
    return false;
}
