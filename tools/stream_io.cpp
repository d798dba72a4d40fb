#include "stream_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
    return &ring->chunks[(ring->head + ring->queued) % STREAM_CHUNKS];
}

void RingQueue(StreamRing* ring, bool last) {
    {
        std::lock_guard<std::mutex> hold(ring->lock);
        ++ring->queued;
        if (last) ring->ended = true;
    }
    ring->changed.notify_all();
}

// Consumer side: the next filled chunk, or null when the producer has ended or stopped.
StreamChunk* RingNext(StreamRing* ring) {
    std::unique_lock<std::mutex> hold(ring->lock);
    ring->changed.wait(hold, [&] { return ring->queued > 0 || ring->ended || ring->stop; });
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

// Reads up to BLOCK_FRAMES frames of IN into one block as stereo; the frames read.
sf_count_t ReadBlock(StreamReader* reader, AudioBlock* block, std::vector<int16_t>& shorts, std::vector<float>& floats) {
    const int ch = reader->channels;
    int16_t* out = block->samples;
    sf_count_t n;
    if (reader->floatSamples) {
        n = sf_readf_float(reader->file, floats.data(), BLOCK_FRAMES);
        for (sf_count_t i = 0; i < n; ++i) {
            const int16_t l = StreamFloatToShort(floats[static_cast<size_t>(i * ch)]);
            out[2 * i] = l;
            out[2 * i + 1] = ch == 2 ? StreamFloatToShort(floats[static_cast<size_t>(i * ch + 1)]) : l;
        }
    } else if (ch == 1) {
        n = sf_readf_short(reader->file, shorts.data(), BLOCK_FRAMES);
        for (sf_count_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = shorts[static_cast<size_t>(i)];
    } else {
        n = sf_readf_short(reader->file, out, BLOCK_FRAMES);
    }
    return n > 0 ? n : 0;
}

void ReaderMain(StreamReader* reader) {
    const int ch = reader->channels;
    std::vector<int16_t> shorts(ch == 1 && !reader->floatSamples ? BLOCK_FRAMES : 0);
    std::vector<float> floats(reader->floatSamples ? static_cast<size_t>(BLOCK_FRAMES * ch) : 0);
    for (;;) {
        StreamChunk* chunk = RingFree(&reader->ring);
        if (!chunk) return;
        chunk->count = 0;
        chunk->peak = 0;
        for (AudioBlock& block : chunk->blocks) {
            const sf_count_t n = ReadBlock(reader, &block, shorts, floats);
            chunk->count += n;
            chunk->peak = std::max(chunk->peak, StreamPeak16(block.samples, 2 * n));
            if (n < BLOCK_FRAMES) break;
        }
        const bool last = chunk->count < STREAM_CHUNK_FRAMES;
        if (last) reader->error = sf_error(reader->file);  // read after the join
        RingQueue(&reader->ring, last);
        if (last) return;
    }
}

// Frame f of a chunk.
int16_t* ChunkFrame(StreamChunk* chunk, sf_count_t f) {
    return chunk->blocks[f / BLOCK_FRAMES].samples + 2 * (f % BLOCK_FRAMES);
}

void WriterMain(StreamWriter* writer) {
    for (;;) {
        StreamChunk* chunk = RingNext(&writer->ring);
        if (!chunk) return;
        bool ok = true;
        for (sf_count_t f = 0; ok && f < chunk->count; f += BLOCK_FRAMES) {
            const sf_count_t n = std::min<sf_count_t>(BLOCK_FRAMES, chunk->count - f);
            const int16_t* samples = ChunkFrame(chunk, f);
            writer->peak = std::max(writer->peak, StreamPeak16(samples, 2 * n));
            ok = sf_writef_short(writer->file, samples, n) == n;
        }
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
    RingStop(&ring);
    if (thread.joinable()) thread.join();
}

void StreamReaderStart(StreamReader* reader, SNDFILE* file, int channels, bool floatSamples) {
    reader->file = file;
    reader->channels = channels;
    reader->floatSamples = floatSamples;
    reader->thread = std::thread(ReaderMain, reader);
}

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
        // Within the current block of the chunk.
        sf_count_t take = std::min(chunk->count - reader->used, BLOCK_FRAMES - reader->used % BLOCK_FRAMES);
        if (take > want - got) take = want - got;
        std::memcpy(stereo + 2 * got, ChunkFrame(chunk, reader->used), sizeof(int16_t) * 2 * static_cast<size_t>(take));
        got += take;
        reader->used += take;
        if (reader->used == chunk->count) {
            const bool last = chunk->count < STREAM_CHUNK_FRAMES;
            reader->current = nullptr;
            RingRelease(&reader->ring);
            if (last) break;
        }
    }
    return got;
}

AudioBlock* StreamReaderNextBlock(StreamReader* reader, sf_count_t* frames) {
    *frames = 0;
    StreamChunk* chunk = reader->current;
    if (chunk && reader->used == chunk->count) {
        // The caller is done with the chunk's last block.
        const bool last = chunk->count < STREAM_CHUNK_FRAMES;
        reader->current = nullptr;
        RingRelease(&reader->ring);
        if (last) return nullptr;
    }
    if (!reader->current) {
        reader->current = RingNext(&reader->ring);
        reader->used = 0;
        if (!reader->current) return nullptr;
        reader->peak = std::max(reader->peak, reader->current->peak);
    }
    chunk = reader->current;
    if (reader->used == chunk->count) return nullptr;  // an empty last chunk
    AudioBlock* block = &chunk->blocks[reader->used / BLOCK_FRAMES];
    *frames = std::min<sf_count_t>(BLOCK_FRAMES, chunk->count - reader->used);
    reader->used += *frames;
    return block;
}

int StreamReaderError(StreamReader* reader) {
    if (reader->thread.joinable()) reader->thread.join();
    return reader->error;
}

StreamWriter::~StreamWriter() {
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
            if (!writer->filling) return false;
            writer->filling->count = 0;
        }
        StreamChunk* chunk = writer->filling;
        // Within the current block of the chunk.
        sf_count_t take = BLOCK_FRAMES - chunk->count % BLOCK_FRAMES;
        if (take > count) take = count;
        std::memcpy(ChunkFrame(chunk, chunk->count), stereo, sizeof(int16_t) * 2 * static_cast<size_t>(take));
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
