// Throughput of the chain on programme-like material, in frames per second on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dsp_processor.h"

namespace {

// A few seconds of tones, swell and noise, different in left and right.
std::vector<AudioBlock> Programme(int blocks) {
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

const std::vector<AudioBlock>& Material() {
    static const std::vector<AudioBlock> material = Programme(256);
    return material;
}

void BM_DspProcessBlock(benchmark::State& state) {
    const auto& material = Material();
    AudioBlock block;
    size_t i = 0;
    for (auto _ : state) {
        block = material[i++ % material.size()];
        DspProcessBlock(&block);
        benchmark::DoNotOptimize(block);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK_FRAMES, benchmark::Counter::kIsRate);
    state.counters["x realtime 44.1k"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * BLOCK_FRAMES / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DspProcessBlock);

void BM_DspProcessorRunReference(benchmark::State& state) {
    const auto& material = Material();
    auto processor = std::make_unique<DspProcessor>();
    DspProcessorInit(processor.get());
    AudioBlock block;
    size_t i = 0;
    for (auto _ : state) {
        block = material[i++ % material.size()];
        DspProcessorRunReference(processor.get(), &block);
        benchmark::DoNotOptimize(block);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK_FRAMES, benchmark::Counter::kIsRate);
    state.counters["x realtime 44.1k"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * BLOCK_FRAMES / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DspProcessorRunReference);

}  // namespace

BENCHMARK_MAIN();
