#include "offline/input_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "offline/wave_chunks.h"
#include "offline/wave_virtual.h"

struct InputSource {
    WaveVirtual* wave;
};

namespace {

// The walk's view of a regular file: pread from a position of its own.
struct FileCursor {
    int fd;
    uint64_t at;
    uint64_t size;
};

bool CursorRead(void* user, uint8_t* out, size_t count) {
    FileCursor* c = static_cast<FileCursor*>(user);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(c->fd, out + done, count - done, static_cast<off_t>(c->at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    c->at += count;
    return true;
}

bool CursorSkip(void* user, uint64_t count) {
    FileCursor* c = static_cast<FileCursor*>(user);
    if (count > c->size - c->at) return false;
    c->at += count;
    return true;
}

// libsndfile's refusal in words where its own are an internal error.
const char* SoundError() {
    const char* error = sf_strerror(nullptr);
    if (std::strstr(error, "SF_INFO"))
        return "its header gives no usable channel count, sample rate or sample format";
    return error;
}

// The format's fields libsndfile would refuse without a word a user understands (a zero
// rate is its internal error). 1 if they pass.
int CheckFormat(const char* path, const WaveLayout& layout, char* text, size_t n) {
    const WaveFormatFields f = WaveChunksFormat(layout);
    if (f.channels < 1 || f.channels > 2) {
        std::snprintf(text, n, "%s: has %u channels; mono and stereo are supported", path, f.channels);
    } else if (f.rate != 44100 && f.rate != 48000) {
        std::snprintf(text, n, "%s: sample rate %u Hz; 44100 and 48000 Hz are supported", path, f.rate);
    } else if (f.bits == 0 && (f.tag == 1 || f.tag == 3 || f.tag == 0xFFFE)) {
        // Codecs such as GSM 6.10 give 0 bits and are read all the same.
        std::snprintf(text, n, "%s: its format gives samples of 0 bits", path);
    } else {
        return 1;
    }
    return 0;
}

// A walked WAVE file in fd through a header of ours. 1 with *sound and *wave set; else 0
// with the message in text (fd is left open).
int OpenWave(const char* path, int fd, uint64_t size, SNDFILE** sound, SF_INFO* info, WaveVirtual** wave, char* text,
             size_t n) {
    FileCursor cursor{fd, 0, size};
    const WaveSource source{CursorRead, CursorSkip, &cursor, size};
    static thread_local WaveLayout layout;  // 4 KiB of format: not on the stack
    char why[128];
    if (!WaveChunksWalk(source, &layout, why, sizeof why)) {
        std::snprintf(text, n, "%s: %s", path, why);
        return 0;
    }
    if (!CheckFormat(path, layout, text, n)) return 0;
    *sound = WaveVirtualOpen(fd, layout, info, wave);
    if (!*sound) {
        std::snprintf(text, n, "%s: cannot read it as sound: %s", path, SoundError());
        return 0;
    }
    return 1;
}

}  // namespace

int InputSoundOpen(const char* path, SNDFILE** file, SF_INFO* info, InputSource** source, char* text, size_t n) {
    *file = nullptr;
    *source = nullptr;
    std::memset(info, 0, sizeof *info);
    // Not blocking: a FIFO must not wait for a writer before it is refused.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::snprintf(text, n, "%s: %s", path, std::strerror(errno));
        if (fd >= 0) close(fd);
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        std::snprintf(text, n, "%s: not a regular file", path);
        close(fd);
        return 0;
    }
    (void)fcntl(fd, F_SETFL, 0);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint8_t head[12];
    FileCursor probe{fd, 0, size};
    const bool wave = size >= sizeof head && CursorRead(&probe, head, sizeof head) && WaveChunksIsWave(head, sizeof head);
    SNDFILE* sound = nullptr;
    WaveVirtual* virtualWave = nullptr;
    if (wave) {
        if (!OpenWave(path, fd, size, &sound, info, &virtualWave, text, n)) {
            close(fd);
            return 0;
        }
    } else {
        close(fd);
        // By name, not by the descriptor: libsndfile takes a few headerless formats from
        // the name's extension.
        sound = sf_open(path, SFM_READ, info);
        if (!sound) {
            std::snprintf(text, n, "%s: cannot read it as sound: %s", path, SoundError());
            return 0;
        }
    }
    if (info->channels < 1 || info->channels > 2) {
        std::snprintf(text, n, "%s: has %d channels; mono and stereo are supported", path, info->channels);
    } else if (info->samplerate != 44100 && info->samplerate != 48000) {
        std::snprintf(text, n, "%s: sample rate %d Hz; 44100 and 48000 Hz are supported", path, info->samplerate);
    } else if (info->frames < 0 || info->frames == SF_COUNT_MAX) {
        std::snprintf(text, n, "%s: length unknown; a file of known length is needed", path);
    } else if (virtualWave && !(*source = new (std::nothrow) InputSource{virtualWave})) {
        std::snprintf(text, n, "%s: out of memory", path);
    } else {
        *file = sound;
        return 1;
    }
    sf_close(sound);
    WaveVirtualClose(virtualWave);
    return 0;
}

void InputSoundClose(SNDFILE* file, InputSource* source) {
    if (file) sf_close(file);
    if (source) {
        WaveVirtualClose(source->wave);
        delete source;
    }
}
