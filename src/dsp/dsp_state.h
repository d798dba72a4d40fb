// Every filter history, delay line, envelope, pointer and accumulator of the chain.
// Zero at start except the initial values set by DspProcessorInit; never cleared afterwards.
#pragma once

#include <cstdint>

struct DspState {
    int32_t placeholder;  // filled in by the chain
};
