// The fixed-point chain as a reentrant object: parameters, state and meter values,
// processed one AudioBlock at a time. The program uses the one static instance behind
// DspProcessBlock; tests and the offline tool make their own.
#pragma once

#include "dsp/audio_block.h"
#include "dsp/dsp_meters.h"
#include "dsp/dsp_parameters.h"
#include "dsp/dsp_scratch.h"
#include "dsp/dsp_state.h"

// Input-to-output delay of the chain in frames. The four bands take 1153 (HF), 1152 (Mid1),
// 1150 (Mid2) and 1149 (Bass); this is their middle, so every band lies within 2 frames.
constexpr int DSP_CHAIN_DELAY_FRAMES = 1151;

struct DspProcessor;
// One block through the chain: the reference loop or one of the fast paths.
using DspBlockRun = void (*)(DspProcessor* processor, AudioBlock* block);

struct DspProcessor {
    DspBlockRun run;  // chosen for this machine by DspProcessorInit
    DspParameters parameters;
    DspState state;
    DspMeterValues meters;
    const DspMeterSink* sink;  // null: nothing is handed over and the values keep collecting
    DspScratch scratch;        // working memory of the fast path, not state
    uint64_t lastBlockEnd;     // fast path: time stamp counter when its last block ended
};

// Initial parameters, initial state, every meter value 0, no sink, and the widest path this
// machine runs.
void DspProcessorInit(DspProcessor* processor);
// Processes the block in place, then hands the meter values to the sink.
void DspProcessorRun(DspProcessor* processor, AudioBlock* block);
// The same chain as a plain per-sample loop; the fast path of DspProcessorRun is held
// bit-equal to it.
void DspProcessorRunReference(DspProcessor* processor, AudioBlock* block);
// True when DspProcessorRun takes the vectorised path on this machine.
bool DspFastPathAvailable();

// The program's instance.
DspProcessor* DspProgramProcessor();
void DspProcessBlock(AudioBlock* block);
