// Short-term loudness (the last 3 s, LUFS) of the processed audio, measured by the BS.1770
// meter from a copy of the latest blocks when a status line is due.
#pragma once

#include <cstdint>

#include "dsp/audio_block.h"
#include "platform/core/lock.h"

void LiveLoudnessInit(int32_t sampleRate);
// Audio thread, audio lock held: the block just processed.
void LiveLoudnessAppend(const AudioBlock* block);
// Forgets the audio so far (the devices were gone). Takes the lock.
void LiveLoudnessReset(AudioLock* lock);
// 1 with *lufs once 3 s of audio have been appended; takes the lock while it copies them.
int LiveLoudnessShortTerm(AudioLock* lock, double* lufs);

// The most frames LiveLoudnessTakeNew gives at once (3 s at 48000 Hz).
constexpr uint32_t LIVE_LOUDNESS_MAX_FRAMES = 48000 * 3;
// The frames appended since *seen (a running count the caller keeps, 0 at first), oldest
// first, into out (room for LIVE_LOUDNESS_MAX_FRAMES stereo frames): at most the last 3 s.
// Takes the lock while it copies. The number of frames.
uint32_t LiveLoudnessTakeNew(AudioLock* lock, int16_t* out, uint64_t* seen);
