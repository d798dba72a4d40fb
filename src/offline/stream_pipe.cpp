/*
 * Reads and writes 16-bit PCM on plain descriptors, going forward only, so pipes work as well as
 * files. Opening consumes the stream up to its first sample, either by parsing the WAVE chunks or,
 * for raw input, by reading nothing; reads then count down the data bytes when their number is
 * known. The writer sends a 44-byte header with open-ended sizes and counts the bytes that follow,
 * and finishing uses that count to find the header again and patch it. An error is kept in the
 * struct, and the writer refuses further work after one.
 */
#include "offline/stream_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t STREAM_SIZE = 0xFFFFFFFFu;  // a WAVE stream's "size unknown"

// Exactly n bytes, or fewer at the end of the stream (or on an error, in *error).
size_t ReadFull(int fd, void* out, size_t n, int* error) {
    // A pipe may hand over less than was asked for, so the read repeats until n bytes are there. A
    // signal arriving during the wait is not an error.
    size_t done = 0;
    while (done < n) {
        const ssize_t got = read(fd, static_cast<char*>(out) + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = errno;
            break;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool WriteFull(int fd, const void* data, size_t n, int* error) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t put = write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        // A write that takes nothing sets no errno and could repeat forever, so it counts as an
        // I/O error.
        if (put <= 0) {
            *error = put < 0 ? errno : EIO;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// Each byte is widened to unsigned first: shifted by 24 as an int, a byte of 0x80 or more would
// reach the sign bit.
uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Reads and drops n bytes.
bool Skip(PipeReader* r, uint64_t n) {
    // Read rather than seeked over, because a pipe cannot seek.
    uint8_t buffer[4096];
    while (n > 0) {
        const size_t take = n < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer;
        if (ReadFull(r->fd, buffer, take, &r->error) != take) return false;
        n -= take;
    }
    return true;
}

// Returns 0 so that callers can refuse and return in one statement.
int Refuse(char* text, size_t n, const char* name, const char* why) {
    std::snprintf(text, n, "%s: %s", name, why);
    return 0;
}

}  // namespace

int PipeReaderOpen(PipeReader* r, int fd, bool raw, int rate, int channels, const char* name, char* text, size_t n) {
    r->fd = fd;
    r->error = 0;
    r->ended = false;
    // Raw input has no header, so nothing is read here and the first byte counts as sound.
    if (raw) {
        r->rate = rate;
        r->channels = channels;
        r->remaining = -1;
        return 1;
    }
    uint8_t head[12];
    if (ReadFull(fd, head, sizeof head, &r->error) != sizeof head)
        return Refuse(text, n, name, r->error ? std::strerror(r->error) : "the stream ended before a WAVE header");
    // The size at bytes 4 to 7 is not looked at; the chunks are followed until the data chunk
    // turns up.
    if ((std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0)
        return Refuse(text, n, name, "not a WAVE stream (raw PCM needs --input-format s16le:RATE:CHANNELS)");
    bool format = false;
    for (;;) {
        uint8_t h[8];
        if (ReadFull(fd, h, sizeof h, &r->error) != sizeof h)
            return Refuse(text, n, name, "the stream ended before its data chunk");
        const uint32_t size = Le32(h + 4);
        if (std::memcmp(h, "fmt ", 4) == 0) {
            uint8_t f[40] = {};
            if (size < 16 || size > sizeof f || ReadFull(fd, f, size, &r->error) != size)
                return Refuse(text, n, name, "damaged: its format chunk is too short or too long");
            // Chunks are padded to an even length and the size leaves the padding out, so an odd
            // one has one more byte to drop before the next header.
            if (size & 1u) Skip(r, 1);
            uint16_t tag = Le16(f);
            // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes are the tag.
            if (tag == 0xFFFE && size >= 26) tag = Le16(f + 24);
            r->channels = Le16(f + 2);
            r->rate = static_cast<int>(Le32(f + 4));
            const unsigned bits = Le16(f + 14);
            if (tag != 1 || bits != 16) return Refuse(text, n, name, "a WAVE stream must hold 16-bit PCM");
            if (r->channels < 1 || r->channels > 2) return Refuse(text, n, name, "mono and stereo are supported");
            if (r->rate != 44100 && r->rate != 48000)
                return Refuse(text, n, name, "44100 and 48000 Hz are supported");
            format = true;
        } else if (std::memcmp(h, "data", 4) == 0) {
            if (!format) return Refuse(text, n, name, "damaged: its data chunk comes before its format chunk");
            // The descriptor now stands at the first sample, where PipeReaderRead goes on. Chunks
            // behind the data are not read.
            r->remaining = size == 0 || size == STREAM_SIZE ? -1 : static_cast<int64_t>(size);
            // Added in 64 bits: a size of 0xFFFFFFFF plus its padding byte would wrap to 0 in 32.
            return 1;
        } else if (!Skip(r, uint64_t{size} + (size & 1u))) {
            return Refuse(text, n, name, "the stream ended inside a chunk before its data chunk");
        }
    }
}

int64_t PipeReaderRead(PipeReader* r, int16_t* stereo, int64_t want) {
    if (r->ended || want <= 0) return 0;
    const size_t frameBytes = 2 * static_cast<size_t>(r->channels);
    size_t bytes = static_cast<size_t>(want) * frameBytes;
    // Keeps the read from running into chunks behind the data and taking them for sound.
    if (r->remaining >= 0 && static_cast<int64_t>(bytes) > r->remaining) bytes = static_cast<size_t>(r->remaining);
    r->bytes.resize(bytes);
    const size_t got = ReadFull(r->fd, r->bytes.data(), bytes, &r->error);
    if (r->remaining >= 0) r->remaining -= static_cast<int64_t>(got);
    // Compared with what was wanted, not with the capped count, so the end of the data chunk ends
    // the reader as well. With 6 bytes remaining and 2 stereo frames (8 bytes) wanted, 6 are read,
    // one frame is returned and the last 2 bytes are dropped.
    if (got < static_cast<size_t>(want) * frameBytes) r->ended = true;
    const int64_t frames = static_cast<int64_t>(got / frameBytes);
    const uint8_t* p = r->bytes.data();
    for (int64_t i = 0; i < frames; ++i) {
        const int16_t left = static_cast<int16_t>(Le16(p));
        const int16_t right = r->channels == 2 ? static_cast<int16_t>(Le16(p + 2)) : left;
        stereo[2 * i] = left;
        stereo[2 * i + 1] = right;
        p += frameBytes;
    }
    return frames;
}

int PipeWriterStart(PipeWriter* w, int fd, int rate, bool raw) {
    w->fd = fd;
    w->raw = raw;
    w->rate = rate;
    w->dataBytes = 0;
    w->error = 0;
    if (raw) return 1;
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, STREAM_SIZE);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, 2);
    Put32(h + 24, static_cast<uint32_t>(rate));
    // Bytes per second: 4 to a stereo frame, so 192000 at 48000 Hz.
    Put32(h + 28, static_cast<uint32_t>(rate) * 4);
    Put16(h + 32, 4);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, STREAM_SIZE);
    return WriteFull(fd, h, sizeof h, &w->error);
}

int PipeWriterWrite(PipeWriter* w, const int16_t* stereo, int64_t count) {
    if (w->error) return 0;
    const size_t size = static_cast<size_t>(count) * 4;
    // Little-endian on the wire whatever the host.
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        // Memory already has the wire's byte order here, so the samples go out without a copy.
        if (!WriteFull(w->fd, stereo, size, &w->error)) return 0;
    } else {
        uint8_t buffer[8192];
        for (int64_t i = 0; i < 2 * count;) {
            size_t k = 0;
            for (; k + 2 <= sizeof buffer && i < 2 * count; k += 2, ++i) Put16(buffer + k, static_cast<uint16_t>(stereo[i]));
            if (!WriteFull(w->fd, buffer, k, &w->error)) return 0;
        }
    }
    // Counted only once the whole block is out, since PipeWriterFinish works back from this number
    // to the header.
    w->dataBytes += static_cast<int64_t>(size);
    return 1;
}

