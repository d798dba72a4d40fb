// Byte-level pieces of the WAVE reader: little-endian fields, the header test and the
// free-space limit. No file access here, so the rules can be checked on plain bytes.
#pragma once

#include <cstdint>

// Format chunk fields inside the 38-byte header image.
constexpr uint32_t WAVE_OFFSET_RIFF_SIZE = 4;
constexpr uint32_t WAVE_OFFSET_FORMAT_SIZE = 16;
constexpr uint32_t WAVE_OFFSET_FORMAT_TAG = 20;
constexpr uint32_t WAVE_OFFSET_CHANNELS = 22;
constexpr uint32_t WAVE_OFFSET_RATE = 24;
constexpr uint32_t WAVE_OFFSET_BYTES_PER_SECOND = 28;
constexpr uint32_t WAVE_OFFSET_BLOCK_ALIGN = 32;
constexpr uint32_t WAVE_OFFSET_BITS = 34;
constexpr uint32_t WAVE_OFFSET_EXTRA_SIZE = 36;

// Largest dataEnd a write may reach: the RIFF size of the closed file (dataEnd - 8 plus
// the 12-byte marker) must still fit in 32 bits.
constexpr uint32_t WAVE_MAX_DATA_END = 0xFFFFFFFFu - 4u;

inline uint16_t WaveGet16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t WaveGet32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void WavePut16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WavePut32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline bool WaveIdIs(const uint8_t* p, const char* id) {
    return p[0] == static_cast<uint8_t>(id[0]) && p[1] == static_cast<uint8_t>(id[1]) &&
           p[2] == static_cast<uint8_t>(id[2]) && p[3] == static_cast<uint8_t>(id[3]);
}

// 1 when the 38-byte header image is PCM, 2 channels, 16 bits, block align 4, with the
// bytes-per-second of sampleRate. The samples-per-second field is not looked at.
int WaveHeaderMatches(const uint8_t* header, int32_t sampleRate);

// Offset of the first chunk behind the format chunk (36 or 38).
uint32_t WaveFirstChunkOffset(const uint8_t* header);

// dataEnd + free bytes, saturated at 0xFFFFFFFF; free bytes count as 0 when unknown.
uint32_t WaveSpaceLimit(uint32_t dataEnd, int freeKnown, uint64_t freeBytes);

// Fills the 70 bytes of a new, empty file: header, fact, data header and marker.
void WaveBuildNewImages(uint8_t* header, uint8_t* fact, uint8_t* dataHeader, uint8_t* marker,
                        int32_t sampleRate);
