/*
 * Moves 16-bit stereo between libsndfile and callers whose block sizes need not match the chunk
 * size. On the way in, a chunk is read and converted once the one before is used up, then handed
 * out piece by piece; on the way out, frames collect in a chunk that is written when full. A start
 * call must come before the reads or writes, and the writer needs its finish call, since a partly
 * filled chunk stays in memory until then. The SNDFILE is left open on both sides.
 */
#include "offline/stream_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Both extremes start at 0, so an empty block gives 0.
int StreamPeak16(const int16_t* samples, sf_count_t n) {
    // The smallest and largest sample taken separately, as packed minimum and maximum. Four
    // pairs of them side by side: one pair waits on each step before, and the loop ran at
    // that pace (it is two passes over every block a file run reads and writes).
    int16_t lo = 0, hi = 0;
    sf_count_t i = 0;
#if defined(__SSE2__)
    __m128i mins[4], maxs[4];
    for (int k = 0; k < 4; ++k) mins[k] = maxs[k] = _mm_setzero_si128();
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i + 8 * k));
            mins[k] = _mm_min_epi16(mins[k], v);
            maxs[k] = _mm_max_epi16(maxs[k], v);
        }
    }
    alignas(16) int16_t m[2][8];
    _mm_store_si128(reinterpret_cast<__m128i*>(m[0]), _mm_min_epi16(_mm_min_epi16(mins[0], mins[1]), _mm_min_epi16(mins[2], mins[3])));
    _mm_store_si128(reinterpret_cast<__m128i*>(m[1]), _mm_max_epi16(_mm_max_epi16(maxs[0], maxs[1]), _mm_max_epi16(maxs[2], maxs[3])));
    for (int k = 0; k < 8; ++k) {
        lo = m[0][k] < lo ? m[0][k] : lo;
        hi = m[1][k] > hi ? m[1][k] : hi;
    }
#endif
    // The samples left after the last full group of 32, or all of them without SSE2: for n = 70
    // the packed loop covers 64 and this one 6.
    for (; i < n; ++i) {
        lo = samples[i] < lo ? samples[i] : lo;
        hi = samples[i] > hi ? samples[i] : hi;
    }
    // Negated as an int, because 32768 does not fit in 16 bits.
    return std::max(-static_cast<int>(lo), static_cast<int>(hi));
}

int16_t StreamFloatToShort(float x) {
    const double v = static_cast<double>(x) * 32768.0;
    // Written as a negated test so that NaN, which fails every ordered comparison, lands here too.
    // Limiting comes before lrint so that the cast stays in range: 1.0 scales to 32768 and gives
    // 32767.
    if (!(v > -32768.0)) return v != v ? 0 : -32768;
    if (v >= 32767.0) return 32767;
    return static_cast<int16_t>(std::lrint(v));
}

namespace {

// The next chunk of IN as stereo 16-bit frames.
void ReadChunk(StreamReader* reader) {
    const int ch = reader->channels;
    StreamChunk* chunk = reader->chunk.get();
    sf_count_t n;
    if (reader->floatSamples) {
        const float* floats = reader->floats.get();
        n = sf_readf_float(reader->file, reader->floats.get(), STREAM_CHUNK_FRAMES);
        for (sf_count_t i = 0; i < n; ++i) {
            const int16_t l = StreamFloatToShort(floats[i * ch]);
            chunk->frames[2 * i] = l;
            chunk->frames[2 * i + 1] = ch == 2 ? StreamFloatToShort(floats[i * ch + 1]) : l;
        }
    } else if (ch == 1) {
        const int16_t* shorts = reader->shorts.get();
        n = sf_readf_short(reader->file, reader->shorts.get(), STREAM_CHUNK_FRAMES);
        for (sf_count_t i = 0; i < n; ++i) chunk->frames[2 * i] = chunk->frames[2 * i + 1] = shorts[i];
    } else {
        // Stereo 16-bit input already has the chunk's layout, so it needs no buffer in between.
        n = sf_readf_short(reader->file, chunk->frames, STREAM_CHUNK_FRAMES);
    }
    chunk->count = n > 0 ? n : 0;
    reader->used = 0;
    // When IN's length is an exact multiple of the chunk, the end shows only on the next read,
    // which gives 0 frames.
    if (chunk->count < STREAM_CHUNK_FRAMES) {
        reader->ended = true;
        reader->error = sf_error(reader->file);
    }
}

bool WriteChunk(StreamWriter* writer) {
    StreamChunk* chunk = writer->chunk.get();
    if (chunk->count > 0 && sf_writef_short(writer->file, chunk->frames, chunk->count) != chunk->count) {
        writer->failed = true;
    }
    // Emptied even after a failed write: those frames are not tried again, and failed stays set.
    chunk->count = 0;
    return !writer->failed;
}

}  // namespace

void StreamReaderStart(StreamReader* reader, SNDFILE* file, int channels, bool floatSamples) {
    reader->file = file;
    reader->channels = channels;
    reader->floatSamples = floatSamples;
    if (floatSamples) reader->floats.reset(new float[static_cast<size_t>(STREAM_CHUNK_FRAMES * channels)]);
    else if (channels == 1) reader->shorts.reset(new int16_t[STREAM_CHUNK_FRAMES]);
    reader->chunk->count = 0;
    reader->used = 0;
    reader->ended = false;
}

sf_count_t StreamReaderRead(StreamReader* reader, int16_t* stereo, sf_count_t want) {
    sf_count_t got = 0;
    StreamChunk* chunk = reader->chunk.get();
    while (got < want) {
        // Start sets both to 0, so the first call reads a chunk.
        if (reader->used == chunk->count) {
            if (reader->ended) break;
            ReadChunk(reader);
            if (chunk->count == 0) break;
        }
        // With 300000 frames wanted from a fresh reader, the first pass takes 262144 and the
        // second 37856, leaving the rest of that chunk for the next call.
        sf_count_t take = chunk->count - reader->used;
        if (take > want - got) take = want - got;
        std::memcpy(stereo + 2 * got, chunk->frames + 2 * reader->used, sizeof(int16_t) * 2 * static_cast<size_t>(take));
        // Taken here, where the frames are in the cache anyway.
        reader->peak = std::max(reader->peak, StreamPeak16(stereo + 2 * got, 2 * take));
        got += take;
        reader->used += take;
    }
    return got;
}

int StreamReaderError(StreamReader* reader) { return reader->error; }

void StreamWriterStart(StreamWriter* writer, SNDFILE* file) {
    writer->file = file;
    writer->chunk->count = 0;
}

bool StreamWriterWrite(StreamWriter* writer, const int16_t* stereo, sf_count_t count) {
    StreamChunk* chunk = writer->chunk.get();
    while (count > 0) {
        if (writer->failed) return false;
        // With 262000 frames queued and 1000 given, 144 fill the chunk, it is written, and the
        // other 856 start the next one.
        sf_count_t take = STREAM_CHUNK_FRAMES - chunk->count;
        if (take > count) take = count;
        std::memcpy(chunk->frames + 2 * chunk->count, stereo, sizeof(int16_t) * 2 * static_cast<size_t>(take));
        writer->peak = std::max(writer->peak, StreamPeak16(stereo, 2 * take));
        chunk->count += take;
        stereo += 2 * take;
        count -= take;
        if (chunk->count == STREAM_CHUNK_FRAMES) WriteChunk(writer);
    }
    return !writer->failed;
}

bool StreamWriterFinish(StreamWriter* writer) {
    if (!writer->failed) WriteChunk(writer);
    return !writer->failed;
}