int PipeWriterFinish(PipeWriter* w) {
    if (w->error) return 0;
    struct stat st;
    const int flags = fcntl(w->fd, F_GETFL);
    // In these cases the open-ended sizes stay, and that is still success. Under O_APPEND, Linux
    // makes pwrite add to the end whatever the offset, so patching would put stray bytes behind
    // the sound. The last test keeps both sizes within 32 bits.
    if (w->raw || fstat(w->fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || (flags & O_APPEND) ||
        w->dataBytes > 0xFFFFFFFFll - 36)
        return 1;
    // A file: it gets the sizes a file of known length has (the same bytes as OUT named).
    uint8_t size[4];
    // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count: 4000
    // data bytes give 4036 here and 4000 in the data chunk.
    Put32(size, static_cast<uint32_t>(w->dataBytes + 36));
    // Worked back from the current position, because the descriptor may have been handed over with
    // earlier content in the file: at position 4144 with 4000 data bytes, the header starts at
    // 100. A negative result, as when lseek fails, leaves the header alone.
    const off_t start = lseek(w->fd, 0, SEEK_CUR) - static_cast<off_t>(w->dataBytes) - 44;
    if (start < 0) return 1;
    // pwrite leaves the file position where it is, at the end of the sound.
    if (pwrite(w->fd, size, 4, start + 4) != 4) {
        w->error = errno;
        return 0;
    }
    Put32(size, static_cast<uint32_t>(w->dataBytes));
    if (pwrite(w->fd, size, 4, start + 40) != 4) {
        w->error = errno;
        return 0;
    }
    return 1;
}
