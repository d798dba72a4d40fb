// Entry points shared by the reference loop, the fast path and the processor.
#pragma once

#include "dsp/dsp_processor.h"

// Meter hand-over at the end of a block (nothing without a sink).
void DspMetersHandOver(DspProcessor* processor);

// Block-at-a-time path (AVX2); only call when DspFastPathAvailable().
void DspProcessorRunFastAvx2(DspProcessor* processor, AudioBlock* block);
// The fast path's Q31 quotients floor(half * 2^32 / (divisor [+1])), eight at a time.
void DspQuotientsAvx2(const int32_t* divisors, int32_t* out, int count, int32_t half, bool plusOne);
