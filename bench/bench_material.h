// Programme-like material for the benchmarks: tones, a slow swell and noise, different in
// left and right.
#pragma once

// The chain is measured as users run it, without the fixed-point checks.
#if defined(VORA_FIXED_CHECKS)
#error "the benchmarks must be built without VORA_FIXED_CHECKS"
#endif

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/audio_block.h"

inline std::vector<AudioBlock> BenchProgramme(int blocks) {
    std::vector<AudioBlock> out(static_cast<size_t>(blocks));
    uint32_t seed = 1;
    double phase[4] = {0, 0, 0, 0};
    const double hz[4] = {61.0, 440.0, 2100.0, 8300.0};
    long frame = 0;
    for (AudioBlock& b : out) {
        for (int i = 0; i < BLOCK_FRAMES; ++i, ++frame) {
            const double swell = 0.55 + 0.45 * std::sin(6.283185307 * 0.25 * static_cast<double>(frame) / 44100);
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                phase[k] += 6.283185307 * hz[k] / 44100;
                sum += std::sin(phase[k]) * (k == 0 ? 9000 : 4500);
            }
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 16) - 32768) * 0.1;
            b.samples[2 * i] = static_cast<int16_t>(std::lround(swell * (sum + noise)));
            b.samples[2 * i + 1] = static_cast<int16_t>(std::lround(swell * (0.8 * sum - noise)));
        }
    }
    return out;
}
