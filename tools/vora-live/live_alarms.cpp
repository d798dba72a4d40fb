/*
 * Silence is measured in blocks, not by the clock. For each block the audio thread raises a block
 * count and notes, per side, the count at the last block loud enough to be sound. The main
 * thread's LiveAlarmsCheck takes the distance between the two, raises or clears an alarm, reports
 * it as an event and starts the alarm command, whose exit a later check collects. Values that
 * cross the threads are relaxed atomics; LiveAlarmsInit has to set the threshold and rate before
 * blocks arrive.
 */
#include "live_alarms.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "live_events.h"

extern char** environ;

namespace {

// Shortest time between two looks at the silence counts; finished commands are collected on every
// call regardless.
constexpr int64_t CHECK_NS = 250'000'000;
constexpr uint32_t CLIP_RUN = 3;  // full-scale samples in a row that make a clip
constexpr int MAX_RUNNING = 4;  // alarm commands at once; more are not started
constexpr int SIDES = 2;        // 0 input, 1 output
const char* const ALARM_NAMES[SIDES] = {"input_silence", "output_silence"};
const char* const SIDE_WORDS[SIDES] = {"input", "output"};

// The audio thread writes lastLoudBlock through Feed. The other two fields are plain because the
// main thread's check is what sets them.
struct Side {
    std::atomic<uint64_t> lastLoudBlock{0};  // the block count at the last block with sound
    bool raised = false;
    uint64_t raisedAtBlock = 0;
};

struct Alarms {
    LiveAlarmOptions o;
    int32_t rate = 44100;
    int32_t threshold = 0;  // peak below this is silence
    std::vector<std::string> words;
    std::atomic<uint64_t> blocks{0};  // blocks seen (audio thread writes)
    // No silence is counted from before this block, so a restart need not touch the atomics the
    // audio thread writes.
    uint64_t restartBlock = 0;
    Side side[SIDES];
    std::atomic<uint64_t> clips{0};
    uint32_t fullScaleRun[2] = {};  // audio thread: full-scale samples in a row, per channel
    std::atomic<uint64_t> overs{0};
    int64_t nextNs = 0;
    // Process ids of started commands; 0 marks a free slot, and Reap puts the 0 back.
    pid_t running[MAX_RUNNING] = {};
};

Alarms g_alarms;

double SilentSeconds(uint64_t blocks) { return static_cast<double>(blocks) * BLOCK_FRAMES / g_alarms.rate; }

// Starts the command and returns without waiting for it; its pid stays in a slot until Reap finds
// it ended. Does nothing when no command was given.
void Run(const char* event, int sideIndex, double seconds) {
    Alarms& a = g_alarms;
    if (a.words.empty()) return;
    int slot = -1;
    for (int i = 0; i < MAX_RUNNING && slot < 0; ++i)
        if (a.running[i] == 0) slot = i;
    // With all slots taken the command for this event is dropped, not queued, so a hanging program
    // cannot pile up processes.
    if (slot < 0) {
        LiveFields f{};
        LiveFieldsString(&f, "event", event);
        LiveEvent(LIVE_EVENT_ALARM_COMMAND, &f, "alarm command not run: %d are still running", MAX_RUNNING);
        return;
    }
    // The event goes to the program in its environment only; nothing of it is ever a command.
    std::vector<std::string> env;
    // Inherited VORA_ variables are left out, so the program cannot see a stale value beside the
    // ones set below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VORA_", 5) != 0) env.emplace_back(*e);
    char stamp[32];
    const time_t now = time(nullptr);
    tm utc;
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    char value[64];
    env.push_back(std::string("VORA_EVENT=") + event);
    env.push_back(std::string("VORA_ALARM=") + ALARM_NAMES[sideIndex]);
    env.push_back(std::string("VORA_SIDE=") + SIDE_WORDS[sideIndex]);
    std::snprintf(value, sizeof value, "%.1f", seconds);
    env.push_back(std::string("VORA_SILENCE_SECONDS=") + value);
    std::snprintf(value, sizeof value, "%.1f", a.o.silenceDb);
    env.push_back(std::string("VORA_SILENCE_DB=") + value);
    env.push_back(std::string("VORA_TIME=") + stamp);
    // argv and envp point into the strings of a.words and env. Both vectors must stay unchanged
    // until posix_spawn returns, which is why envp is filled only after the last push_back.
    std::vector<char*> argv, envp;
    for (std::string& w : a.words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Standard input from nowhere, standard output onto our standard error (never into the
    // JSON stream), the signals as a new program expects them.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A blocked or ignored signal would otherwise be inherited across the exec, and the command
    // might then not react to a SIGTERM.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the command the leader of a new process group, so a Ctrl-C at the terminal,
    // sent to the foreground group, does not hit it too.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, hence
    // strerror(failed). On failure the slot is still 0 and stays free.
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    LiveFields f{};
    LiveFieldsString(&f, "event", event);
    LiveFieldsString(&f, "alarm", ALARM_NAMES[sideIndex]);
    if (failed) {
        LiveFieldsString(&f, "error", std::strerror(failed));
        LiveEvent(LIVE_EVENT_ALARM_COMMAND, &f, "alarm command %s: %s", argv[0], std::strerror(failed));
        return;
    }
    a.running[slot] = pid;
    LiveFieldsInt(&f, "pid", pid);
    LiveEvent(LIVE_EVENT_ALARM_COMMAND, &f, "alarm command %s started for %s (process %d)", argv[0], event,
              static_cast<int>(pid));
}

// Collects ended commands so that they do not linger as zombies and their slots can be used again.
// WNOHANG keeps the main thread from waiting; a clean exit with status 0 is not reported.
void Reap() {
    Alarms& a = g_alarms;
    for (pid_t& pid : a.running) {
        if (pid == 0) continue;
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // 0 means still running. An error from waitpid (-1) goes on and frees the slot, but
        // without a failure event.
        if (done == 0) continue;
        if (done == pid && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
            LiveFields f{};
            LiveFieldsInt(&f, "pid", pid);
            if (WIFEXITED(status)) LiveFieldsInt(&f, "exit_status", WEXITSTATUS(status));
            else LiveFieldsInt(&f, "signal", WTERMSIG(status));
            LiveEvent(LIVE_EVENT_ALARM_COMMAND, &f, "alarm command (process %d) failed: %s %d", static_cast<int>(pid),
                      WIFEXITED(status) ? "exit status" : "signal",
                      WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        }
        pid = 0;
    }
}

// raisedAtBlock is the moment of raising, not the start of the silence. The cleared event
// therefore counts from here, and the silence before it is only in silent_seconds.
void Raise(int s, uint64_t silentBlocks, uint64_t now) {
    Side& side = g_alarms.side[s];
    side.raised = true;
    side.raisedAtBlock = now;
    const double seconds = SilentSeconds(silentBlocks);
    LiveFields f{};
    LiveFieldsString(&f, "alarm", ALARM_NAMES[s]);
    LiveFieldsNumber(&f, "silent_seconds", seconds, 1);
    LiveFieldsNumber(&f, "threshold_dbfs", g_alarms.o.silenceDb, 1);
    LiveEvent(LIVE_EVENT_ALARM_RAISED, &f, "alarm: %s silent (below %.1f dBFS) for %.1f s%s", SIDE_WORDS[s],
              g_alarms.o.silenceDb, seconds, s == 1 ? " while the input has sound" : "");
    Run("alarm_raised", s, seconds);
}

void Clear(int s, uint64_t now) {
    Side& side = g_alarms.side[s];
    side.raised = false;
    const double seconds = SilentSeconds(now - side.raisedAtBlock);
    LiveFields f{};
    LiveFieldsString(&f, "alarm", ALARM_NAMES[s]);
    LiveFieldsNumber(&f, "raised_seconds", seconds, 1);
    LiveEvent(LIVE_EVENT_ALARM_CLEARED, &f, "alarm cleared: %s has sound again (after %.1f s)", SIDE_WORDS[s], seconds);
    // Sound is back, so the command is told 0.0 seconds of silence; the time the alarm was up is
    // in the event only.
    Run("alarm_cleared", s, 0.0);
}

// A peak equal to the threshold counts as sound. Relaxed order is enough, since the count is the
// whole message and no other data is published with it.
void Feed(int s, int32_t peak) {
    Alarms& a = g_alarms;
    if (peak >= a.threshold) a.side[s].lastLoudBlock.store(a.blocks.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace

int LiveAlarmsInit(const LiveAlarmOptions& options, int32_t sampleRate, const char** why) {
    Alarms& a = g_alarms;
    a.o = options;
    a.rate = sampleRate;
    // The level becomes a sample magnitude, rounded up: -50 dBFS gives 32768 * 0.003162 = 103.6,
    // so 104. A peak of 103 is silence and 104 is sound.
    a.threshold = static_cast<int32_t>(std::ceil(32768.0 * std::pow(10.0, options.silenceDb / 20.0)));
    // For a level so low that the power underflows to 0, a threshold of 0 would let a block of
    // pure zeros pass as sound.
    if (a.threshold < 1) a.threshold = 1;
    a.words.clear();
    if (options.command) {
        const char* p = options.command;
        while (*p) {
            while (*p == ' ' || *p == '\t') ++p;
            const char* start = p;
            while (*p && *p != ' ' && *p != '\t') ++p;
            // Trailing blanks leave p at start and add no word. There is no quoting, so a program
            // path containing a blank is split into two words.
            if (p > start) a.words.emplace_back(start, static_cast<size_t>(p - start));
        }
        struct stat info;
        if (a.words.empty()) {
            *why = "--on-alarm names no program";
            return 0;
        }
        // The program by its path: no search, no shell.
        if (stat(a.words[0].c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(a.words[0].c_str(), X_OK) != 0) {
            *why = "--on-alarm: the program is not an executable file (give its path)";
            return 0;
        }
    }
    return 1;
}

void LiveAlarmsInputPeak(int32_t left, int32_t right) {
    // Counted before Feed, so that the stored number includes this block. LiveAlarmsOutputBlock
    // does not count, so it should follow this call for both sides to note the same block.
    g_alarms.blocks.fetch_add(1, std::memory_order_relaxed);
    Feed(0, left > right ? left : right);
}

void LiveAlarmsOutputBlock(const AudioBlock* block) {
    int32_t peak = 0;
    uint32_t clipped = 0;
    // The runs outlive the call: two full-scale samples at the end of one block and one at the
    // start of the next make a clip.
    uint32_t* runs = g_alarms.fullScaleRun;
    for (int i = 0; i < 2 * BLOCK_FRAMES; ++i) {
        const int32_t v = block->samples[i];
        // Held in 32 bits because the magnitude of -32768 does not fit a 16-bit sample.
        const int32_t magnitude = v < 0 ? -v : v;
        if (magnitude > peak) peak = magnitude;
        // A clip: CLIP_RUN samples in a row of one channel at full scale (a lone full-scale
        // sample is a peak the limiter allows, not a clip).
        uint32_t& run = runs[i & 1];
        run = magnitude >= 32767 ? run + 1 : 0;
        // Equality counts a long run once: ten full-scale samples in a row add one clip, at the
        // third.
        if (run == CLIP_RUN) ++clipped;
    }
    // -32768 has magnitude 32768; it is limited to the range the input's peaks use.
    Feed(1, peak > 32767 ? 32767 : peak);
    if (clipped) g_alarms.clips.fetch_add(clipped, std::memory_order_relaxed);
}

void LiveAlarmsTruePeakOvers(uint32_t overs) {
    if (overs) g_alarms.overs.fetch_add(overs, std::memory_order_relaxed);
}

void LiveAlarmsCheck(int64_t nowNs) {
    Alarms& a = g_alarms;
    // Comes before the time test, so commands are collected even on calls that are too early for a
    // check.
    Reap();
    if (nowNs < a.nextNs) return;
    a.nextNs = nowNs + CHECK_NS;
    const uint64_t now = a.blocks.load(std::memory_order_relaxed);
    // Whole blocks, rounded up, so an alarm does not come early: 10 s at 44100 Hz is 441000 /
    // BLOCK_FRAMES blocks.
    const uint64_t limit = static_cast<uint64_t>(std::ceil(a.o.silenceSeconds * a.rate / BLOCK_FRAMES));
    uint64_t silent[SIDES];
    for (int s = 0; s < SIDES; ++s) {
        uint64_t loud = a.side[s].lastLoudBlock.load(std::memory_order_relaxed);
        if (loud < a.restartBlock) loud = a.restartBlock;
        silent[s] = now - loud;
    }
    // A second loop, because the decision for the output needs the input's silence as well.
    for (int s = 0; s < SIDES; ++s) {
        Side& side = a.side[s];
        // The stored count is used here without the restart floor, so a restart alone cannot clear
        // a raised alarm; only a loud block after the raise does.
        const uint64_t loud = side.lastLoudBlock.load(std::memory_order_relaxed);
        // The output alarm is raised only while the input's silence is below the limit, so a dead
        // source raises one alarm, not two. Once up, it stays until the output itself has sound,
        // even if the input falls silent.
        if (side.raised && loud > side.raisedAtBlock) Clear(s, now);
        else if (!side.raised && silent[s] >= limit && (s == 0 || silent[0] < limit)) Raise(s, silent[s], now);
    }
}

// The earliest time at which a check will look at the counts; 0 before the first check, which
// therefore runs at once.
int64_t LiveAlarmsNextNs() { return g_alarms.nextNs; }

void LiveAlarmsRestart() { g_alarms.restartBlock = g_alarms.blocks.load(std::memory_order_relaxed); }

uint64_t LiveAlarmsClips() { return g_alarms.clips.load(std::memory_order_relaxed); }

uint64_t LiveAlarmsTruePeakOversTotal() { return g_alarms.overs.load(std::memory_order_relaxed); }

int LiveAlarmsRaised() { return (g_alarms.side[0].raised ? 1 : 0) | (g_alarms.side[1].raised ? 2 : 0); }
