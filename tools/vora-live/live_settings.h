// Settings files for a running chain: a file loaded as the program loads it, its values
// stored into the program processor while audio runs, as a load from the window stores
// them (one aligned store per field, each equaliser section's coefficient triple under
// the audio lock, so no block sees half a triple).
#pragma once

#include <cstdint>

#include "platform/core/lock.h"

// 1 when the file was loaded; 0 with *why (a short reason) and the running values kept.
int LiveSettingsReload(const char* path, int32_t sampleRate, AudioLock* lock, const char** why);
