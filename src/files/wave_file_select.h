// The modal dialog in which the user picks the input or output WAVE file: drives and
// directories in one list, the files with the chosen extension in another, Open, Close,
// Filter and Quit.
#pragma once

#include "files/wave_file.h"
#include "platform/core/handle.h"

// name and path are the caller's MAX_PATH_CHARS buffers: read at the start, written when a
// file is opened or closed. Returns the file current at the end: the one passed in after
// Quit, the newly opened one after Open, null after Close.
WaveFile* WaveFileSelect(WaveFile* current, char* name, char* path, int output, WindowHandle owner,
                         const char* caption);
