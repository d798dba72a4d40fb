// Time of each stage of the block path on programme-like material, in microseconds per
// 1024-frame block (time stamp counter ticks scaled by the counter's rate).
//
//   vora_bench_stages [BLOCKS]              back to back: each stage's best round
//   vora_bench_stages [BLOCKS] --pace MS    one block every MS milliseconds (23.2 is the live
//                                           pace at 44100 Hz): each stage's median block, and
//                                           the median CPU time of a whole block
// At the live pace other work takes the caches between blocks; that is what a user pays.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "bench_material.h"
#include "dsp/dsp_internal.h"
#include "files/settings_load.h"

namespace {

// The limiter runs inside the compressor's loop and has no clock of its own (null).
const char* const STAGE_NAMES[DSP_STAGE_COUNT] = {"code + rings in", "input + EQ", "split",     "AGC",   "drive",
                                                  "comp. + limiter", nullptr, "look-ahead", "merge", "output + rings"};

uint64_t Ticks() {
    unsigned aux;
    return __builtin_ia32_rdtscp(&aux);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ThreadCpuMicroseconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// One block after every pause of `paceMs`; per stage the median over the blocks.
void RunPaced(DspProcessor* processor, const std::vector<AudioBlock>& material, int blocks, double paceMs) {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t t0 = Ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double usPerTick = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6 /
                             static_cast<double>(Ticks() - t0);
    std::vector<double> stage[DSP_STAGE_COUNT], cpu;
    AudioBlock block;
    for (int i = 0; i < blocks; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(paceMs * 1000)));
        block = material[static_cast<size_t>(i) % material.size()];
        std::fill(std::begin(g_dspStageCycles), std::end(g_dspStageCycles), 0);
        const double c0 = ThreadCpuMicroseconds();
        DspProcessorRun(processor, &block);
        cpu.push_back(ThreadCpuMicroseconds() - c0);
        for (int k = 0; k < DSP_STAGE_COUNT; ++k) stage[k].push_back(static_cast<double>(g_dspStageCycles[k]) * usPerTick);
    }
    double sum = 0;
    for (int k = 0; k < DSP_STAGE_COUNT; ++k) {
        const double m = Median(stage[k]);
        sum += m;
        if (STAGE_NAMES[k]) std::printf("  %-16s %7.2f us\n", STAGE_NAMES[k], m);
    }
    std::printf("  %-16s %7.2f us CPU per block (median stages %.2f), one block every %.1f ms\n", "total", Median(cpu), sum,
                paceMs);
}

}  // namespace

int main(int argc, char** argv) {
    double paceMs = 0;
    int blocks = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pace") == 0 && i + 1 < argc) {
            paceMs = std::atof(argv[++i]);
        } else {
            blocks = std::max(1, std::atoi(argv[i]));
        }
    }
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
    if (paceMs > 0) {
        RunPaced(processor.get(), material, blocks > 0 ? blocks : 300, paceMs);
        return 0;
    }
    if (blocks == 0) blocks = 2000;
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
        if (STAGE_NAMES[k]) std::printf("  %-16s %7.2f us\n", STAGE_NAMES[k], best[k]);
    }
    std::printf("  %-16s %7.2f us per block (best stages %.2f), %.0fx real time at 44100 Hz\n", "total", bestTotal, sum,
                BLOCK_FRAMES / 44100.0 * 1e6 / bestTotal);
    return 0;
}
