#include "offline/input_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The chunks libsndfile's WAVE reader looks into: one of them running past the end of the
// file is followed, not skipped. Other ids past the end are trailing junk (a tag, a cut
// copy) that it stops at, and so does the walk.
const char* const FOLLOWED[] = {"fmt ", "fact", "data", "LIST", "list", "cue ", "smpl", "inst", "acid", "bext",
                                "cart", "PEAK", "levl", "iXML", "JUNK", "PAD ", "ds64", "exif", "afsp", "SAUR",
                                "DISP", "hdrl", "labl", "ltxt", "note", "plst", "clm ", "elm1", "minf", "id3 ",
                                "ID3 ", "adtl", "INFO"};

bool Followed(const uint8_t* id) {
    for (const char* f : FOLLOWED) {
        if (std::memcmp(id, f, 4) == 0) return true;
    }
    return false;
}

struct Walk {
    int fd;
    uint64_t size;
    bool bigEndian;  // RIFX
    const char* path;
    char* text;
    size_t n;
};

bool ReadAt(const Walk& w, uint64_t offset, uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(w.fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

uint32_t Get32(const Walk& w, const uint8_t* p) {
    return w.bigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                       : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}
uint16_t Get16(const Walk& w, const uint8_t* p) {
    return static_cast<uint16_t>(w.bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
}

// A chunk id as text for a message: printable characters, others as '?'.
void IdText(const uint8_t* id, char* out) {
    for (int i = 0; i < 4; ++i) out[i] = id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?';
    out[4] = '\0';
}

// format holds one %s for the chunk's id.
int Refuse(const Walk& w, const char* format, const uint8_t* id) {
    char name[5], what[96];
    IdText(id, name);
    std::snprintf(what, sizeof what, format, name);
    std::snprintf(w.text, w.n, "%s: damaged: %s runs past the end of the file", w.path, what);
    return 0;
}

// The format chunk in words: libsndfile's own refusal of a zero rate is an internal error.
int CheckFormat(const Walk& w, uint64_t offset, uint32_t size) {
    uint8_t f[16];
    if (size < 16 || !ReadAt(w, offset + 8, f, sizeof f)) {
        std::snprintf(w.text, w.n, "%s: damaged: its format chunk is too short", w.path);
        return 0;
    }
    const unsigned channels = Get16(w, f + 2);
    const uint32_t rate = Get32(w, f + 4);
    const unsigned bits = Get16(w, f + 14);
    if (channels < 1 || channels > 2) {
        std::snprintf(w.text, w.n, "%s: has %u channels; mono and stereo are supported", w.path, channels);
        return 0;
    }
    if (rate != 44100 && rate != 48000) {
        std::snprintf(w.text, w.n, "%s: sample rate %u Hz; 44100 and 48000 Hz are supported", w.path, rate);
        return 0;
    }
    if (bits == 0) {
        std::snprintf(w.text, w.n, "%s: its format gives samples of 0 bits", w.path);
        return 0;
    }
    return 1;
}

// The sub-chunks of a LIST chunk (behind its 4-byte list type) up to its end. libsndfile
// reads a sub-chunk's header whenever it starts inside the list, even one that crosses the
// list's end, and follows its size: so does the walk.
int CheckList(const Walk& w, uint64_t offset, uint64_t end) {
    uint64_t at = offset + 12;
    uint8_t h[8];
    while (at < end && at + 8 <= w.size && ReadAt(w, at, h, sizeof h)) {
        const uint32_t size = Get32(w, h + 4);
        const uint64_t next = at + 8 + size;
        if (next > w.size) return Refuse(w, "the \"%s\" part of its LIST chunk", h);
        at = next + (size & 1u);
    }
    return 1;
}

int CheckWave(const Walk& w) {
    uint64_t at = 12;
    uint8_t h[8];
    while (at + 8 <= w.size) {
        if (!ReadAt(w, at, h, sizeof h)) break;
        const uint32_t size = Get32(w, h + 4);
        const uint64_t end = at + 8 + size;
        if (std::memcmp(h, "data", 4) == 0) {
            // 0 and 0xFFFFFFFF mark a stream never finalised (or RF64): the data runs to
            // the end of the file.
            if (size == 0 || size == 0xFFFFFFFFu) return 1;
            if (end > w.size) {
                std::snprintf(w.text, w.n, "%s: truncated (its data chunk is longer than the file)", w.path);
                return 0;
            }
        } else if (end > w.size) {
            if (Followed(h)) return Refuse(w, "its \"%s\" chunk", h);
            return 1;
        } else if (std::memcmp(h, "fmt ", 4) == 0) {
            if (!CheckFormat(w, at, size)) return 0;
        } else if (std::memcmp(h, "LIST", 4) == 0 || std::memcmp(h, "list", 4) == 0) {
            if (!CheckList(w, at, end)) return 0;
        }
        at = end + (size & 1u);
    }
    return 1;
}

// libsndfile's refusal in words where its own are an internal error.
const char* SoundError() {
    const char* error = sf_strerror(nullptr);
    if (std::strstr(error, "SF_INFO"))
        return "its header gives no usable channel count, sample rate or sample format";
    return error;
}

// libsndfile's header parsers can run for ever on some damaged files (loops over chunks
// whose sizes no walk of ours foresees). The open is first tried in a child process of its
// own; one that has not finished in OPEN_TIME_LIMIT_MS is killed and the file refused.
constexpr int OPEN_TIME_LIMIT_MS = 3000;

bool OpensInTime(const char* path) {
    const pid_t child = fork();
    if (child < 0) return true;  // no probe possible: open it as before
    if (child == 0) {
        SF_INFO info{};
        SNDFILE* sound = sf_open(path, SFM_READ, &info);
        if (sound) sf_close(sound);
        _exit(0);
    }
    for (int waited = 0;; waited += 5) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return true;  // finished (its own errors come from the real open)
        if (done < 0 && errno != EINTR) return true;
        if (waited >= OPEN_TIME_LIMIT_MS) break;
        usleep(5000);
    }
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
}

}  // namespace

int InputSoundOpen(const char* path, SNDFILE** file, SF_INFO* info, char* text, size_t n) {
    *file = nullptr;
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
    Walk w{fd, static_cast<uint64_t>(st.st_size), false, path, text, n};
    uint8_t head[12];
    const bool wave = w.size >= 12 && ReadAt(w, 0, head, sizeof head) && std::memcmp(head + 8, "WAVE", 4) == 0 &&
                      (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0 ||
                       std::memcmp(head, "RF64", 4) == 0);
    w.bigEndian = wave && std::memcmp(head, "RIFX", 4) == 0;
    const bool walked = !wave || CheckWave(w);
    close(fd);
    if (!walked) return 0;
    // Damaged headers are where libsndfile's parsers have been seen to run for ever: a WAVE
    // file whose RIFF size passes the end of the file is opened on trial first.
    const bool riffPastEnd = wave && uint64_t{Get32(w, head + 4)} + 8 > w.size;
    if (riffPastEnd && !OpensInTime(path)) {
        std::snprintf(text, n, "%s: damaged: its header could not be read to its end (the sound library did not finish "
                      "reading it)", path);
        return 0;
    }
    // By name, not by the descriptor: libsndfile takes a few headerless formats from the
    // name's extension.
    SNDFILE* sound = sf_open(path, SFM_READ, info);
    if (!sound) {
        std::snprintf(text, n, "%s: cannot read it as sound: %s", path, SoundError());
        return 0;
    }
    if (info->channels < 1 || info->channels > 2) {
        std::snprintf(text, n, "%s: has %d channels; mono and stereo are supported", path, info->channels);
    } else if (info->samplerate != 44100 && info->samplerate != 48000) {
        std::snprintf(text, n, "%s: sample rate %d Hz; 44100 and 48000 Hz are supported", path, info->samplerate);
    } else if (info->frames < 0 || info->frames == SF_COUNT_MAX) {
        std::snprintf(text, n, "%s: length unknown; a file of known length is needed", path);
    } else {
        *file = sound;
        return 1;
    }
    sf_close(sound);
    return 0;
}
