// Reading IN and writing OUT in chunks of frames, as interleaved 16-bit stereo. Both run on
// the chain's thread: reader and writer threads overlapped the I/O with the chain, but every
// hand-over between threads cost wake-ups and moved the chunk from one core's cache to
// another's, about 40 % more CPU time than the I/O itself (4 % of the whole run).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>

// 256 blocks (1 MiB) a chunk: each read and write is a system call. A quarter of that cost
// about 1 % more CPU time in a plain run.
constexpr sf_count_t STREAM_CHUNK_FRAMES = 262144;

struct StreamChunk {
    int16_t frames[STREAM_CHUNK_FRAMES * 2];
    sf_count_t count;
};

// IN, a chunk at a time. Mono is duplicated into both channels; float and double samples are
// scaled by 32768, rounded and limited to the 16-bit range.
struct StreamReader {
    SNDFILE* file = nullptr;
    int channels = 0;
    bool floatSamples = false;
    std::unique_ptr<StreamChunk> chunk{new StreamChunk};
    std::unique_ptr<int16_t[]> shorts;  // mono samples as read
    std::unique_ptr<float[]> floats;    // float samples as read
    sf_count_t used = 0;
    bool ended = false;           // IN gave a short chunk: nothing more to read
    int peak = 0;                 // largest magnitude of the frames handed out so far
    int error = SF_ERR_NO_ERROR;  // IN's sf_error after its last chunk
};

void StreamReaderStart(StreamReader* reader, SNDFILE* file, int channels, bool floatSamples);
// Up to `want` frames into `stereo`; fewer only at the end of IN (or after a read error).
sf_count_t StreamReaderRead(StreamReader* reader, int16_t* stereo, sf_count_t want);
// After a short read: IN's error state as libsndfile reported it (SF_ERR_NO_ERROR at a
// clean end).
int StreamReaderError(StreamReader* reader);

// OUT, a chunk at a time.
struct StreamWriter {
    SNDFILE* file = nullptr;
    std::unique_ptr<StreamChunk> chunk{new StreamChunk};
    bool failed = false;  // a write came up short
    int peak = 0;         // largest magnitude of the frames queued so far
};

void StreamWriterStart(StreamWriter* writer, SNDFILE* file);
// Queues `count` stereo frames, writing every chunk that fills; false once any write has failed.
bool StreamWriterWrite(StreamWriter* writer, const int16_t* stereo, sf_count_t count);
// Writes what is queued; false if any write failed.
bool StreamWriterFinish(StreamWriter* writer);

// Largest magnitude of n samples (32768 for -32768).
int StreamPeak16(const int16_t* samples, sf_count_t n);

// The inverse of libsndfile's short-to-float read (s / 32768), rounded and clipped; NaN gives 0.
int16_t StreamFloatToShort(float x);
