// The unit of capture, processing, playback and file transfer.
#pragma once

#include <cstdint>

constexpr int BLOCK_FRAMES = 1024;
constexpr int BLOCK_BYTES = BLOCK_FRAMES * 4;  // stereo, 16-bit, left then right

struct AudioBlock {
    int16_t samples[BLOCK_FRAMES * 2];  // interleaved, little-endian on the host
};
static_assert(sizeof(AudioBlock) == BLOCK_BYTES);
