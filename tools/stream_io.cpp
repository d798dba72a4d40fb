/*
 * Moves 16-bit stereo audio between libsndfile and the processing code on background threads, one
 * reading ahead and one writing behind. Each direction has a ring of chunks under one mutex and
 * condition variable: the producer takes a free chunk, fills it without the lock and queues it,
 * and the consumer takes the oldest, uses it without the lock and releases it. An input chunk that
 * is not full marks the end of the file. Start comes before any read or write, and the final error
 * or success is known only after the thread has been joined.
 */
#include "stream_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Returns int because the magnitude of -32768 is 32768, which int16_t cannot hold. Both extremes
// start at 0, so no samples give a peak of 0.
int StreamPeak16(const int16_t* samples, sf_count_t n) {
    // The smallest and largest sample taken separately vectorise as packed minimum and maximum.
    int16_t lo = 0, hi = 0;
    for (sf_count_t i = 0; i < n; ++i) {
        lo = samples[i] < lo ? samples[i] : lo;
        hi = samples[i] > hi ? samples[i] : hi;
    }
    return std::max(-static_cast<int>(lo), static_cast<int>(hi));
}

int16_t StreamFloatToShort(float x) {
    const double v = static_cast<double>(x) * 32768.0;
    // The negated comparison is also true for NaN, which becomes 0 here and does not reach lrint.
    // 1.0f scales to 32768 and is held at 32767 below.
    if (!(v > -32768.0)) return v != v ? 0 : -32768;
    if (v >= 32767.0) return 32767;
    return static_cast<int16_t>(std::lrint(v));
}

namespace {

// Producer side: waits for a free chunk; null once the other side stopped.
StreamChunk* RingFree(StreamRing* ring) {
    std::unique_lock<std::mutex> hold(ring->lock);
    ring->changed.wait(hold, [&] { return ring->stop || ring->queued < STREAM_CHUNKS; });
    if (ring->stop) return nullptr;
    // The first slot behind the queued ones, wrapping round: in a ring of 4 with head 3 and 2
    // queued it is slot 1. It is not counted until RingQueue, so there may be only one producer,
    // holding one chunk at a time.
    return &ring->chunks[(ring->head + ring->queued) % STREAM_CHUNKS];
}

void RingQueue(StreamRing* ring, bool last) {
    {
        std::lock_guard<std::mutex> hold(ring->lock);
        ++ring->queued;
        // Set under the same lock as the count, so the consumer cannot see the end without the
        // last chunk.
        if (last) ring->ended = true;
    }
    ring->changed.notify_all();
}

// Consumer side: the next filled chunk, or null when the producer has ended or stopped.
StreamChunk* RingNext(StreamRing* ring) {
    std::unique_lock<std::mutex> hold(ring->lock);
    ring->changed.wait(hold, [&] { return ring->queued > 0 || ring->ended || ring->stop; });
    // Chunks still queued are delivered after the end, but a stop discards them. The chunk
    // returned stays counted, so the producer cannot refill it before RingRelease.
    if (ring->queued == 0 || ring->stop) return nullptr;
    return &ring->chunks[ring->head];
}

void RingRelease(StreamRing* ring) {
    {
        std::lock_guard<std::mutex> hold(ring->lock);
        ring->head = (ring->head + 1) % STREAM_CHUNKS;
        --ring->queued;
    }
    ring->changed.notify_all();
}

void RingStop(StreamRing* ring) {
    {
        std::lock_guard<std::mutex> hold(ring->lock);
        ring->stop = true;
    }
    ring->changed.notify_all();
}

void ReaderMain(StreamReader* reader) {
    const int ch = reader->channels;
    // Only the buffer that the input needs gets a size; 16-bit stereo is read straight into the
    // chunk.
    std::vector<int16_t> shorts(ch == 1 && !reader->floatSamples ? STREAM_CHUNK_FRAMES : 0);
    std::vector<float> floats(reader->floatSamples ? static_cast<size_t>(STREAM_CHUNK_FRAMES * ch) : 0);
    for (;;) {
        StreamChunk* chunk = RingFree(&reader->ring);
        if (!chunk) return;
        sf_count_t n;
        if (reader->floatSamples) {
            n = sf_readf_float(reader->file, floats.data(), STREAM_CHUNK_FRAMES);
            for (sf_count_t i = 0; i < n; ++i) {
                const int16_t l = StreamFloatToShort(floats[static_cast<size_t>(i * ch)]);
                chunk->frames[2 * i] = l;
                chunk->frames[2 * i + 1] = ch == 2 ? StreamFloatToShort(floats[static_cast<size_t>(i * ch + 1)]) : l;
            }
        } else if (ch == 1) {
            n = sf_readf_short(reader->file, shorts.data(), STREAM_CHUNK_FRAMES);
            for (sf_count_t i = 0; i < n; ++i) chunk->frames[2 * i] = chunk->frames[2 * i + 1] = shorts[static_cast<size_t>(i)];
        } else {
            n = sf_readf_short(reader->file, chunk->frames, STREAM_CHUNK_FRAMES);
        }
        chunk->count = n > 0 ? n : 0;
        chunk->peak = StreamPeak16(chunk->frames, 2 * chunk->count);
        // A file that exactly fills its last chunk is followed by an empty one, so the consumer
        // still sees a short chunk.
        const bool last = chunk->count < STREAM_CHUNK_FRAMES;
        if (last) reader->error = sf_error(reader->file);  // read after the join
        RingQueue(&reader->ring, last);
        if (last) return;
    }
}

void WriterMain(StreamWriter* writer) {
    for (;;) {
        StreamChunk* chunk = RingNext(&writer->ring);
        if (!chunk) return;
        writer->peak = std::max(writer->peak, StreamPeak16(chunk->frames, 2 * chunk->count));
        // A short write counts as a failure, for example when the disk is full.
        const bool ok = chunk->count == 0 || sf_writef_short(writer->file, chunk->frames, chunk->count) == chunk->count;
        if (!ok) {
            {
                std::lock_guard<std::mutex> hold(writer->ring.lock);
                writer->failed = true;
            }
            RingStop(&writer->ring);  // the main thread must not wait for room any more
            return;
        }
        RingRelease(&writer->ring);
    }
}

}  // namespace

