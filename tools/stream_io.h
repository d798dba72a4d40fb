// Reading IN and writing OUT on threads of their own, so that decoding, encoding and the
// file system's time overlap the chain instead of adding to it. The chain itself stays on
// the calling thread. Frames move as interleaved 16-bit stereo in chunks.
#pragma once

#include <sndfile.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// 64 blocks a chunk: each hand-over can wake the other thread, which costs a system call.
constexpr sf_count_t STREAM_CHUNK_FRAMES = 65536;
constexpr int STREAM_CHUNKS = 4;  // per direction

struct StreamChunk {
    int16_t frames[STREAM_CHUNK_FRAMES * 2];
    sf_count_t count;
    int peak;  // largest magnitude of its samples, taken by the thread that reads IN
};

// A ring of chunks between one producer and one consumer thread.
struct StreamRing {
    std::unique_ptr<StreamChunk[]> chunks{new StreamChunk[STREAM_CHUNKS]};
    std::mutex lock;
    std::condition_variable changed;
    int head = 0;        // next chunk to drain
    int queued = 0;      // chunks filled and not yet drained
    bool ended = false;  // the producer has queued its last chunk
    bool stop = false;   // a side gave up: the other ends at once
};

// IN, read ahead. Mono is duplicated into both channels; float and double samples are
// scaled by 32768, rounded and limited to the 16-bit range.
struct StreamReader {
    SNDFILE* file = nullptr;
    int channels = 0;
    bool floatSamples = false;
    StreamRing ring;
    std::thread thread;
    StreamChunk* current = nullptr;
    sf_count_t used = 0;
    int peak = 0;                 // largest magnitude of the frames handed out so far, by whole chunks
    int error = SF_ERR_NO_ERROR;  // IN's sf_error when the reader ended
    ~StreamReader();
};

void StreamReaderStart(StreamReader* reader, SNDFILE* file, int channels, bool floatSamples);
// Up to `want` frames into `stereo`; fewer only at the end of IN (or after a read error).
sf_count_t StreamReaderRead(StreamReader* reader, int16_t* stereo, sf_count_t want);
// After a short read: IN's error state as libsndfile reported it (SF_ERR_NO_ERROR at a
// clean end). Ends the reader thread.
int StreamReaderError(StreamReader* reader);

// OUT, written behind.
struct StreamWriter {
    SNDFILE* file = nullptr;
    StreamRing ring;
    std::thread thread;
    StreamChunk* filling = nullptr;
    bool failed = false;  // a write came up short (under the ring's lock)
    int peak = 0;         // largest magnitude of the frames written, by the writing thread
    ~StreamWriter();
};

void StreamWriterStart(StreamWriter* writer, SNDFILE* file);
// Queues `count` stereo frames; false once any write has failed.
bool StreamWriterWrite(StreamWriter* writer, const int16_t* stereo, sf_count_t count);
// Writes what is queued and ends the thread; false if any write failed. `peak` is then final.
bool StreamWriterFinish(StreamWriter* writer);

// Largest magnitude of n samples (32768 for -32768). Both threads take the peaks of what they
// move, so the chain's thread does not.
int StreamPeak16(const int16_t* samples, sf_count_t n);

// The inverse of libsndfile's short-to-float read (s / 32768), rounded and clipped; NaN gives 0.
int16_t StreamFloatToShort(float x);
