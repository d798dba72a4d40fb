// Opening IN for vora-process. A RIFF WAVE file is first walked by our own bounded chunk
// walk: libsndfile follows the sizes of the chunks it knows, and a size that passes the
// end of the file can keep its open busy for ever. Such files, and WAVE headers that give
// no usable channel count or sample rate, are refused here in words a user understands.
#pragma once

#include <sndfile.h>

#include <cstddef>

// IN opened for reading: a regular file, walked as above, that libsndfile reads, mono or
// stereo, at 44100 or 48000 Hz, of known length. 1 with *file and *info set; else 0 with
// the message (starting with the path) in text.
int InputSoundOpen(const char* path, SNDFILE** file, SF_INFO* info, char* text, size_t n);
