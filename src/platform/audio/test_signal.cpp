#include "platform/audio/test_signal.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double BASS_NOTES[4] = {55.0, 65.41, 73.42, 49.0};                 // Hz, one a bar
constexpr double MELODY[8] = {440.0, 493.88, 587.33, 659.26, 783.99, 659.26, 587.33, 493.88};

// Sine and decay from tables with linear steps: the device renders this in real time, and
// the library functions per sample cost more than the rest of the program while it runs.
constexpr int SINE_STEPS = 4096;
constexpr int DECAY_STEPS = 4096;
constexpr double DECAY_RANGE = 20.0;  // exp(-u) for u in [0, 20); beyond, 0

struct Tables {
    double sine[SINE_STEPS + 1];
    double decay[DECAY_STEPS + 1];
    Tables() {
        for (int i = 0; i <= SINE_STEPS; ++i) sine[i] = std::sin(TWO_PI * i / SINE_STEPS);
        for (int i = 0; i <= DECAY_STEPS; ++i) decay[i] = std::exp(-DECAY_RANGE * i / DECAY_STEPS);
    }
};

const Tables& TheTables() {
    static const Tables tables;
    return tables;
}

double Lerp(const double* table, double x) {
    const int i = static_cast<int>(x);
    return table[i] + (table[i + 1] - table[i]) * (x - i);
}

// A frequency as the phase step per frame in 1/2^32 of a cycle; the phase of frame n is
// n times the step, wrapping, so that every frame's phase depends on its index alone.
uint32_t PhaseStep(double hz, uint32_t rate) {
    return static_cast<uint32_t>(std::llround(hz / rate * 4294967296.0));
}

// sin(2 pi * phase / 2^32)
double Sine(const Tables& t, uint32_t phase) {
    constexpr int FRACTION_BITS = 32 - 12;  // SINE_STEPS = 2^12
    const uint32_t i = phase >> FRACTION_BITS;
    const double f = (phase & ((1u << FRACTION_BITS) - 1)) * (1.0 / (1u << FRACTION_BITS));
    return t.sine[i] + (t.sine[i + 1] - t.sine[i]) * f;
}

// exp(-u), u >= 0
double Decay(const Tables& t, double u) {
    return u < DECAY_RANGE ? Lerp(t.decay, u * (DECAY_STEPS / DECAY_RANGE)) : 0.0;
}

// White noise in [-1, 1) from the frame index and channel.
double Noise(uint64_t frame, uint32_t channel) {
    uint64_t x = frame * 2 + channel + 0x9E3779B97F4A7C15ull;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<double>(x >> 11) / 4503599627370496.0 - 1.0;
}

// Gain of the level plan at time t within the cycle (seconds): loud, quiet, a pause,
// medium, loud, a pause, then a slow rise from -30 dB.
double Level(const Tables& tables, double t) {
    if (t < 4.0) return 1.0;
    if (t < 6.0) return 0.1;
    if (t < 6.3) return 0.0;
    if (t < 10.0) return 0.5;
    if (t < 12.0) return 1.0;
    if (t < 12.25) return 0.0;
    const double db = -30.0 + 30.0 * (t - 12.25) / 3.75;
    return Decay(tables, -db * 0.11512925464970229);  // 10^(dB / 20) = exp(dB * ln 10 / 20)
}

}  // namespace

void TestSignalRender(uint64_t first, uint32_t count, uint32_t rate, int16_t* out) {
    const uint64_t cycle = uint64_t{TEST_SIGNAL_CYCLE_SECONDS} * rate;
    const Tables& tables = TheTables();
    uint32_t bassStep[4], bassOctaveStep[4], melodyStep[8];
    for (int b = 0; b < 4; ++b) {
        bassStep[b] = PhaseStep(BASS_NOTES[b], rate);
        bassOctaveStep[b] = PhaseStep(2.0 * BASS_NOTES[b], rate);
    }
    for (int m = 0; m < 8; ++m) melodyStep[m] = PhaseStep(MELODY[m], rate);
    const uint32_t padLowStep = PhaseStep(220.0, rate), padHighStep = PhaseStep(330.0, rate);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t frame = first + i;
        const uint64_t n = frame % cycle;
        const uint32_t n32 = static_cast<uint32_t>(n);
        const double t = static_cast<double>(n) / rate;
        const double level = Level(tables, t);
        double left = 0.0;
        double right = 0.0;
        if (level > 0.0) {
            const double beat = std::floor(t / 0.5);           // 120 beats a minute
            const double sinceBeat = t - beat * 0.5;
            const int bar = static_cast<int>(beat / 4.0) % 4;
            const double bassEnv = Decay(tables, sinceBeat / 0.3);
            const double bass = 0.35 * bassEnv *
                                (Sine(tables, n32 * bassStep[bar]) + 0.3 * Sine(tables, n32 * bassOctaveStep[bar]));

            const double step = std::floor(t / 0.25);
            const double sinceStep = t - step * 0.25;
            const uint32_t toneStep = melodyStep[static_cast<int>(step) % 8];
            const double attack = sinceStep < 0.005 ? sinceStep / 0.005 : 1.0;
            const double tone = 0.2 * attack * Decay(tables, sinceStep / 0.15) * Sine(tables, n32 * toneStep);

            // A burst on every second beat, 80 ms long.
            double burstL = 0.0;
            double burstR = 0.0;
            if (static_cast<int>(beat) % 2 == 1 && sinceBeat < 0.08) {
                const double env = 0.25 * Decay(tables, sinceBeat / 0.03);
                burstL = env * Noise(n, 0);
                burstR = env * Noise(n, 1);
            }
            const double pad = 0.05 * (Sine(tables, n32 * padLowStep) + Sine(tables, n32 * padHighStep));

            left = level * (bass + 0.8 * tone + burstL + pad);
            right = level * (bass + 0.5 * tone + burstR + pad);
        }
        const double l = std::fmax(-1.0, std::fmin(1.0, left)) * 29000.0;
        const double r = std::fmax(-1.0, std::fmin(1.0, right)) * 29000.0;
        out[2 * i] = static_cast<int16_t>(std::lrint(l));
        out[2 * i + 1] = static_cast<int16_t>(std::lrint(r));
    }
}

const int16_t* TestSignalCycle(uint32_t rate) {
    // malloc, not new: tests replace the global operators to watch the audio thread.
    struct Free {
        void operator()(int16_t* p) const { std::free(p); }
    };
    static std::mutex mutex;
    static std::map<uint32_t, std::unique_ptr<int16_t, Free>> cycles;
    std::lock_guard<std::mutex> guard(mutex);
    std::unique_ptr<int16_t, Free>& cycle = cycles[rate];
    if (!cycle) {
        const uint64_t frames = uint64_t{TEST_SIGNAL_CYCLE_SECONDS} * rate;
        cycle.reset(static_cast<int16_t*>(std::malloc(frames * 2 * sizeof(int16_t))));
        if (cycle) TestSignalRender(0, static_cast<uint32_t>(frames), rate, cycle.get());
    }
    return cycle.get();
}
