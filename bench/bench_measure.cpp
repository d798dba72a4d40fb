// What measuring and the true-peak ceiling cost per part, on the chain's dense output (ten
// minutes of the programme-like material through the default settings): CPU seconds of the
// thread for each, best of three runs.
//
//   cmake --build build --target vora_bench_measure && build/bench/vora_bench_measure
#include <time.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "bench_material.h"
#include "dsp/dsp_processor.h"
#include "files/settings_load.h"
#include "measure/loudness.h"
#include "measure/true_peak_limiter.h"

namespace {

// Builds both signals once, then times each part separately over the same blocks. The chain fills
// the output before any timing starts, because the meters, the peak detector and the limiter all
// read it. Each timed part is a closure run three times on the calling thread, so it must leave
// the shared input and output blocks unchanged for the next run. The figures are printed together
// at the end.
constexpr int RATE = 44100;
// Integer division drops the partial block: with 1024-frame blocks, 26460000 / 1024 gives 25839
// blocks, 864 frames short of ten minutes.
constexpr int BLOCKS = 600 * RATE / BLOCK_FRAMES;  // ten minutes

// Counts only CPU time of the calling thread, so sleeping, being preempted or work on another
// thread does not add to it.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The lowest time is the one least disturbed by other load: runs of 2.1, 1.9 and 2.0 s give 1.9.
// The start value only has to exceed any real run.
double Best(const std::function<void()>& run) {
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        const double start = ThreadSeconds();
        run();
        const double took = ThreadSeconds() - start;
        best = took < best ? took : best;
    }
    return best;
}

}  // namespace

int main() {
    // The input (repeated) and the chain's output: what IN and OUT are in a --report run.
    const std::vector<AudioBlock> material = BenchProgramme(256);
    std::vector<AudioBlock> in(BLOCKS), out(BLOCKS);
    static DspProcessor processor;
    DspProcessorInit(&processor);
    SettingsDefaultParameters(RATE, &processor.parameters);
    for (int b = 0; b < BLOCKS; ++b) {
        in[static_cast<size_t>(b)] = material[static_cast<size_t>(b) % material.size()];
        out[static_cast<size_t>(b)] = in[static_cast<size_t>(b)];
        // The chain works in place, hence the copy into the output first.
        DspProcessorRun(&processor, &out[static_cast<size_t>(b)]);
    }
    const double chain = Best([&] {
        for (int b = 0; b < BLOCKS; ++b) {
            // A fresh copy keeps the input intact for later runs; its cost is part of the figure.
            // The processor carries its state on from the previous pass.
            AudioBlock block = in[static_cast<size_t>(b)];
            DspProcessorRun(&processor, &block);
        }
    });
    auto meter = [&](const std::vector<AudioBlock>& blocks) {
        return Best([&] {
            // A new meter per run keeps earlier runs out of its state, so creating and destroying
            // it are timed too.
            LoudnessMeter* m = LoudnessMeterCreate(RATE);
            for (const AudioBlock& block : blocks) LoudnessMeterAdd(m, block.samples, BLOCK_FRAMES);
            LoudnessMeterFinish(m);
            LoudnessMeterDestroy(m);
        });
    };
    const double meterIn = meter(in), meterOut = meter(out);
    const double pair = Best([&] {
        LoudnessMeter* a = LoudnessMeterCreate(RATE);
        LoudnessMeter* b = LoudnessMeterCreate(RATE);
        for (int k = 0; k < BLOCKS; ++k) {
            // Both meters advance by the same block in one call, to compare with the sum of the
            // two separate meter figures.
            LoudnessMeterAddPair(a, in[static_cast<size_t>(k)].samples, b, out[static_cast<size_t>(k)].samples,
                                 BLOCK_FRAMES, true, true);
        }
        LoudnessMeterFinish(a);
        LoudnessMeterFinish(b);
        LoudnessMeterDestroy(a);
        LoudnessMeterDestroy(b);
    });
    const double everyPeak = Best([&] {
        static TruePeakDetector detector;
        // The static detector outlives a run, so it is initialised again at the start of each.
        TruePeakInit(&detector);
        float peaks[BLOCK_FRAMES];
        for (const AudioBlock& block : out) TruePeakDetect(&detector, block.samples, BLOCK_FRAMES, peaks);
    });
    const double limiter = Best([&] {
        static TruePeakLimiter l;
        TruePeakLimiterInit(&l, -1.0, RATE);
        for (int b = 0; b < BLOCKS; ++b) {
            // Limiting happens in the copy, so every run gets the unlimited output.
            AudioBlock block = out[static_cast<size_t>(b)];
            TruePeakLimiterRun(&l, block.samples, BLOCK_FRAMES);
        }
    });
    std::printf("CPU seconds for ten minutes of 44100 Hz stereo (best of 3):\n");
    std::printf("  %-44s %6.3f\n", "chain (default settings)", chain);
    std::printf("  %-44s %6.3f\n", "meter on IN (loudness, peaks)", meterIn);
    std::printf("  %-44s %6.3f\n", "meter on OUT", meterOut);
    std::printf("  %-44s %6.3f\n", "meters on IN and OUT side by side (--report)", pair);
    std::printf("  %-44s %6.3f\n", "true peak of every OUT frame, interpolated", everyPeak);
    std::printf("  %-44s %6.3f\n", "true-peak limiter at -1 dBTP on OUT", limiter);
    return 0;
}
