// The virtual capture device's programme: a deterministic mix of bass notes, a melody of
// tones, noise bursts, level changes and short pauses, repeating every 16 seconds exactly.
// Every frame is a pure function of its index, so any stretch can be rendered again.
#pragma once

#include <cstdint>

constexpr uint32_t TEST_SIGNAL_CYCLE_SECONDS = 16;

// Renders frames [first, first + count) as interleaved stereo 16-bit samples.
void TestSignalRender(uint64_t first, uint32_t count, uint32_t rate, int16_t* out);

// One whole cycle at that rate (TEST_SIGNAL_CYCLE_SECONDS * rate frames), rendered at the
// first call for the rate and kept for the life of the process, so that a device running
// in real time only copies it; null when there is no memory for it.
const int16_t* TestSignalCycle(uint32_t rate);
