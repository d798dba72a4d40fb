// --ceiling DBTP live: the true-peak limiter of vora-process (src/measure) on every block as
// it leaves the chain, before it goes to the output and into the recording, so both hold the
// same limited audio. It delays the audio by TRUE_PEAK_LIMITER_DELAY_FRAMES. The limited
// output's true peak is measured again and the frames above the ceiling are counted as overs.
#pragma once

#include <cstdint>

#include "dsp/audio_block.h"

// Before the engine opens; without a call the blocks pass unchanged.
void LiveCeilingInit(double ceilingDbtp, int32_t sampleRate);
int LiveCeilingOn();
// Audio thread, audio lock held: the block limited in place.
void LiveCeilingBlock(AudioBlock* block);
// The delay it adds, in frames (0 when off).
int LiveCeilingDelayFrames();
