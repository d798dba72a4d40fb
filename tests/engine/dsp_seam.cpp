// Stands in for the processor in the engine tests: passes every block through unchanged,
// so a played slot shows its source, and counts the calls.
#include <atomic>

#include "dsp/dsp_processor.h"

namespace {
std::atomic<int> g_calls{0};
}

void DspProcessBlock(AudioBlock*) { g_calls.fetch_add(1); }
int DspSeamCalls() { return g_calls.load(); }
