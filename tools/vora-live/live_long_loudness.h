// Loudness over the whole run for watchers from afar: the integrated loudness since the start
// (the BS.1770 meter's 400 ms windows kept as a histogram of 0.01 LU bins, so the memory stays
// the same over months) and the true peak (4x oversampled) of the output, of the latest feed
// and the largest since the start. Main thread only, fed with copies of the processed audio.
#pragma once

#include <cstdint>

void LiveLongLoudnessInit(int32_t sampleRate);
// Interleaved stereo frames, in order, as they were played.
void LiveLongLoudnessFeed(const int16_t* stereo, uint32_t frames);
// LUFS; -inf while no window passes the gates.
double LiveLongLoudnessIntegrated();
// dBTP; -inf for silence or nothing fed.
double LiveLongLoudnessTruePeakLatest();
double LiveLongLoudnessTruePeakMax();
