/*
 * Presents a file to libsndfile as a header built in memory, the data bytes in the file and, when
 * their count is odd, one zero byte. Opening builds the header first, since that may shorten the
 * data, and derives the virtual length from the result. libsndfile then calls back with the
 * WaveVirtual as user pointer, and its seeks and reads share one position counted from the start
 * of the built header. Closing releases both the state and the descriptor.
 */
#include "offline/wave_virtual.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

struct WaveVirtual {
    int fd;
    uint8_t header[WAVE_HEADER_BYTES_MAX];
    uint64_t headerBytes;
    uint64_t dataOffset;  // in the file
    uint64_t dataBytes;
    uint64_t length;  // header, data and its pad byte
    uint64_t position;
    SF_VIRTUAL_IO io;
};

namespace {

void Put32(bool big, uint8_t* p, uint32_t v) {
    // For 0x01020304, little-endian stores 04 03 02 01 and big-endian 01 02 03 04.
    for (int i = 0; i < 4; ++i) p[big ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(false, p, static_cast<uint32_t>(v));
    Put32(false, p + 4, static_cast<uint32_t>(v >> 32));
}
uint8_t* PutChunk(bool big, uint8_t* p, const char* id, uint32_t size) {
    std::memcpy(p, id, 4);
    Put32(big, p + 4, size);
    return p + 8;
}

WaveVirtual* Of(void* user) { return static_cast<WaveVirtual*>(user); }

sf_count_t Length(void* user) { return static_cast<sf_count_t>(Of(user)->length); }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    WaveVirtual* v = Of(user);
    const sf_count_t base = whence == SEEK_CUR   ? static_cast<sf_count_t>(v->position)
                            : whence == SEEK_END ? static_cast<sf_count_t>(v->length)
                                                 : 0;
    // Both bounds are tested before adding, so the sum can neither go negative nor overflow. A
    // position past the end is accepted, and Read then returns 0.
    if (offset < -base || offset > INT64_MAX - base) return -1;
    v->position = static_cast<uint64_t>(base + offset);
    return base + offset;
}

sf_count_t Read(void* ptr, sf_count_t count, void* user) {
    WaveVirtual* v = Of(user);
    uint8_t* out = static_cast<uint8_t*>(ptr);
    uint64_t want = count > 0 ? static_cast<uint64_t>(count) : 0, done = 0;
    while (want > 0 && v->position < v->length) {
        const uint64_t at = v->position;
        uint64_t take;
        if (at < v->headerBytes) {
            take = std::min(want, v->headerBytes - at);
            std::memcpy(out + done, v->header + at, take);
        } else if (at - v->headerBytes < v->dataBytes) {
            const uint64_t offset = at - v->headerBytes;
            take = std::min(want, v->dataBytes - offset);
            // pread takes an explicit offset, so the descriptor's own file position doesn't
            // matter. A short read just goes round the loop again.
            const ssize_t got = pread(v->fd, out + done, take, static_cast<off_t>(v->dataOffset + offset));
            if (got < 0 && errno == EINTR) continue;
            // On an error or an early end of file, the bytes gathered so far are still returned.
            if (got <= 0) break;
            take = static_cast<uint64_t>(got);
        } else {
            take = std::min(want, v->length - at);
            std::memset(out + done, 0, take);
        }
        v->position += take;
        done += take;
        want -= take;
    }
    return static_cast<sf_count_t>(done);
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Tell(void* user) { return static_cast<sf_count_t>(Of(user)->position); }

}  // namespace

size_t WaveVirtualHeader(const WaveLayout& layout, uint64_t* dataBytes, uint8_t* out) {
    const bool big = layout.container == WAVE_RIFX;
    const uint32_t formatBytes = layout.formatBytes;
    const bool fact = layout.hasFact && WaveChunksFormat(layout).tag != 1;
    const uint64_t chunks = 8 + formatBytes + (formatBytes & 1u) + (fact ? 12 : 0) + 8;  // behind "WAVE"
    // The limit is rounded down to even so that a pad byte cannot push the size past 32 bits. With
    // a 16-byte format and no fact, chunks is 32, the data limit 4294967258 and riffSize at most
    // 4294967294, so RIFX never turns into RF64 below.
    if (big) *dataBytes = std::min<uint64_t>(*dataBytes, (0xFFFFFFFFu - 4 - chunks) & ~uint64_t{1});
    const uint64_t riffSize = 4 + chunks + *dataBytes + (*dataBytes & 1u);
    const bool rf64 = layout.container == WAVE_RF64 || riffSize > 0xFFFFFFFFu;
    uint8_t* p = out;
    std::memcpy(p, rf64 ? "RF64" : big ? "RIFX" : "RIFF", 4);
    Put32(big, p + 4, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(riffSize));
    std::memcpy(p + 8, "WAVE", 4);
    p += 12;
    if (rf64) {
        p = PutChunk(false, p, "ds64", 28);
        // riffSize leaves out the ds64 chunk itself: 8 bytes of chunk header and 28 of payload.
        Put64(p, riffSize + 36);
        Put64(p + 8, *dataBytes);
        Put64(p + 16, layout.rf64Samples);
        Put32(false, p + 24, 0);  // no table of other sizes
        p += 28;
    }
    p = PutChunk(big, p, "fmt ", formatBytes);
    // The payload is already in the file's byte order, so it is copied unswapped.
    std::memcpy(p, layout.format, formatBytes);
    p += formatBytes;
    if (formatBytes & 1u) *p++ = 0;
    if (fact) {
        p = PutChunk(big, p, "fact", 4);
        std::memcpy(p, layout.fact, 4);
        p += 4;
    }
    p = PutChunk(big, p, "data", rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(*dataBytes));
    return static_cast<size_t>(p - out);
}

SNDFILE* WaveVirtualOpen(int fd, const WaveLayout& layout, SF_INFO* info, WaveVirtual** wave) {
    *wave = nullptr;
    WaveVirtual* v = new (std::nothrow) WaveVirtual;
    if (!v) return nullptr;
    v->fd = fd;
    v->dataOffset = layout.dataOffset;
    v->dataBytes = layout.dataBytes;
    v->headerBytes = WaveVirtualHeader(layout, &v->dataBytes, v->header);
    v->length = v->headerBytes + v->dataBytes + (v->dataBytes & 1u);
    v->position = 0;
    v->io = SF_VIRTUAL_IO{Length, Seek, Read, Write, Tell};
    std::memset(info, 0, sizeof *info);
    // The callbacks may run during this call, so every field they use is set before it.
    SNDFILE* file = sf_open_virtual(&v->io, SFM_READ, info, v);
    if (!file) {
        delete v;
        return nullptr;
    }
    *wave = v;
    return file;
}

void WaveVirtualClose(WaveVirtual* wave) {
    if (!wave) return;
    close(wave->fd);
    delete wave;
}
