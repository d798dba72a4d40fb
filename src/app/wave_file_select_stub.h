// Stand-in for the wave file selector dialog until it exists: it returns the current file
// and leaves the name and path buffers alone, as the dialog's Quit does.
#pragma once

#include "platform/core/handle.h"

struct WaveFile;

WaveFile* WaveFileSelectStandIn(WaveFile* current, char* name, char* path, int output,
                                WindowHandle owner, const char* caption);
