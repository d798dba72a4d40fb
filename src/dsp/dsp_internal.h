// Entry points shared by the reference loop, the fast path and the processor.
#pragma once

#include "dsp/dsp_processor.h"

// Meter hand-over at the end of a block (nothing without a sink).
void DspMetersHandOver(DspProcessor* processor);

// Block-at-a-time path (AVX2); only call when DspFastPathAvailable().
void DspProcessorRunFastAvx2(DspProcessor* processor, AudioBlock* block);
// The same built with AVX-512, or null where this build or this processor has none; the
// processor takes it before the AVX2 one.
DspBlockRun DspFastPathAvx512();
// What DspProcessorInit gives a processor to run on this machine: the widest fast path it
// has, else the reference loop.
DspBlockRun DspProcessorRunChosen();
// The fast path's Q31 quotients floor(half * 2^32 / (divisor [+1])), eight at a time.
void DspQuotientsAvx2(const int32_t* divisors, int32_t* out, int count, int32_t half, bool plusOne);
// The same from the AVX-512 build, or null where the processor or the build has none.
using DspQuotients = void (*)(const int32_t* divisors, int32_t* out, int count, int32_t half, bool plusOne);
DspQuotients DspQuotientsAvx512();

// Stages of the fast path, for the bench's per-stage clock (a build with VORA_DSP_STAGE_CLOCK
// adds the time stamp counter ticks of each stage into g_dspStageCycles).
enum DspStage {
    DSP_STAGE_RINGS = 0,  // with the sweep over the code
    DSP_STAGE_INPUT,
    DSP_STAGE_SPLIT,
    DSP_STAGE_AGC,
    DSP_STAGE_DRIVE,
    DSP_STAGE_COMPRESSOR,
    DSP_STAGE_LIMITER,  // runs inside the compressor's loop: its clock counts there
    DSP_STAGE_LOOKAHEAD,
    DSP_STAGE_MERGE,
    DSP_STAGE_OUTPUT,
    DSP_STAGE_COUNT,
};
#if defined(VORA_DSP_STAGE_CLOCK)
extern uint64_t g_dspStageCycles[DSP_STAGE_COUNT];
#endif
