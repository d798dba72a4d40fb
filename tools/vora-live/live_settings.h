// Settings files for a running chain: a file read whole and checked first, then loaded as
// the program loads it from that very copy, its values stored into the program processor
// while audio runs, as a load from the window stores them (one aligned store per field,
// each equaliser section's coefficient triple under the audio lock, so no block sees half
// a triple). A file that is empty, cut short, being written or not a settings file at all
// is refused and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dsp/dsp_parameters.h"
#include "platform/core/lock.h"

// The file's whole text when it reads as a settings file: 1, or 0 with *why (a short
// reason: missing, unreadable, empty, not text, changed while read, cut short in a line,
// no known section).
int LiveSettingsRead(const char* path, std::string* text, const char** why);
// The checks on text already read (those that do not need the file).
int LiveSettingsCheckText(std::string_view text, const char** why);
// The parameters as the file's text gives them (defaults for what it leaves out).
void LiveSettingsParameters(const char* path, std::string_view text, int32_t sampleRate, DspParameters* out);
// 1 when the file was loaded; 0 with *why and the running values kept.
int LiveSettingsReload(const char* path, int32_t sampleRate, AudioLock* lock, const char** why);