StreamReader::~StreamReader() {
    // The thread may be waiting for a free chunk, and without the stop the join would hang. The
    // SNDFILE must stay open until then.
    RingStop(&ring);
    if (thread.joinable()) thread.join();
}

void StreamReaderStart(StreamReader* reader, SNDFILE* file, int channels, bool floatSamples) {
    reader->file = file;
    reader->channels = channels;
    reader->floatSamples = floatSamples;
    // The thread keeps this pointer, so the fields are set first and the reader must not move
    // while it runs.
    reader->thread = std::thread(ReaderMain, reader);
}

// Gathers across chunks: with 300 frames left and 1000 wanted, it copies 300 and then 700 from the
// next. A result below want means the end of the input.
sf_count_t StreamReaderRead(StreamReader* reader, int16_t* stereo, sf_count_t want) {
    sf_count_t got = 0;
    while (got < want) {
        if (!reader->current) {
            reader->current = RingNext(&reader->ring);
            reader->used = 0;
            if (!reader->current) break;
            reader->peak = std::max(reader->peak, reader->current->peak);
        }
        StreamChunk* chunk = reader->current;
        sf_count_t take = chunk->count - reader->used;
        if (take > want - got) take = want - got;
        std::memcpy(stereo + 2 * got, chunk->frames + 2 * reader->used, sizeof(int16_t) * 2 * static_cast<size_t>(take));
        got += take;
        reader->used += take;
        if (reader->used == chunk->count) {
            // Read before the release, after which the reader thread may refill the chunk.
            const bool last = chunk->count < STREAM_CHUNK_FRAMES;
            reader->current = nullptr;
            RingRelease(&reader->ring);
            if (last) break;
        }
    }
    return got;
}

// Call it only once the input is used up: a reader thread waiting for room in a full ring would
// never end, and neither would the join.
int StreamReaderError(StreamReader* reader) {
    if (reader->thread.joinable()) reader->thread.join();
    return reader->error;
}

StreamWriter::~StreamWriter() {
    // Without StreamWriterFinish before it, this drops the chunks still queued.
    RingStop(&ring);
    if (thread.joinable()) thread.join();
}

void StreamWriterStart(StreamWriter* writer, SNDFILE* file) {
    writer->file = file;
    writer->thread = std::thread(WriterMain, writer);
}

bool StreamWriterWrite(StreamWriter* writer, const int16_t* stereo, sf_count_t count) {
    while (count > 0) {
        if (!writer->filling) {
            writer->filling = RingFree(&writer->ring);
            // A write error shows up here only when a new chunk is needed, so the result of
            // StreamWriterFinish has to be checked too.
            if (!writer->filling) return false;
            writer->filling->count = 0;
        }
        StreamChunk* chunk = writer->filling;
        sf_count_t take = STREAM_CHUNK_FRAMES - chunk->count;
        if (take > count) take = count;
        std::memcpy(chunk->frames + 2 * chunk->count, stereo, sizeof(int16_t) * 2 * static_cast<size_t>(take));
        chunk->count += take;
        stereo += 2 * take;
        count -= take;
        if (chunk->count == STREAM_CHUNK_FRAMES) {
            writer->filling = nullptr;
            RingQueue(&writer->ring, false);
        }
    }
    return true;
}

bool StreamWriterFinish(StreamWriter* writer) {
    // Full chunks were already queued, so a chunk still held here is the partial last one.
    // Otherwise only the end is signalled, and the join waits until the queue is written.
    if (writer->filling) {
        writer->filling = nullptr;
        RingQueue(&writer->ring, true);
    } else {
        {
            std::lock_guard<std::mutex> hold(writer->ring.lock);
            writer->ring.ended = true;
        }
        writer->ring.changed.notify_all();
    }
    if (writer->thread.joinable()) writer->thread.join();
    std::lock_guard<std::mutex> hold(writer->ring.lock);
    return !writer->failed;
}
