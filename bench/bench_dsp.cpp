// Throughput of the chain on programme-like material, in frames per second on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "bench_material.h"
#include "dsp/dsp_processor.h"
#include "files/settings_load.h"

namespace {

const std::vector<AudioBlock>& Material() {
    static const std::vector<AudioBlock> material = BenchProgramme(256);
    return material;
}

// Both run the settings the program starts with (and vora-process uses without a settings
// file): every stage in use, every control at its default.
void BM_DspProcessBlock(benchmark::State& state) {
    const auto& material = Material();
    SettingsDefaultParameters(44100, &DspProgramProcessor()->parameters);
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

// At the live pace: one block every block period (23.2 ms at 44100 Hz), as the capture
// handler runs it. Only the block's own CPU time counts; between blocks the caches cool
// down (on a busy machine other programs take them over), which the back-to-back figure
// above does not show.
void BM_DspProcessBlockLivePace(benchmark::State& state) {
    const auto& material = Material();
    SettingsDefaultParameters(44100, &DspProgramProcessor()->parameters);
    AudioBlock block;
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 * BLOCK_FRAMES / 44100));
        block = material[i++ % material.size()];
        state.ResumeTiming();
        DspProcessBlock(&block);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_DspProcessBlockLivePace)->Iterations(200);

void BM_DspProcessorRunReference(benchmark::State& state) {
    const auto& material = Material();
    auto processor = std::make_unique<DspProcessor>();
    DspProcessorInit(processor.get());
    SettingsDefaultParameters(44100, &processor->parameters);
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
