// Deterministic test material for whole-chain tests.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/audio_block.h"

// The generator state, tone phases and frame count carry over between calls, so successive
// Programme blocks join without a jump, and a fresh object yields the same samples again.
struct TestSignal {
    uint32_t seed = 12345;
    double phase[4] = {0, 0, 0, 0};
    long frame = 0;

    int32_t Noise() {
        // Unsigned arithmetic wraps modulo 2^32; the top 16 bits less 32768 give -32768 to 32767.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>(seed >> 16) - 32768;
    }

    // Programme-like: a few tones with a slow swell plus noise, different in left and right.
    void Programme(AudioBlock* b, double level = 1.0) {
        const double pi2 = 6.283185307179586;
        const double hz[4] = {55.0, 330.0, 1870.0, 7400.0};
        for (int i = 0; i < BLOCK_FRAMES; ++i, ++frame) {
            // Runs between 0.10 and 1.00, one cycle every 147000 frames.
            const double swell = 0.55 + 0.45 * std::sin(pi2 * 0.3 * static_cast<double>(frame) / 44100);
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                phase[k] += pi2 * hz[k] / 44100;
                sum += std::sin(phase[k]) * (k == 0 ? 9000 : 4000);
            }
            // Left draws its noise before right; swapping these lines changes the sequence.
            const double left = swell * level * (sum + Noise() * 0.08);
            const double right = swell * level * (0.8 * sum + Noise() * 0.12);
            b->samples[2 * i] = Clip(left);
            b->samples[2 * i + 1] = Clip(right);
        }
    }

    static int16_t Clip(double v) {
        return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : std::lround(v));
    }
};

inline void FillBlock(AudioBlock* b, int16_t left, int16_t right) {
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
        b->samples[2 * i] = left;
        b->samples[2 * i + 1] = right;
    }
}

// Full-scale square wave with the given period in frames.
inline void SquareBlock(AudioBlock* b, long* frame, int period) {
    for (int i = 0; i < BLOCK_FRAMES; ++i, ++*frame) {
        // period must be at least 2, or this divides by zero. An odd 5 halves to 2, giving a
        // 4-frame wave.
        const int16_t v = (*frame / (period / 2)) % 2 ? int16_t{-32768} : int16_t{32767};
        b->samples[2 * i] = v;
        // Swaps 32767 and -32768 exactly; plain negation of -32768 would not fit.
        b->samples[2 * i + 1] = static_cast<int16_t>(-1 - v);
    }
}
