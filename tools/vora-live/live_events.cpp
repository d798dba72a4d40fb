/*
 * Turns events and status lines into whole text or JSON lines and hands them to one descriptor
 * through a fixed buffer, so a reader that stalls costs lines rather than time. A caller collects
 * members in a LiveFields and passes it to LiveEvent, which formats the line, shows it to the tap
 * and gives it to Put; Put and Drain then move bytes from the buffer to the descriptor. Everything
 * shares g_stream, which has no lock, so calls must not overlap between threads. LiveEventsInit
 * has to come before the first line and LiveEventsEnd after the last.
 */
#include "live_events.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t LINE_CHARS = 4096;     // one event; a longer one is cut
constexpr size_t PENDING_BYTES = 16384;  // what waits for a slow reader

// Indexed by LiveEventType, so the order must follow the enum exactly. A name missing here would
// leave a null pointer at the end, which LiveEventName would hand out.
const char* const NAMES[LIVE_EVENT_TYPES] = {
    "started",        "waiting",          "on_air",          "device_lost",       "off_air",
    "back_on_air",    "reload_done",      "reload_refused",  "alarm_raised",      "alarm_cleared",
    "alarm_command",  "recording_started", "recording_rolled", "recording_closed", "recording_continues",
    "recording_lost", "disk_full",        "disk_space_back", "stopping",          "message",
    "error",          "lines_dropped",    "control",
};

struct Stream {
    int fd = 2;
    bool json = false;
    int originalFlags = -1;  // restored at the end when changed
    char pending[PENDING_BYTES];
    size_t pendingBytes = 0;
    uint64_t dropped = 0;
    // The part of dropped that a lines_dropped event has already reported; the difference is what
    // the next one tells.
    uint64_t droppedTold = 0;
};

Stream g_stream;
void (*g_tap)(const char* json, size_t n) = nullptr;

void Stamp(char* out, size_t n) {
    const time_t now = time(nullptr);
    tm utc;
    gmtime_r(&now, &utc);
    strftime(out, n, "%Y-%m-%dT%H:%M:%SZ", &utc);
}

// Writes out of the buffer until it is empty or the reader takes no more. True when empty.
bool Drain() {
    Stream& s = g_stream;
    size_t done = 0;
    while (done < s.pendingBytes) {
        const ssize_t wrote = write(s.fd, s.pending + done, s.pendingBytes - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The reader is gone for good (EPIPE) or the descriptor fails: nothing to keep.
            s.dropped += 1;
            done = s.pendingBytes;
        }
        break;
    }
    // A partial write leaves the rest of a line at the front, so the next Drain goes on in the
    // middle of it and the reader still gets the line whole. The two ranges may overlap, hence
    // memmove.
    std::memmove(s.pending, s.pending + done, s.pendingBytes - done);
    s.pendingBytes -= done;
    return s.pendingBytes == 0;
}

void Put(const char* line, size_t n);

// Once the reader takes lines again, how many it missed.
void TellDropped() {
    Stream& s = g_stream;
    if (s.dropped == s.droppedTold || s.pendingBytes != 0) return;
    const uint64_t missed = s.dropped - s.droppedTold;
    // Marked as told before the event goes out, since LiveEvent can itself raise dropped. With 7
    // dropped and 4 told, this event says 3.
    s.droppedTold = s.dropped;
    LiveFields f{};
    LiveFieldsInt(&f, "count", static_cast<int64_t>(missed));
    LiveEvent(LIVE_EVENT_LINES_DROPPED, &f, "%" PRIu64 " lines were dropped while the reader did not read", missed);
}

// One whole line (with its '\n') into the stream, or dropped.
void Put(const char* line, size_t n) {
    Stream& s = g_stream;
    Drain();
    // A line goes in whole or not at all. With 16000 bytes waiting, a line of 384 still fits and
    // one of 385 is dropped.
    if (n > PENDING_BYTES - s.pendingBytes) {
        ++s.dropped;
        return;
    }
    std::memcpy(s.pending + s.pendingBytes, line, n);
    s.pendingBytes += n;
    Drain();
}

void Append(LiveFields* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(LiveFields* f, const char* format, ...) {
    // f must start zeroed, as n is both the length so far and the place to write. Members begin
    // with a comma because LiveEvent puts them after "text".
    if (f->n >= sizeof f->json) return;
    va_list args;
    va_start(args, format);
    const int wrote = std::vsnprintf(f->json + f->n, sizeof f->json - f->n, format, args);
    va_end(args);
    if (wrote < 0) return;
    // A member that does not fit whole is left out, so the object stays valid JSON.
    if (f->n + static_cast<size_t>(wrote) >= sizeof f->json) f->json[f->n] = '\0';
    else f->n += static_cast<size_t>(wrote);
}

}  // namespace

const char* LiveEventName(LiveEventType type) {
    return type >= 0 && type < LIVE_EVENT_TYPES ? NAMES[type] : "event";
}

