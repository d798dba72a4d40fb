// Recordings that roll over. --record takes a file name or a pattern with strftime fields in
// its file name (air-%Y%m%d-%H%M%S.wav, local time); --record-split SECONDS starts a new file
// whenever the wall clock passes a multiple of SECONDS (3600: on the hour). A file that nears
// the WAVE size limit (4 GiB) rolls to the next one as well. A roll hands the engine the new
// file between two blocks, so each block is in exactly one file: joined, the files are one
// continuous recording. Names made at a roll never replace an existing file: a name that is
// taken gets "-1", "-2", ... before its extension. A disk that fills is reported once
// (disk_full) and again when blocks are written once more (disk_space_back).
#pragma once

#include <cstdint>

#include "files/wave_file.h"
#include "platform/core/lock.h"

struct LiveRecordOptions {
    const char* pattern = nullptr;
    double splitSeconds = 0.0;  // 0: no split
};

// The file module's output open, as vora-live answers its questions (create: yes).
using LiveRecordOpenFile = WaveFile* (*)(const char* path);

// Checks the pattern (fields only in the file name, a name that fits) and picks the first
// file's name: the pattern itself when it has no fields (written from its start, as named),
// else the pattern now, made free. 0 with *why.
int LiveRecordInit(const LiveRecordOptions& options, int32_t sampleRate, LiveRecordOpenFile open, const char** why);
// The file being recorded (or to be continued after an outage).
const char* LiveRecordName();

// Main thread, while the engine records into *file: rolls when due (split, size limit),
// notices a full disk and its end. *file is the new file after a roll (null when the next
// one could not be opened; tried again a few seconds later).
void LiveRecordCheck(WaveFile** file, AudioLock* lock, int64_t nowNs);
int64_t LiveRecordNextNs();
