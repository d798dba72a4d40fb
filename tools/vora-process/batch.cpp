/*
 * Forks a worker process for each file and gathers what the workers send back. BatchRun starts
 * them through Spawn and polls two pipes for each: whole Records (progress, temporary file names,
 * the result) on one, standard error text on the other. Once both pipes of a worker have ended it
 * is reaped, and its file's state and message are settled. g_recordFd is set only in a worker, so
 * BatchProgress does nothing in the parent. The signal handler only sets g_signal; the loops of
 * BatchRun test it, and the file states they leave behind are what BatchPrintSummary prints.
 */
#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <algorithm>

#include "offline/output_target.h"
#include <cstring>

namespace {

// One message from a worker; small enough to be written in one piece (PIPE_BUF).
struct Record {
    int kind;  // PROGRESS, RESULT or TEMP
    int percent;
    // Copied with memcpy in the parent, so it has to stay plain data: a std::string added to
    // BatchResult would arrive as a pointer into the worker's memory.
    BatchResult result;
    char temp[256];  // TEMP: the name of a temporary file made beside the output
};
constexpr int PROGRESS = 1, RESULT = 2, TEMP = 3;
static_assert(sizeof(Record) < 4096, "a record must fit one atomic pipe write");

int g_recordFd = -1;  // in a worker: where its records go
// Starts at -1 so that 0 percent is sent too. The parent never changes it, so each forked worker
// starts afresh.
int g_lastPercent = -1;
volatile sig_atomic_t g_signal = 0;

void OnSignal(int signal) { g_signal = signal; }

// A write may be interrupted or take only part of the data, so the loop goes on from where the
// last one ended. A write of 0 bytes counts as failure, or the loop could run for ever.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// In a worker: each temporary file's name goes to the parent before anything is written into it.
void TellTemp(const char* path) {
    if (g_recordFd < 0) return;
    const char* slash = std::strrchr(path, '/');
    Record r{};
    r.kind = TEMP;
    // Only the name without its folder is sent: TakeRecords refuses a slash and puts the output's
    // folder in front itself.
    std::snprintf(r.temp, sizeof r.temp, "%s", slash ? slash + 1 : path);
    WriteAll(g_recordFd, &r, sizeof r);
}

// In a new worker: every descriptor but the standard ones and `keep` closed, so that it does
// not hold the other workers' pipes (and the open-file limit is its own).
void CloseInherited(int keepA, int keepB) {
    // Closes the gaps below, between and above the two kept descriptors. With 5 and 7 kept these
    // are 3 to 4, 6, and 8 upwards; the tests leave out a gap that is empty.
    const int lo = std::min(keepA, keepB), hi = std::max(keepA, keepB);
    if (lo > 3) close_range(3, static_cast<unsigned>(lo - 1), 0);
    if (hi > lo + 1) close_range(static_cast<unsigned>(lo + 1), static_cast<unsigned>(hi - 1), 0);
    close_range(static_cast<unsigned>(hi + 1), ~0u, 0);
}

struct Worker {
    pid_t pid = -1;
    size_t file = 0;
    // The parent's read ends; each becomes -1 when its pipe has ended, and the worker is reaped
    // only when both are.
    int recordFd = -1, errorFd = -1;
    int percent = 0;
    bool gotResult = false;
    std::string records;  // bytes of a record not yet whole
    std::vector<std::string> temps;  // its temporary files, to remove should it die
};

// Starts the worker for file i; false when no process or pipe could be had.
bool Spawn(Worker* w, size_t i, BatchWork work, void* context) {
    int records[2], errors[2];
    if (pipe(records) != 0) return false;
    if (pipe(errors) != 0) {
        close(records[0]);
        close(records[1]);
        return false;
    }
    // Text still buffered would be copied into the child with the rest of memory and could be
    // written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child inherits handlers that only set a flag, so without this reset the SIGTERM that
        // BatchRun sends would not end it.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        CloseInherited(records[1], errors[1]);
        // Standard error becomes the pipe's write end and the spare descriptor is closed, so the
        // parent sees the end of the pipe once the worker is gone.
        dup2(errors[1], STDERR_FILENO);
        close(errors[1]);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
        g_recordFd = records[1];
        OutputTempSetObserver(TellTemp);
        Record r{};
        r.kind = RESULT;
        const int status = work(i, &r.result, context);
        // Sent only on success and after the work, so it is the last record; without it the parent
        // counts the file as failed.
        if (status == 0) WriteAll(g_recordFd, &r, sizeof r);
        std::fflush(stderr);
        // Unlike exit, _exit neither runs the exit handlers copied from the parent nor flushes
        // stdio, hence the flush just before.
        _exit(status);
    }
    // The close calls below may change errno, and BatchRun decides by it whether to try this file
    // again.
    const int forkError = errno;
    // While the parent held a write end, its reads would never report the end of the pipe.
    close(records[1]);
    close(errors[1]);
    if (pid < 0) {
        close(records[0]);
        close(errors[0]);
        errno = forkError;
        return false;
    }
    *w = Worker{};
    w->pid = pid;
    w->file = i;
    w->recordFd = records[0];
    w->errorFd = errors[0];
    return true;
}

