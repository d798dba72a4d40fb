// Time of each stage of the block path on programme-like material, in microseconds per
// 1024-frame block (time stamp counter ticks scaled by the counter's rate).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "dsp/dsp_internal.h"

namespace {

const char* const STAGE_NAMES[DSP_STAGE_COUNT] = {"rings in", "input + EQ", "split",     "AGC",   "drive",
                                                  "compressor", "limiter", "look-ahead", "merge", "output + rings"};

uint64_t Ticks() {
    unsigned aux;
    return __builtin_ia32_rdtscp(&aux);
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    if (!DspFastPathAvailable()) {
        std::fprintf(stderr, "vora_bench_stages: the block path needs AVX2\n");
        return 1;
    }
    // Tones, a slow swell and noise, different in left and right.
    std::vector<AudioBlock> material(64);
    uint32_t seed = 1;
    double phase[3] = {0, 0, 0};
    long frame = 0;
    for (AudioBlock& b : material) {
        for (int i = 0; i < BLOCK_FRAMES; ++i, ++frame) {
            const double swell = 0.55 + 0.45 * std::sin(6.283185307 * 0.25 * static_cast<double>(frame) / 44100);
            const double hz[3] = {61.0, 440.0, 2100.0};
            double sum = 0;
            for (int k = 0; k < 3; ++k) {
                phase[k] += 6.283185307 * hz[k] / 44100;
                sum += std::sin(phase[k]) * (k == 0 ? 9000 : 4500);
            }
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 16) - 32768) * 0.1;
            b.samples[2 * i] = static_cast<int16_t>(std::lround(swell * (sum + noise)));
            b.samples[2 * i + 1] = static_cast<int16_t>(std::lround(swell * (0.8 * sum - noise)));
        }
    }
    auto processor = std::make_unique<DspProcessor>();
    DspProcessorInit(processor.get());
    AudioBlock block;
    for (int i = 0; i < 200; ++i) {
        block = material[static_cast<size_t>(i) % material.size()];
        DspProcessorRun(processor.get(), &block);
    }
    // Rounds of `blocks` blocks; each stage's figure is its best round, which keeps other
    // load on the machine out of the comparison.
    constexpr int ROUNDS = 15;
    double best[DSP_STAGE_COUNT], bestTotal = 1e30;
    std::fill(std::begin(best), std::end(best), 1e30);
    size_t next = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        std::fill(std::begin(g_dspStageCycles), std::end(g_dspStageCycles), 0);
        const auto start = std::chrono::steady_clock::now();
        const uint64_t t0 = Ticks();
        for (int i = 0; i < blocks; ++i) {
            block = material[next++ % material.size()];
            DspProcessorRun(processor.get(), &block);
        }
        const uint64_t ticks = Ticks() - t0;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double usPerTick = seconds * 1e6 / static_cast<double>(ticks);
        for (int k = 0; k < DSP_STAGE_COUNT; ++k) {
            best[k] = std::min(best[k], static_cast<double>(g_dspStageCycles[k]) * usPerTick / blocks);
        }
        bestTotal = std::min(bestTotal, seconds * 1e6 / blocks);
    }
    double sum = 0;
    for (int k = 0; k < DSP_STAGE_COUNT; ++k) {
        sum += best[k];
        std::printf("  %-16s %7.2f us\n", STAGE_NAMES[k], best[k]);
    }
    std::printf("  %-16s %7.2f us per block (best stages %.2f), %.0fx real time at 44100 Hz\n", "total", bestTotal, sum,
                BLOCK_FRAMES / 44100.0 * 1e6 / bestTotal);
    return 0;
}
