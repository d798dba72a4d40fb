// The chunks of a WAVE file (RIFF, RIFX or RF64) walked by our own bounded walk: what
// libsndfile needs to read the sound (the format, the fact and where the data lies) is
// taken out, every size is checked against the file's, and no other chunk is handed on.
// The walk reads forward only, so a stream can be walked the same way up to its data.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t WAVE_SIZE_UNKNOWN = UINT64_MAX;
// A format chunk is 16 to 40 bytes; codecs add a few more.
constexpr uint32_t WAVE_FORMAT_BYTES_MAX = 4096;
// Chunks and LIST parts walked at most (a stream of empty chunks ends there).
constexpr uint32_t WAVE_CHUNKS_MAX = 1u << 20;
// An RF64 data size beyond this (2^62 bytes) is no file's.
constexpr uint64_t WAVE_DATA_BYTES_MAX = uint64_t{1} << 62;

enum WaveContainer { WAVE_RIFF, WAVE_RIFX, WAVE_RF64 };

// The file's bytes in order from its start.
struct WaveSource {
    // Exactly n bytes into out; false at the end or on an error.
    bool (*read)(void* user, uint8_t* out, size_t n);
    // Passes n bytes; false at the end or on an error.
    bool (*skip)(void* user, uint64_t n);
    void* user;
    uint64_t size;  // of the whole file; WAVE_SIZE_UNKNOWN for a stream
};

struct WaveLayout {
    WaveContainer container;
    uint8_t format[WAVE_FORMAT_BYTES_MAX];  // the format chunk's payload, as in the file
    uint32_t formatBytes;
    bool hasFact;
    uint8_t fact[4];         // the fact chunk's frame count, as in the file
    uint64_t rf64Samples;    // the ds64 chunk's sample count (RF64)
    uint64_t dataOffset;     // of the data chunk's payload from the file's start
    uint64_t dataBytes;      // WAVE_SIZE_UNKNOWN: to the end of a stream
};

// The first 12 bytes of a WAVE file: RIFF, RIFX or RF64 with the form WAVE.
bool WaveChunksIsWave(const uint8_t* head, size_t n);

// Walks the file from its start to its data chunk and, when the file's size is known, on
// to its end (the chunks behind the data are checked, not read). 1 with *layout set; else
// 0 with the reason in words in text ("damaged: ...", "truncated ...").
int WaveChunksWalk(const WaveSource& source, WaveLayout* layout, char* text, size_t n);

// The leading fields of a walked format chunk.
struct WaveFormatFields {
    unsigned tag;  // 1 PCM, 3 float, 0xFFFE extensible, others codecs
    unsigned channels;
    uint32_t rate;  // Hz
    unsigned bits;  // per sample; 0 for some codecs
};
WaveFormatFields WaveChunksFormat(const WaveLayout& layout);
