/*
 * Walks a RIFF WAVE file's chunks up to the first data chunk and compares its declared size with
 * the bytes actually left.
 */
#include "wave_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int WaveDataTruncated(const char* path) {
    FILE* f = std::fopen(path, "rb");
    // A file that cannot be opened also yields 0, so 0 does not prove the file is intact.
    if (!f) return 0;
    int truncated = 0;
    unsigned char head[12];
    if (std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0 && std::fseek(f, 0, SEEK_END) == 0) {
        const long long fileSize = std::ftell(f);
        long long pos = 12;
        while (pos + 8 <= fileSize) {
            unsigned char chunk[8];
            if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0 || std::fread(chunk, 1, 8, f) != 8) break;
            const uint32_t size = Le32(chunk + 4);
            if (std::memcmp(chunk, "data", 4) == 0) {
                // With a 1000-byte file and pos 36, 956 bytes remain, so a declared 957 counts as
                // truncated.
                const long long available = fileSize - (pos + 8);
                truncated = size != 0 && size != 0xFFFFFFFFu && size > available;
                break;
            }
            // Odd-sized chunks carry a pad byte: size 5 advances 14.
            pos += 8 + static_cast<long long>(size) + (size & 1u);
        }
    }
    std::fclose(f);
    return truncated;
}
