/*
 * Keeps one recording going across several WAVE files. LiveRecordInit stores the options in the
 * single g_recorder and picks the first name; after that LiveRecordCheck copies the current file's
 * counters under the audio lock, reports a full disk and its end, and calls Roll when the size
 * limit or the wall-clock split is reached. Roll opens the next file before it gives up the old
 * one, so a failed open leaves the recording where it is. Init has to come first, because the
 * check uses the limit, the rate and the open function it stored.
 */
#include "live_record.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/engine.h"
#include "files/wave_format.h"
#include "live_events.h"

namespace {

constexpr int64_t CHECK_NS = 250'000'000;
constexpr int64_t RETRY_NS = 5'000'000'000;  // after a roll that could not open its file
constexpr double LIMIT_MARGIN_SECONDS = 10.0;  // a roll this far before the size limit
constexpr int MAX_SEQUENCE = 9999;

struct Recorder {
    LiveRecordOptions o;
    int32_t rate = 44100;
    LiveRecordOpenFile open = nullptr;
    // The pattern holds a '%' and goes through strftime; without one the name is used as written.
    bool patterned = false;
    char current[MAX_PATH_CHARS] = "";
    uint64_t limitBytes = 0;  // audio bytes a file takes before it rolls
    // Counts on CLOCK_REALTIME, while the two times below are compared with the caller's nowNs.
    // The two clocks must not be mixed.
    int64_t nextSplitRealNs = INT64_MAX;
    int64_t nextCheckNs = 0;
    int64_t retryNs = 0;
    bool full = false;
    // dataEndOnDisk at the latest short write; growth past it shows that blocks reach the disk
    // again.
    uint32_t endAtFull = 0;
    uint64_t rolls = 0;
};

Recorder g_recorder;

int64_t RealNs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The next wall-clock multiple of the split after now.
int64_t NextSplit(int64_t nowReal) {
    if (g_recorder.o.splitSeconds <= 0.0) return INT64_MAX;
    const int64_t every = static_cast<int64_t>(std::llround(g_recorder.o.splitSeconds * 1e9));
    // The result lies strictly after now. With a split of 3600 s and now at 7250 s, 7250 / 3600 is
    // 2, so the next one is 3 * 3600 = 10800 s; exactly at 7200 s it is 10800 s too.
    return (nowReal / every + 1) * every;
}

// The pattern at the wall-clock time; 0 when the name is empty or too long.
int Expand(char* out, size_t n, time_t when) {
    if (!g_recorder.patterned) {
        const int wrote = std::snprintf(out, n, "%s", g_recorder.o.pattern);
        return wrote > 0 && static_cast<size_t>(wrote) < n;
    }
    tm local;
    localtime_r(&when, &local);
    const size_t made = strftime(out, n, g_recorder.o.pattern, &local);
    return made > 0 && made < n;
}

bool Exists(const char* path) {
    struct stat info;
    // lstat does not follow links, so a dangling link counts as taken, and so does a path that
    // fails for a reason other than ENOENT.
    return lstat(path, &info) == 0 || errno != ENOENT;
}

// The name, or with "-N" before its extension, that names no file yet; 0 when none does.
int MakeFree(char* name, size_t n) {
    if (!Exists(name)) return 1;
    char base[MAX_PATH_CHARS];
    std::snprintf(base, sizeof base, "%s", name);
    const char* slash = std::strrchr(base, '/');
    char* dot = std::strrchr(base, '.');
    char extension[64] = "";
    // Only a dot after the last slash starts an extension: air.wav becomes air-1.wav, but
    // air.d/take becomes air.d/take-1. An extension of 64 characters or more stays in the base,
    // and the number goes to the very end.
    if (dot && (!slash || dot > slash) && std::strlen(dot) < sizeof extension) {
        std::snprintf(extension, sizeof extension, "%s", dot);
        *dot = '\0';
    }
    for (int k = 1; k <= MAX_SEQUENCE; ++k) {
        const int wrote = std::snprintf(name, n, "%s-%d%s", base, k, extension);
        // A name too long with this number will not fit with a longer one either, so the search
        // ends.
        if (wrote <= 0 || static_cast<size_t>(wrote) >= n) return 0;
        if (!Exists(name)) return 1;
    }
    return 0;
}

// Four bytes a frame: at 44100 Hz, 176400 bytes are one second.
double Seconds(uint64_t bytes) { return static_cast<double>(bytes) / (4.0 * g_recorder.rate); }

// The next file into the engine between two blocks, then the old one closed.
void Roll(WaveFile** file, const char* why, int64_t nowNs) {
    Recorder& r = g_recorder;
    char next[MAX_PATH_CHARS];
    const time_t now = time(nullptr);
    if (!Expand(next, sizeof next, now) || !MakeFree(next, sizeof next)) {
        LiveFields f{};
        LiveFieldsString(&f, "file", r.current);
        LiveEvent(LIVE_EVENT_RECORDING_LOST, &f, "recording: no free file name after %s; trying again", r.current);
        r.retryNs = nowNs + RETRY_NS;
        return;
    }
    WaveFile* opened = r.open(next);
    if (!opened) {
        LiveFields f{};
        LiveFieldsString(&f, "file", next);
        LiveEvent(LIVE_EVENT_RECORDING_LOST, &f, "%s: cannot record into this file; %s goes on for now", next, r.current);
        // The old file stays in *file and in the engine, and neither kind of roll is tried before
        // this time.
        r.retryNs = nowNs + RETRY_NS;
        return;
    }
    // The engine gets the new file before the old one is truncated and closed; the other way
    // round, a block could go to a closed file.
    WaveFile* old = *file;
    EngineSetOutputFile(opened);  // from the next block on
    *file = opened;
    (void)WaveFileTruncate(old);
    const double seconds = Seconds(old->dataEnd - old->dataStart);
    const int closed = WaveFileClose(old, nullptr);
    ++r.rolls;
    LiveFields f{};
    LiveFieldsString(&f, "file", r.current);
    LiveFieldsString(&f, "next", next);
    LiveFieldsNumber(&f, "seconds", seconds, 1);
    LiveFieldsString(&f, "reason", why);
    LiveFieldsBool(&f, "closed", closed != 0);
    LiveEvent(LIVE_EVENT_RECORDING_ROLLED, &f, "%s: %.1f s recorded%s (%s); now recording into %s", r.current, seconds,
              closed ? "" : ", NOT closed properly", why, next);
    // Stored last, because the event above still names the old file.
    std::snprintf(r.current, sizeof r.current, "%s", next);
    r.full = false;
}

}  // namespace

