// Stands in for the processor in the engine tests: passes every block through unchanged,
// so a played slot shows its source, and counts the calls. A test may set a probe that
// runs in place of the pass-through (on the audio thread, lock held).
#include <atomic>

#include "dsp/dsp_processor.h"

namespace {
std::atomic<int> g_calls{0};
std::atomic<void (*)(AudioBlock*)> g_probe{nullptr};
}  // namespace

void DspProcessBlock(AudioBlock* block) {
    g_calls.fetch_add(1);
    if (void (*probe)(AudioBlock*) = g_probe.load()) probe(block);
}
int DspSeamCalls() { return g_calls.load(); }
void DspSeamSetProbe(void (*probe)(AudioBlock*)) { g_probe.store(probe); }
