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

#include "bench_material.h"
#include "dsp/dsp_internal.h"
#include "files/settings_load.h"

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
    const std::vector<AudioBlock> material = BenchProgramme(64);
    auto processor = std::make_unique<DspProcessor>();
    DspProcessorInit(processor.get());
    // The settings the program starts with, as vora-process runs without a settings file.
    SettingsDefaultParameters(44100, &processor->parameters);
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