int LiveRecordInit(const LiveRecordOptions& options, int32_t sampleRate, LiveRecordOpenFile open, const char** why) {
    Recorder& r = g_recorder;
    r.o = options;
    r.rate = sampleRate;
    r.open = open;
    const char* slash = std::strrchr(options.pattern, '/');
    const char* field = std::strchr(options.pattern, '%');
    r.patterned = field != nullptr;
    // Comparing the first '%' with the last slash is enough: a field anywhere in the directory
    // part puts the first one before that slash.
    if (field && slash && field < slash) {
        *why = "--record: time fields (%) only in the file name, not in its directory";
        return 0;
    }
    // A test hook: a smaller size limit than the format's, to see the roll at the limit.
    const uint64_t margin = static_cast<uint64_t>(LIMIT_MARGIN_SECONDS * sampleRate * 4);
    // At 44100 Hz the margin is 10 * 44100 * 4 = 1764000 bytes, and another 4096 are kept free.
    r.limitBytes = WAVE_MAX_DATA_END - 4096 - margin;
    if (const char* hook = std::getenv("VORA_LIVE_RECORD_LIMIT_BYTES"); hook && *hook) {
        const unsigned long long value = std::strtoull(hook, nullptr, 10);
        // The variable can only lower the limit; 0 and text that is no number are ignored.
        if (value > 0 && value < r.limitBytes) r.limitBytes = value;
    }
    if (!Expand(r.current, sizeof r.current, time(nullptr))) {
        *why = "--record: the pattern makes an empty or too long file name";
        return 0;
    }
    // A plain name is kept even when the file exists. Names made later in Roll all go through
    // MakeFree, plain or not.
    if (r.patterned && !MakeFree(r.current, sizeof r.current)) {
        *why = "--record: every name the pattern makes now is taken";
        return 0;
    }
    r.nextSplitRealNs = NextSplit(RealNs());
    return 1;
}

const char* LiveRecordName() { return g_recorder.current; }

void LiveRecordCheck(WaveFile** file, AudioLock* lock, int64_t nowNs) {
    Recorder& r = g_recorder;
    if (nowNs < r.nextCheckNs) return;
    // Moved on even when there is no file, so that a caller sleeping until LiveRecordNextNs does
    // not wake at once again and again.
    r.nextCheckNs = nowNs + CHECK_NS;
    if (!*file) return;
    uint32_t bytes, onDisk;
    bool shortWrite;
    {
        AudioLockGuard guard(lock);
        WaveFile* f = *file;
        bytes = f->dataEnd - f->dataStart;
        onDisk = f->dataEndOnDisk;
        shortWrite = f->writeShort != 0;
        f->writeShort = 0;  // seen: a new short write sets it again
    }
    if (shortWrite && !r.full) {
        r.full = true;
        r.endAtFull = onDisk;
        LiveFields f{};
        LiveFieldsString(&f, "file", r.current);
        LiveFieldsNumber(&f, "seconds", Seconds(bytes), 1);
        LiveEvent(LIVE_EVENT_DISK_FULL, &f, "%s: the disk is full at %.1f s; recorded audio is being lost until there is room",
                  r.current, Seconds(bytes));
    } else if (shortWrite) {
        r.endAtFull = onDisk;
    } else if (r.full && onDisk > r.endAtFull) {
        // No short write is not proof enough, since nothing may have been written since; the end
        // on disk has to pass endAtFull.
        r.full = false;
        LiveFields f{};
        LiveFieldsString(&f, "file", r.current);
        LiveFieldsNumber(&f, "seconds", Seconds(bytes), 1);
        LiveEvent(LIVE_EVENT_DISK_SPACE_BACK, &f, "%s: there is room again; recording goes on at %.1f s", r.current,
                  Seconds(bytes));
    }
    // The cut comes as soon after the clock's multiple as a check can.
    const int64_t toSplit = r.nextSplitRealNs == INT64_MAX ? INT64_MAX : r.nextSplitRealNs - RealNs();
    // With 100 ms left to the split, the next check comes in 100 ms instead of 250.
    if (toSplit > 0 && toSplit < CHECK_NS) r.nextCheckNs = nowNs + toSplit;
    // Placed below the disk reports, so these go on while rolls are held back.
    if (nowNs < r.retryNs) return;
    if (bytes >= r.limitBytes) {
        Roll(file, "size limit", nowNs);
        return;
    }
    const int64_t real = RealNs();
    if (real >= r.nextSplitRealNs) {
        // Worked out from the current time and not by adding one step, so several missed splits
        // give one roll.
        r.nextSplitRealNs = NextSplit(real);
        Roll(file, "split", nowNs);
    }
}

int64_t LiveRecordNextNs() { return g_recorder.nextCheckNs; }
