// Entry points shared by the reference loop, the fast path and the processor.
#pragma once

#include "dsp/dsp_processor.h"

// Meter hand-over at the end of a block (nothing without a sink).
void DspMetersHandOver(DspProcessor* processor);
