// The virtual capture device's programme: a deterministic mix of bass notes, a melody of
// tones, noise bursts, level changes and short pauses, repeating every 16 seconds. Every
// frame is a pure function of its index, so any stretch can be rendered again.
#pragma once

#include <cstdint>

constexpr uint32_t TEST_SIGNAL_CYCLE_SECONDS = 16;

// Renders frames [first, first + count) as interleaved stereo 16-bit samples.
void TestSignalRender(uint64_t first, uint32_t count, uint32_t rate, int16_t* out);