size_t LiveJsonEscape(char* out, size_t n, const char* text) {
    size_t k = 0;
    if (n == 0) return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        char esc[8];
        size_t len = 0;
        if (*p == '"' || *p == '\\') {
            esc[0] = '\\';
            esc[1] = static_cast<char>(*p);
            len = 2;
        } else if (*p < 0x20) {
            len = static_cast<size_t>(std::snprintf(esc, sizeof esc, "\\u%04x", *p));
        } else {
            esc[0] = static_cast<char>(*p);
            len = 1;
        }
        // Stops before an escape that would not fit whole, so the output never ends in a lone
        // backslash. With n = 4, the text ab" gives ab, since two more characters would leave no
        // room for the terminator.
        if (k + len >= n) break;
        std::memcpy(out + k, esc, len);
        k += len;
    }
    out[k] = '\0';
    return k;
}

void LiveFieldsInt(LiveFields* f, const char* key, int64_t value) {
    Append(f, ",\"%s\":%" PRId64, key, value);
}

void LiveFieldsNumber(LiveFields* f, const char* key, double value, int decimals) {
    if (std::isfinite(value)) Append(f, ",\"%s\":%.*f", key, decimals, value);
    else Append(f, ",\"%s\":null", key);
}

void LiveFieldsString(LiveFields* f, const char* key, const char* value) {
    char escaped[512];
    LiveJsonEscape(escaped, sizeof escaped, value);
    Append(f, ",\"%s\":\"%s\"", key, escaped);
}

void LiveFieldsBool(LiveFields* f, const char* key, bool value) {
    Append(f, ",\"%s\":%s", key, value ? "true" : "false");
}

void LiveFieldsRaw(LiveFields* f, const char* key, const char* value) { Append(f, ",\"%s\":%s", key, value); }

void LiveEventsInit(int fd, bool json) {
    Stream& s = g_stream;
    s.fd = fd;
    s.json = json;
    // A terminal or a file does not stall; a pipe, FIFO or socket can, and is ours alone
    // (a terminal's mode is shared with the shell, so it is left as it is).
    struct stat info;
    if (fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        const int flags = fcntl(fd, F_GETFL);
        // originalFlags stays -1 when the descriptor was non-blocking already, and LiveEventsEnd
        // then leaves it alone. The flag belongs to the open file description, which other
        // processes may share, so a change here has to be undone.
        if (flags >= 0 && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) s.originalFlags = flags;
    }
}

void LiveEventsEnd() {
    Stream& s = g_stream;
    Drain();
    if (s.originalFlags >= 0) (void)fcntl(s.fd, F_SETFL, s.originalFlags);
    s.originalFlags = -1;
}

int LiveEventsJson() { return g_stream.json; }

void LiveEvent(LiveEventType type, const LiveFields* fields, const char* format, ...) {
    char text[LINE_CHARS / 2];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char stamp[32];
    Stamp(stamp, sizeof stamp);
    char line[LINE_CHARS];
    int n;
    // With a tap and a readable stream the JSON line is built first, given to the tap without its
    // newline, and then overwritten by the readable one. The tap comes before Put, so it also gets
    // events that the stream drops.
    if (g_stream.json || g_tap) {
        char escaped[LINE_CHARS / 2];
        LiveJsonEscape(escaped, sizeof escaped, text);
        n = std::snprintf(line, sizeof line, "{\"type\":\"%s\",\"time\":\"%s\",\"text\":\"%s\"%s}\n",
                          LiveEventName(type), stamp, escaped, fields ? fields->json : "");
        if (g_tap && n > 0 && static_cast<size_t>(n) < sizeof line) g_tap(line, static_cast<size_t>(n) - 1);
    }
    if (!g_stream.json) {
        n = std::snprintf(line, sizeof line, "%s vora-live: %s\n", stamp, text);
    }
    if (n < 0) return;
    if (static_cast<size_t>(n) >= sizeof line) {
        n = sizeof line - 1;
        line[n - 1] = '\n';  // cut, still one line
    }
    Put(line, static_cast<size_t>(n));
    // The lines_dropped event is left out here because TellDropped sends it through this very
    // function.
    if (type != LIVE_EVENT_LINES_DROPPED) TellDropped();
}

void LiveEventsLine(const char* line, size_t n) {
    char whole[LINE_CHARS];
    // Leaves one byte for the newline, so at most 4095 bytes of the caller's line go out. Such
    // lines do not reach the tap.
    if (n > sizeof whole - 1) n = sizeof whole - 1;
    std::memcpy(whole, line, n);
    whole[n] = '\n';
    Put(whole, n + 1);
    TellDropped();
}

void LiveEventsFlush() {
    Drain();
    TellDropped();
}

int LiveEventsWaitingFd() { return g_stream.pendingBytes ? g_stream.fd : -1; }

void LiveEventsSetTap(void (*tap)(const char* json, size_t n)) { g_tap = tap; }

uint64_t LiveEventsDropped() { return g_stream.dropped; }
