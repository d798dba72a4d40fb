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

// Plain comparison rather than fmax: it vectorises as a packed maximum (no NaN occurs here).
inline float Larger(float a, float b) { return a > b ? a : b; }

// The work of TruePeakDetect, compiled twice: for any x86-64 and for AVX2. The sums run
// across frames in lanes, each frame's in the same tap order, so both give the same bits.
__attribute__((always_inline)) inline void Detect(TruePeakDetector* detector, const int16_t* stereo, int n,
                                                  float* framePeaks) {
    constexpr float SCALE = 1.0f / 32768.0f;
    for (int c = 0; c < 2; ++c) {
        float* x = detector->x[c] + HISTORY;
        for (int i = 0; i < n; ++i) x[i] = static_cast<float>(stereo[2 * i + c]) * SCALE;
    }
    for (int i = 0; i < n; ++i) {
        framePeaks[i] = Larger(std::fabs(detector->x[0][i + TRUE_PEAK_HALF_TAPS - 1]),
                               std::fabs(detector->x[1][i + TRUE_PEAK_HALF_TAPS - 1]));
    }
    // Tap by tap over the whole call, so that the sums vectorise across frames.
    float sum[TRUE_PEAK_MAX_FRAMES];
    for (int c = 0; c < 2; ++c) {
        const float* x = detector->x[c];
        for (int p = 0; p < 3; ++p) {
            const float* g = PHASES.g[p];
            for (int i = 0; i < n; ++i) sum[i] = g[0] * x[i];
            for (int k = 1; k < TAPS; ++k) {
                const float gk = g[k];
                for (int i = 0; i < n; ++i) sum[i] += gk * x[i + k];
            }
            for (int i = 0; i < n; ++i) framePeaks[i] = Larger(framePeaks[i], std::fabs(sum[i]));
        }
    }
    for (int c = 0; c < 2; ++c) std::memmove(detector->x[c], detector->x[c] + n, sizeof(float) * HISTORY);
}

void DetectPlain(TruePeakDetector* detector, const int16_t* stereo, int n, float* framePeaks) {
    Detect(detector, stereo, n, framePeaks);
}

__attribute__((target("avx2"))) void DetectAvx2(TruePeakDetector* detector, const int16_t* stereo, int n,
                                                float* framePeaks) {
    Detect(detector, stereo, n, framePeaks);
}

bool HasAvx2() {
    // Asked once, after start-up: the feature data may not be there during static initialisation.
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
}

}  // namespace

float TruePeakOfFrame(const float* around) {
    float peak = std::fabs(around[TRUE_PEAK_HALF_TAPS - 1]);
    for (int p = 0; p < 3; ++p) {
        float sum = PHASES.g[p][0] * around[0];
        for (int k = 1; k < TAPS; ++k) sum += PHASES.g[p][k] * around[k];
        peak = Larger(peak, std::fabs(sum));
    }
    return peak;
}

void TruePeakDetect(TruePeakDetector* detector, const int16_t* stereo, int n, float* framePeaks) {
    if (HasAvx2()) DetectAvx2(detector, stereo, n, framePeaks);
    else DetectPlain(detector, stereo, n, framePeaks);
}