// The worker's message without its own "vora-process: " (the parent's line names the file).
std::string Trimmed(std::string s) {
    static const char PREFIX[] = "vora-process: ";
    for (size_t at = 0; (at = s.find(PREFIX, at)) != std::string::npos;) {
        // Removed only at the start of a line: "vora-process: a\nvora-process: b\n" becomes
        // "a\nb", while the same words inside a line stay.
        if (at == 0 || s[at - 1] == '\n') s.erase(at, sizeof PREFIX - 1);
        else at += sizeof PREFIX - 1;
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// The live part of the display: a line per running worker and an overall line.
struct Display {
    BatchDisplay mode;
    int drawn = 0;  // lines of the live part on the screen
    void Clear() {
        if (!mode.live || drawn == 0) return;
        // The overall line has no newline, so the cursor is still on it: with 3 workers drawn is
        // 4, and 3 lines up is the first of them. The next sequence erases from there to the end
        // of the screen.
        if (drawn > 1) std::fprintf(stderr, "\x1b[%dA", drawn - 1);
        std::fputs("\r\x1b[J", stderr);
        drawn = 0;
    }
    void Draw(const std::vector<Worker>& workers, const std::vector<BatchFile>& files, size_t finished, size_t failed) {
        if (!mode.live) return;
        Clear();
        double done = static_cast<double>(finished);
        for (const Worker& w : workers) {
            std::fprintf(stderr, "  %3d%%  %s\n", w.percent, files[w.file].input.c_str());
            done += w.percent / 100.0;
            ++drawn;
        }
        // Running files count by their share: 1 of 4 files finished and two workers at 50 and 25
        // percent make 1.75, shown as 43%, with 12 of the 30 marks filled.
        const int percent = files.empty() ? 100 : static_cast<int>(done * 100 / static_cast<double>(files.size()));
        char bar[31];
        for (int i = 0; i < 30; ++i) bar[i] = i < percent * 30 / 100 ? '#' : '.';
        bar[30] = '\0';
        std::fprintf(stderr, "[%s] %3d%%  %zu of %zu files done", bar, percent, finished, files.size());
        if (failed > 0) std::fprintf(stderr, ", %zu failed", failed);
        ++drawn;
        std::fflush(stderr);
    }
    void Finished(const BatchFile& f) {
        if (!mode.lines && f.ok) return;
        Clear();
        if (f.ok) {
            std::fprintf(stderr, "done    %s -> %s\n", f.input.c_str(), f.output.c_str());
        } else {
            std::fprintf(stderr, "FAILED  %s: %s\n", f.input.c_str(), f.message.empty() ? "failed" : f.message.c_str());
        }
    }
};

// Reads what is there; false at the end of the pipe.
bool Drain(int fd, std::string* into) {
    char buffer[4096];
    // One read a call; what is left makes the next poll return at once. An error other than EINTR
    // or EAGAIN is treated as the end.
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    into->append(buffer, static_cast<size_t>(n));
    return true;
}

// The folder a batch output is written in, with its slash ("" for the current one).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

void TakeRecords(Worker* w, BatchFile* f) {
    // A read can stop in the middle of a record: after two and a half records, two are taken and
    // the half waits in w->records for the next read.
    while (w->records.size() >= sizeof(Record)) {
        Record r;
        std::memcpy(&r, w->records.data(), sizeof r);
        w->records.erase(0, sizeof r);
        if (r.kind == PROGRESS) w->percent = r.percent;
        if (r.kind == TEMP) {
            r.temp[sizeof r.temp - 1] = '\0';
            // Only a plain name beside the output is taken.
            if (r.temp[0] == '.' && !std::strchr(r.temp, '/')) w->temps.push_back(FolderOf(f->output) + r.temp);
        }
        if (r.kind == RESULT) {
            f->result = r.result;
            w->gotResult = true;
        }
    }
}

}  // namespace

void BatchProgress(long long done, long long total) {
    if (g_recordFd < 0 || total <= 0) return;
    // Capped at total, so never above 100; 450 of 1200 gives 37. Only a changed percentage is
    // sent, which keeps the pipe quiet however often this is called.
    const int percent = static_cast<int>(std::min(done, total) * 100 / total);
    if (percent == g_lastPercent) return;
    g_lastPercent = percent;
    Record r{};
    r.kind = PROGRESS;
    r.percent = percent;
    WriteAll(g_recordFd, &r, sizeof r);
}

int BatchJobsLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    // Two pipe ends a worker, and room for the standard streams, the report and libraries.
    const long room = (static_cast<long>(limit.rlim_cur) - 24) / 2;
    // A limit of 256 gives (256 - 24) / 2 = 116 workers; a limit of 20 gives -2, which is raised
    // to 1.
    return static_cast<int>(std::max(1L, std::min(room, 1024L)));
}

