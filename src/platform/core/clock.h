// High-resolution performance counter.
#pragma once

#include <cstdint>

int64_t PerfCounterFrequency();  // counts per second
int64_t PerfCounterRead();

// Tests substitute the counter; null restores the host's.
using PerfCounterSource = int64_t (*)();
void PerfCounterOverride(PerfCounterSource source, int64_t frequency);
