// What libsndfile forgives in a RIFF WAVE file and we do not.
#pragma once

// 1 when the file is RIFF WAVE and its data chunk declares more bytes than the file holds
// (a cut-off copy or download). A declared size of 0 or 0xFFFFFFFF marks a stream that was
// never finalised and is not taken as truncation.
int WaveDataTruncated(const char* path);