// jobs must be at least 1: with 0 no worker would start and the loop would not end while a file is
// left. Workers refer to their files by index, so the vector keeps its order and size during the
// run.
int BatchRun(std::vector<BatchFile>* files, int jobs, BatchDisplay mode, BatchWork work, void* context) {
    struct sigaction action {}, oldInt{}, oldTerm{}, oldHup{};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGHUP, &action, &oldHup);

    Display display{mode};
    std::vector<Worker> workers;
    size_t next = 0, finished = 0, failed = 0;
    // Skipped files count as finished so that the bar can reach 100%. Called before the loop and
    // after each start, it leaves next at a file to process or at the end.
    auto skipDone = [&] {
        while (next < files->size() && (*files)[next].state == BATCH_SKIPPED) {
            ++next;
            ++finished;
        }
    };
    skipDone();
    while ((next < files->size() || !workers.empty()) && !g_signal) {
        while (workers.size() < static_cast<size_t>(jobs) && next < files->size() && !g_signal) {
            Worker w;
            if (!Spawn(&w, next, work, context)) {
                // Out of descriptors or processes for now: wait for a running worker to end.
                const int error = errno;
                // Leaves next where it is, so the same file is tried again after a worker has
                // ended. With no worker running there is nothing to wait for, and the file fails.
                if (!workers.empty() && (error == EMFILE || error == ENFILE || error == EAGAIN)) break;
                BatchFile& f = (*files)[next];
                f.message = std::string("cannot start a worker: ") + std::strerror(error);
                f.state = BATCH_FAILED;
                display.Finished(f);
                ++finished;
                ++failed;
            } else {
                workers.push_back(std::move(w));
            }
            ++next;
            skipDone();
        }
        display.Draw(workers, *files, finished, failed);
        // Reached when every start in this pass failed; a poll without descriptors or timeout
        // would wait until a signal came.
        if (workers.empty()) continue;

        // Worker k has entries 2k and 2k + 1, so workers must not change until both have been
        // read. poll ignores a descriptor of -1, and after an interrupted poll revents is still 0.
        std::vector<pollfd> fds;
        for (const Worker& w : workers) {
            fds.push_back({w.recordFd, POLLIN, 0});
            fds.push_back({w.errorFd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        for (size_t k = 0; k < workers.size(); ++k) {
            Worker& w = workers[k];
            BatchFile& f = (*files)[w.file];
            if (w.recordFd >= 0 && fds[2 * k].revents) {
                if (!Drain(w.recordFd, &w.records)) {
                    close(w.recordFd);
                    w.recordFd = -1;
                }
                TakeRecords(&w, &f);
            }
            if (w.errorFd >= 0 && fds[2 * k + 1].revents) {
                if (!Drain(w.errorFd, &f.message)) {
                    close(w.errorFd);
                    w.errorFd = -1;
                }
            }
        }
        // A worker whose pipes have both ended has exited, or is about to.
        for (size_t k = workers.size(); k-- > 0;) {
            Worker& w = workers[k];
            if (w.recordFd >= 0 || w.errorFd >= 0) continue;
            int status = 0;
            // Without the repeat, an interrupted wait would leave status at 0, which reads as a
            // successful exit.
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            BatchFile& f = (*files)[w.file];
            // Exit status 0 is not enough: the result record must have arrived whole as well.
            f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && w.gotResult;
            f.state = f.ok ? BATCH_OK : BATCH_FAILED;
            // A killed worker could not remove its own.
            if (!f.ok) {
                for (const std::string& t : w.temps) unlink(t.c_str());
            }
            f.message = Trimmed(f.message);
            if (!f.ok && f.message.empty()) {
                f.message = WIFSIGNALED(status) ? std::string("ended by signal ") + std::to_string(WTERMSIG(status))
                                                : "failed";
            }
            ++finished;
            if (!f.ok) ++failed;
            display.Finished(f);
            // The loop runs from the last worker to the first, so erasing one shifts only those
            // already looked at.
            workers.erase(workers.begin() + static_cast<long>(k));
        }
    }
    if (g_signal) {
        // Each worker removes its own temporary files on SIGTERM; the parent makes sure.
        for (Worker& w : workers) kill(w.pid, SIGTERM);
        for (Worker& w : workers) {
            while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            for (const std::string& t : w.temps) unlink(t.c_str());
            if (w.recordFd >= 0) close(w.recordFd);
            if (w.errorFd >= 0) close(w.errorFd);
            (*files)[w.file].state = BATCH_STOPPED;
        }
    }
    display.Clear();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    // SIGINT, for example, gives -2, which cannot be mistaken for a count of failed files.
    if (g_signal) return -static_cast<int>(g_signal);
    return static_cast<int>(failed);
}

void BatchPrintSummary(FILE* f, const std::vector<BatchFile>& files, bool report, int signal) {
    auto cell = [f](double v) {
        if (std::isfinite(v)) std::fprintf(f, " %8.1f", v);
        else std::fprintf(f, " %8s", "-inf");
    };
    std::fprintf(f, "%-7s %9s", "status", "seconds");
    if (report) std::fprintf(f, " %8s %8s %8s %8s %8s", "in LUFS", "out LUFS", "out LRA", "out dBTP", "clipped");
    std::fprintf(f, "  file\n");
    size_t failed = 0, skipped = 0, unfinished = 0;
    double seconds = 0;
    for (const BatchFile& b : files) {
        // Indexed by BatchState, so the order must follow the enum, and a new state needs its word
        // here.
        static const char* const STATES[] = {"-", "ok", "FAILED", "skipped", "stopped"};
        std::fprintf(f, "%-7s", STATES[b.state]);
        if (b.state == BATCH_OK) {
            std::fprintf(f, " %9.1f", b.result.seconds);
            seconds += b.result.seconds;
        } else {
            std::fprintf(f, " %9s", "-");
        }
        failed += b.state == BATCH_FAILED;
        skipped += b.state == BATCH_SKIPPED;
        unfinished += b.state == BATCH_PENDING || b.state == BATCH_STOPPED;
        if (report) {
            if (b.ok && b.result.measured) {
                cell(b.result.in.integratedLufs);
                cell(b.result.out.integratedLufs);
                cell(b.result.out.rangeLu);
                cell(b.result.out.truePeakDbtp);
                std::fprintf(f, " %8lld", b.result.out.clippedSamples);
            } else {
                std::fprintf(f, " %8s %8s %8s %8s %8s", "-", "-", "-", "-", "-");
            }
        }
        std::fprintf(f, "  %s\n", b.input.c_str());
    }
    // Of 10 files with 1 failed, 2 skipped and 3 unfinished, 4 are reported as processed.
    std::fprintf(f, "%zu of %zu files processed (%.1f s of audio), %zu failed", files.size() - failed - skipped - unfinished,
                 files.size(), seconds, failed);
    if (skipped > 0) std::fprintf(f, ", %zu skipped (output exists)", skipped);
    if (signal > 0) std::fprintf(f, "; stopped by signal %d: %zu not finished", signal, unfinished);
    std::fputc('\n', f);
}
