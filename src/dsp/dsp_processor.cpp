#include "dsp/dsp_processor.h"

#include <cstring>

// Placeholder until the chain lands: passes audio through unchanged.
void DspProcessorInit(DspProcessor* processor) {
    std::memset(processor, 0, sizeof(*processor));
    processor->parameters = DSP_INITIAL_PARAMETERS;
}

void DspProcessorRun(DspProcessor*, AudioBlock*) {}

DspProcessor* DspProgramProcessor() {
    static DspProcessor program = [] {
        DspProcessor p;
        DspProcessorInit(&p);
        return p;
    }();
    return &program;
}

void DspProcessBlock(AudioBlock* block) { DspProcessorRun(DspProgramProcessor(), block); }
