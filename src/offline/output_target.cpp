#include "offline/output_target.h"

#include <fcntl.h>
#if defined(__linux__)
#include <linux/falloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "offline/path_identity.h"

namespace {

int Refuse(char* text, size_t n, const char* path, const char* why) {
    std::snprintf(text, n, "%s: %s", path, why);
    return 0;
}

// ---- Temporary files ---------------------------------------------------------------------

// Named in full before `ready` is set, so the signal handler never sees half a name.
struct TempSlot {
    char path[4096];
    volatile sig_atomic_t ready;
};
constexpr int MAX_TEMPS = 4;
TempSlot g_temps[MAX_TEMPS];
void (*g_observer)(const char* path) = nullptr;
// The longest file name (NAME_MAX on Linux's file systems) and what a temporary name adds.
constexpr size_t TEMP_NAME_MAX = 255;
constexpr size_t TEMP_NAME_EXTRA = sizeof(".") - 1 + sizeof(".part-XXXXXX") - 1;

void RemoveAll() {
    for (TempSlot& t : g_temps) {
        if (t.ready) unlink(t.path);
    }
}

void OnFatalSignal(int signal) {
    RemoveAll();
    // SA_RESETHAND put back the default action and SA_NODEFER lets it act at once.
    raise(signal);
}

// Signals held off while a slot changes, so the handler on this thread sees it whole.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

// ---- Checked writes for libsndfile -------------------------------------------------------

OutputSound* SoundOf(void* user) { return static_cast<OutputSound*>(user); }

void Note(OutputSound* s, int error) {
    if (!s->error) s->error = error ? error : EIO;
}

sf_count_t VioLength(void* user) {
    struct stat st;
    return fstat(SoundOf(user)->fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
    OutputSound* s = SoundOf(user);
    const off_t at = lseek(s->fd, static_cast<off_t>(offset), whence);
    if (at < 0) Note(s, errno);
    return at;
}

sf_count_t VioRead(void* buffer, sf_count_t count, void* user) {
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t got = read(SoundOf(user)->fd, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    return done;
}

sf_count_t VioWrite(const void* buffer, sf_count_t count, void* user) {
    OutputSound* s = SoundOf(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t put = write(s->fd, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            Note(s, put < 0 ? errno : ENOSPC);
            break;
        }
        done += put;
    }
    return done;
}

sf_count_t VioTell(void* user) { return lseek(SoundOf(user)->fd, 0, SEEK_CUR); }

SF_VIRTUAL_IO g_io = {VioLength, VioSeek, VioRead, VioWrite, VioTell};

}  // namespace

int OutputTargetsCheck(const char* in, const char* out, const char* meters, char* text, size_t n) {
    const PathId inId = PathIdentify(in), outId = PathIdentify(out);
    if (outId.exists && !S_ISREG(outId.mode)) return Refuse(text, n, out, "exists and is not a regular file");
    if (PathSame(inId, outId)) return Refuse(text, n, out, "is the input file; name another output");
    if (!meters) return 1;
    const PathId metersId = PathIdentify(meters);
    if (metersId.exists && !S_ISREG(metersId.mode)) return Refuse(text, n, meters, "exists and is not a regular file");
    if (PathSame(inId, metersId)) return Refuse(text, n, meters, "is the input file; name another meters file");
    if (PathSame(outId, metersId)) return Refuse(text, n, out, "named for both the output and the meters");
    return 1;
}

void OutputSignalsInstall() {
    static const int SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
                                  SIGVTALRM, SIGPROF, SIGIO, SIGPWR,   SIGSYS};
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    auto take = [&](int signal) {
        // Only over the default action: an ignored signal stays ignored, and a handler
        // someone else installed (a sanitizer's) stays in place.
        struct sigaction now;
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_DFL && !(now.sa_flags & SA_SIGINFO))
            sigaction(signal, &action, nullptr);
    };
    for (int signal : SIGNALS) take(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) take(signal);
    static bool atExit = false;
    if (!atExit) atExit = std::atexit(RemoveAll) == 0;
}

int OutputTempCreate(const char* path, int* slot) {
    SignalsHeld held;
    int free = -1;
    for (int i = 0; i < MAX_TEMPS && free < 0; ++i) {
        if (!g_temps[i].ready) free = i;
    }
    if (free < 0) {
        errno = EMFILE;
        return -1;
    }
    const char* slash = std::strrchr(path, '/');
    const int dirLength = slash ? static_cast<int>(slash - path) : 0;
    const char* base = slash ? slash + 1 : path;
    // "." + name + ".part-XXXXXX" must itself be a legal name: a long name is cut short.
    const int baseLength = static_cast<int>(std::min<size_t>(std::strlen(base), TEMP_NAME_MAX - TEMP_NAME_EXTRA));
    TempSlot& t = g_temps[free];
    const int n = slash ? std::snprintf(t.path, sizeof t.path, "%.*s/.%.*s.part-XXXXXX", dirLength, path, baseLength, base)
                        : std::snprintf(t.path, sizeof t.path, "./.%.*s.part-XXXXXX", baseLength, base);
    if (n < 0 || n >= static_cast<int>(sizeof t.path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = mkstemp(t.path);
    if (fd < 0) return -1;
    t.ready = 1;
    if (g_observer) g_observer(t.path);
    // mkstemp makes the file private: give it the mode of the file it replaces, or the one
    // a plain create would.
    struct stat st;
    mode_t mode;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        const int error = errno;
        close(fd);
        unlink(t.path);
        t.ready = 0;
        errno = error;
        return -1;
    }
    *slot = free;
    return fd;
}

int OutputTempPublish(int slot, const char* path) {
    SignalsHeld held;
    if (slot < 0 || slot >= MAX_TEMPS || !g_temps[slot].ready) {
        errno = EINVAL;
        return 0;
    }
    if (rename(g_temps[slot].path, path) != 0) return 0;
    g_temps[slot].ready = 0;
    return 1;
}

void OutputTempSetObserver(void (*observer)(const char* path)) { g_observer = observer; }

void OutputTempsRemove() {
    SignalsHeld held;
    RemoveAll();
    for (TempSlot& t : g_temps) t.ready = 0;
}

SNDFILE* OutputSoundOpen(OutputSound* sound, int fd, SF_INFO* info) {
    sound->fd = fd;
    sound->error = 0;
    sound->sfError = 0;
    sound->reserved = false;
    return sf_open_virtual(&g_io, SFM_WRITE, info, sound);
}

void OutputSoundReserve(OutputSound* sound, long long bytes) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    if (sound->fd >= 0 && bytes > 0)
        sound->reserved = fallocate(sound->fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0;
#else
    (void)sound;
    (void)bytes;
#endif
}

int OutputSoundClose(OutputSound* sound, SNDFILE* file) {
    sound->sfError = file ? sf_close(file) : 0;
    // A truncation to its own length frees the reserved space past the end (a shorter OUT
    // than asked for); the data is untouched either way, so a failure here is no error.
    struct stat st;
    if (sound->reserved && sound->fd >= 0 && fstat(sound->fd, &st) == 0) (void)!ftruncate(sound->fd, st.st_size);
    sound->reserved = false;
    if (sound->fd >= 0 && close(sound->fd) != 0) Note(sound, errno);
    sound->fd = -1;
    return sound->error == 0 && sound->sfError == 0;
}

const char* OutputSoundError(const OutputSound* sound, SNDFILE* file) {
    if (sound->error) return std::strerror(sound->error);
    if (sound->sfError) return sf_error_number(sound->sfError);
    return sf_strerror(file);
}
