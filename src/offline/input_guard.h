// Opening IN for vora-process. A WAVE file (RIFF, RIFX or RF64) is walked by our own
// bounded chunk walk and handed to libsndfile as a header of ours in front of its data
// chunk: libsndfile's header parsers never see the file's other chunks (some damaged ones
// kept its open busy for ever). Other formats go to libsndfile by name. Files that cannot
// be processed are refused here in words a user understands.
#pragma once

#include <sndfile.h>

#include <cstddef>

// What an open IN holds besides libsndfile's handle (the file behind a WAVE header of ours).
struct InputSource;

// IN opened for reading: a regular file that libsndfile reads, mono or stereo, at 44100 or
// 48000 Hz, of known length. 1 with *file, *info and *source set (close them with
// InputSoundClose); else 0 with the message (starting with the path) in text.
int InputSoundOpen(const char* path, SNDFILE** file, SF_INFO* info, InputSource** source, char* text, size_t n);

// Closes file and frees source; either may be null.
void InputSoundClose(SNDFILE* file, InputSource* source);
