/*
 * Checks and builds the fixed byte images of a WAVE file without touching a file. A header must
 * pass the match test before its first chunk offset means anything, since that offset assumes one
 * of the two accepted format sizes.
 */
#include "files/wave_format.h"

#include <cstring>

int WaveHeaderMatches(const uint8_t* h, int32_t sampleRate) {
    if (!WaveIdIs(h, "RIFF")) return 0;
    if (!WaveIdIs(h + 8, "WAVE")) return 0;
    if (!WaveIdIs(h + 12, "fmt ")) return 0;
    const uint32_t formatSize = WaveGet32(h + WAVE_OFFSET_FORMAT_SIZE);
    // 16 is the plain format chunk, ending at 20 + 16 = 36; 18 adds the extra-size word and ends
    // at 38.
    if (formatSize != 16 && formatSize != 18) return 0;
    if (WaveGet16(h + WAVE_OFFSET_FORMAT_TAG) != 1) return 0;
    if (WaveGet16(h + WAVE_OFFSET_CHANNELS) != 2) return 0;
    // 64-bit so that no rate can wrap into a match.
    if (static_cast<int64_t>(WaveGet32(h + WAVE_OFFSET_BYTES_PER_SECOND)) !=
        static_cast<int64_t>(sampleRate) * 4)
        return 0;
    if (WaveGet16(h + WAVE_OFFSET_BLOCK_ALIGN) != 4) return 0;
    if (WaveGet16(h + WAVE_OFFSET_BITS) != 16) return 0;
    return 1;
}

uint32_t WaveFirstChunkOffset(const uint8_t* header) {
    return WaveGet32(header + WAVE_OFFSET_FORMAT_SIZE) == 16 ? 36u : 38u;
}

uint32_t WaveSpaceLimit(uint32_t dataEnd, int freeKnown, uint64_t freeBytes) {
    if (!freeKnown) return dataEnd;
    // Subtracting first keeps the test from overflowing: with dataEnd 4294967000, 295 or more free
    // bytes saturate, and anything less fits the sum below.
    if (freeBytes >= 0xFFFFFFFFull - dataEnd) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(dataEnd + freeBytes);
}

void WaveBuildNewImages(uint8_t* header, uint8_t* fact, uint8_t* dataHeader, uint8_t* marker,
                        int32_t sampleRate) {
    std::memcpy(header, "RIFF", 4);
    // The new file has 38 + 12 + 8 + 12 = 70 bytes; the RIFF size leaves out its own first 8.
    WavePut32(header + WAVE_OFFSET_RIFF_SIZE, 62);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    WavePut32(header + WAVE_OFFSET_FORMAT_SIZE, 18);
    WavePut16(header + WAVE_OFFSET_FORMAT_TAG, 1);
    WavePut16(header + WAVE_OFFSET_CHANNELS, 2);
    WavePut32(header + WAVE_OFFSET_RATE, static_cast<uint32_t>(sampleRate));
    WavePut32(header + WAVE_OFFSET_BYTES_PER_SECOND, static_cast<uint32_t>(sampleRate) * 4u);
    WavePut16(header + WAVE_OFFSET_BLOCK_ALIGN, 4);
    WavePut16(header + WAVE_OFFSET_BITS, 16);
    WavePut16(header + WAVE_OFFSET_EXTRA_SIZE, 0);

    std::memcpy(fact, "fact", 4);
    WavePut32(fact + 4, 4);
    WavePut32(fact + 8, 0);

    std::memcpy(dataHeader, "data", 4);
    WavePut32(dataHeader + 4, 0);

    std::memcpy(marker, "list", 4);
    WavePut32(marker + 4, 4);
    std::memcpy(marker + 8, "MINE", 4);
}
