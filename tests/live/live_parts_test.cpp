// vora-live's parts: the settings reload into the running chain, the device lookup by
// number and name, and the status line's figures for silence and for nothing measured.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "../platform/test_dir.h"
#include "dsp/dsp_processor.h"
#include "files/settings_load.h"
#include "live_alarms.h"
#include "live_devices.h"
#include "live_events.h"
#include "live_settings.h"
#include "live_status.h"
#include "platform/audio/wave_device.h"

namespace {

using LiveSettings = ScratchDirectory;

// The reload test reads the Section 2 entry back as eqSections[1]: the file counts sections from
// 1, the array from 0.
const char STATION[] =
    "[CONTROLS]\nOutput Level Control=-7\nAGC Attack Control=8\n"
    "[SWITCHES]\nComp Bypass=TRUE\n"
    "[Parametric EQ Section 2]\nRange=1\nAmp=9\nQ=20\nFreq=500\n";

// The same file reaches two blocks by two routes, loaded straight into a local one and reloaded
// into the running chain. They are compared byte for byte, so a field the reload missed would
// show.
TEST_F(LiveSettings, ReloadLeavesTheBlockAsTheFileLoadsIt) {
    Write("station.set", STATION);
    AudioLock lock;
    DspParameters* running = &DspProgramProcessor()->parameters;
    SettingsDefaultParameters(44100, running);
    DspParameters expected;
    SettingsLoadParameters(Path("station.set").c_str(), 44100, &expected);
    // Had the defaults already matched the file, a reload that did nothing would pass.
    ASSERT_NE(std::memcmp(running, &expected, sizeof expected), 0) << "the file must change something";

    const char* why = nullptr;
    ASSERT_EQ(LiveSettingsReload(Path("station.set").c_str(), 44100, &lock, &why), 1);
    EXPECT_EQ(std::memcmp(running, &expected, sizeof expected), 0);
    EXPECT_EQ(running->outputLevel, expected.outputLevel);
    EXPECT_EQ(running->eqSections[1].gamma, expected.eqSections[1].gamma);
}

TEST_F(LiveSettings, BadFilesKeepTheRunningValues) {
    // The length is given because a string built from the bare literal would end at the NUL: 10
    // bytes of heading, the NUL and 25 bytes after it make 36.
    Write("binary.set", std::string("[CONTROLS]\0Output Level Control=-20\n", 36));
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {Path("binary.set"), "is not a text file"},
        {Path("missing.set"), "no such file"},
        {dir_, "cannot be read as a settings file"},
    };
    AudioLock lock;
    DspParameters* running = &DspProgramProcessor()->parameters;
    SettingsDefaultParameters(48000, running);
    // A copy, since running points at the live block that each failed reload must leave untouched.
    const DspParameters before = *running;
    for (const auto& c : cases) {
        const char* why = nullptr;
        EXPECT_EQ(LiveSettingsReload(c.path.c_str(), 48000, &lock, &why), 0) << c.path;
        EXPECT_STREQ(why, c.why) << c.path;
        EXPECT_EQ(std::memcmp(running, &before, sizeof before), 0) << c.path;
    }
}

// Blocks run on another thread under the lock while the settings change under them (for
// ThreadSanitizer): the last file's values stand at the end.
TEST_F(LiveSettings, ReloadWhileBlocksRun) {
    Write("a.set", STATION);
    Write("b.set", "[CONTROLS]\nOutput Level Control=-3\n[Parametric EQ Section 1]\nAmp=-6\nFreq=120\n");
    AudioLock lock;
    SettingsDefaultParameters(44100, &DspProgramProcessor()->parameters);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        AudioBlock block{};
        for (int i = 0; !stop.load(); ++i) {
            // A ramp that moves up by one with each block and stays within -10000 to 9999: s = 1
            // in the first block gives 37 - 10000 = -9963.
            for (int s = 0; s < BLOCK_FRAMES * 2; ++s) block.samples[s] = static_cast<int16_t>((s * 37 + i) % 20000 - 10000);
            // The guard lasts for one pass of the loop, so the lock is free between blocks and a
            // reload can get its turn. The block is local to this thread and is filled before the
            // lock is taken.
            AudioLockGuard guard(&lock);
            DspProcessBlock(&block);
        }
    });
    const char* why = nullptr;
    // Even passes load a.set and odd ones b.set, so the last pass, i = 19, leaves the values of
    // b.set for the comparison at the end.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(LiveSettingsReload(Path(i % 2 ? "b.set" : "a.set").c_str(), 44100, &lock, &why), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    // The thread must have ended before the parameters are read below without the lock.
    audio.join();
    DspParameters expected;
    SettingsLoadParameters(Path("b.set").c_str(), 44100, &expected);
    EXPECT_EQ(std::memcmp(&DspProgramProcessor()->parameters, &expected, sizeof expected), 0);
}

// A lookup that fails gives -1 and leaves the name empty; one that succeeds fills in the name,
// which later lookups go by.
TEST(LiveDevices, ByNumberByNameAndThenByTheNameFound) {
    ASSERT_EQ(WaveSelectBackends("virtual"), 1);
    const struct {
        int capture;
        const char* given;
        int number;
        const char* name;
    } cases[] = {
        {1, nullptr, 0, "Virtual Test Signal"},
        {1, "0", 0, "Virtual Test Signal"},
        {0, "Virtual Null Output", 0, "Virtual Null Output"},
        {0, "Virtual Test Signal", -1, ""},  // a capture device's name
        {1, "1", -1, ""},
        {1, "-1", -1, ""},
        {1, "virtual test signal", -1, ""},  // names as printed
    };
    for (const auto& c : cases) {
        LiveDevice d{c.capture, c.given, {}};
        EXPECT_EQ(LiveDeviceFind(&d), c.number) << (c.given ? c.given : "(default)");
        EXPECT_STREQ(d.name, c.name) << (c.given ? c.given : "(default)");
    }
    // Once found, the device is the name: what was given no longer counts.
    LiveDevice d{1, "0", {}};
    ASSERT_EQ(LiveDeviceFind(&d), 0);
    // The backends started afresh (a sound server came back): the same device again.
    WaveRestartBackends();
    EXPECT_EQ(LiveDeviceFind(&d), 0);
    // The given "0" would still match a device, so -1 here shows that the stored name decides.
    std::strcpy(d.name, "Gone Device");
    EXPECT_EQ(LiveDeviceFind(&d), -1);
    // The selection is not held in d and outlasts this test, so it is set again for whatever runs
    // next in the process.
    WaveSelectBackends("sdl,virtual");
}

std::string Json(const LiveStatus& s) {
    char line[2048];
    const size_t n = LiveStatusJson(s, line, sizeof line);
    EXPECT_GT(n, 0u);
    return std::string(line, n);
}

TEST(LiveStatusLine, NothingMeasuredIsNullAndSilenceIsNoNumber) {
    LiveStatus s{};
    s.sampleRate = 44100;
    s.gathered.agcMinGain = 0x7FFFFFFF;
    for (int32_t& g : s.gathered.bandMinGain) g = 0x7FFFFFFF;
    std::string line = Json(s);
    EXPECT_EQ(line.rfind("{\"type\":\"status\",", 0), 0u) << line;
    EXPECT_NE(line.find("\"in_peak_dbfs\":[null,null]"), std::string::npos) << line;
    EXPECT_NE(line.find("\"short_term_lufs\":null"), std::string::npos) << line;
    // Before the first block no figure, not even "no reduction".
    for (const char* none : {"\"agc_gr_db\":null,", "\"band_gr_db\":[null,null,null,null]", "\"limiter_gr_db\":null,",
                             "\"cpu_pct\":null,", "\"queue\":null,"})
        EXPECT_NE(line.find(none), std::string::npos) << none << " in " << line;
    char text[LIVE_STATUS_TEXT_LINES][LIVE_STATUS_LINE_CHARS];
    s.onAir = 1;
    ASSERT_EQ(LiveStatusText(s, text), 1);
    EXPECT_NE(std::strstr(text[0], "on air: no audio processed yet"), nullptr) << text[0];
    EXPECT_EQ(std::strpbrk(text[0] + 20, "0123456789"), nullptr) << text[0];

    // Blocks of silence, whose loudness is minus infinity: still valid JSON.
    s.gathered.blocks = 43;
    s.gathered.outPeak[0] = 16384;
    s.gathered.busyNs = 43 * 232'200;  // a hundredth of each block period
    s.gathered.agcMinGain = 0x40000000;
    s.loudnessKnown = 1;
    s.shortTermLufs = -HUGE_VAL;
    line = Json(s);
    EXPECT_NE(line.find("\"out_peak_dbfs\":[-6.0,null]"), std::string::npos) << line;
    EXPECT_NE(line.find("\"short_term_lufs\":null"), std::string::npos) << line;
    EXPECT_NE(line.find("\"agc_gr_db\":6.0,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"cpu_pct\":1.000,"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);

    // The widest figures still give readable lines under 120 characters.
    s.gathered.inPeak[0] = s.gathered.inPeak[1] = s.gathered.outPeak[1] = 1;
    s.gathered.agcMinGain = 1;
    for (int32_t& g : s.gathered.bandMinGain) g = 1;
    s.gathered.limiterLevel = 0x7FFFFFFF;
    s.gathered.busyNs = int64_t{43} * 23'220'000 * 9;
    s.loudnessKnown = 1;
    s.shortTermLufs = -70.5;
    s.queueSlots = 99;
    s.pads = s.drops = 123456;
    s.outages = 99999;
    ASSERT_EQ(LiveStatusText(s, text), 3);
    for (const auto& l : text) {
        EXPECT_LT(std::strlen(l), 119u) << l;  // not cut at the buffer's end either
    }
    EXPECT_NE(std::strstr(text[0], "in -90.3/-90.3 dBFS, out -6.0/-90.3 dBFS, short-term -70.5 LUFS"), nullptr) << text[0];
}

// The event stream on a pipe nobody reads: nothing blocks, whole lines only, the lines that
// did not fit are counted, and once the reader is back a lines_dropped event says how many.
TEST(LiveEvents, AStalledReaderLosesWholeLinesAndIsToldHowMany) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
    LiveEventsInit(fds[1], true);
    EXPECT_NE(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
    const uint64_t droppedBefore = LiveEventsDropped();
    LiveFields f{};
    LiveFieldsString(&f, "file", "a \"quoted\"\tname\n");
    LiveFieldsNumber(&f, "seconds", HUGE_VAL, 1);
    for (int i = 0; i < 200; ++i) LiveEvent(LIVE_EVENT_RECORDING_CLOSED, &f, "event %d", i);
    const uint64_t dropped = LiveEventsDropped() - droppedBefore;
    EXPECT_GT(dropped, 0u);

    std::string text;
    auto readAll = [&] {
        char chunk[65536];
        for (ssize_t got; (got = read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
    };
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // The reader is back: what waited goes out as the pipe takes it, then the count of what
    // was lost.
    for (int round = 0; round < 20 && (round == 0 || LiveEventsWaitingFd() >= 0); ++round) {
        readAll();
        LiveEventsFlush();
    }
    readAll();
    EXPECT_EQ(LiveEventsWaitingFd(), -1);
    LiveEvent(LIVE_EVENT_STOPPING, nullptr, "last");
    readAll();
    size_t lines = 0, start = 0;
    bool told = false;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
        const std::string line = text.substr(start, end - start);
        EXPECT_EQ(line.rfind("{\"type\":\"", 0), 0u) << line;
        EXPECT_EQ(line.back(), '}') << line;
        if (line.find("\"type\":\"recording_closed\"") != std::string::npos) {
            EXPECT_NE(line.find("\"file\":\"a \\\"quoted\\\"\\u0009name\\u000a\",\"seconds\":null"), std::string::npos)
                << line;
        }
        if (line.find("\"type\":\"lines_dropped\"") != std::string::npos) {
            EXPECT_NE(line.find("\"count\":" + std::to_string(dropped)), std::string::npos) << line;
            told = true;
        }
    }
    EXPECT_EQ(start, text.size()) << "a cut line at the end";
    EXPECT_TRUE(told) << "no lines_dropped event";
    EXPECT_EQ(lines + dropped, 200u + 2u) << "every line either whole or counted";
    LiveEventsEnd();
    EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0) << "the descriptor's mode is given back";
    close(fds[0]);
    close(fds[1]);
}

// A clip is three samples in a row of one channel at full scale, either sign, also across
// two blocks; lone full-scale samples and the other channel between do not make one.
TEST(LiveAlarms, ClipsAreRunsOfFullScaleSamplesPerChannel) {
    static AudioBlock block;
    const uint64_t before = LiveAlarmsClips();
    std::memset(&block, 0, sizeof block);
    for (int f = 0; f < 100; f += 2) block.samples[2 * f] = 32767;  // every other frame: lone peaks
    for (int f = 200; f < 203; ++f) block.samples[2 * f + 1] = -32768;  // right: one clip
    for (int f = 300; f < 310; ++f) block.samples[2 * f] = 32767;  // a long run is one clip
    for (int f = 400; f < 402; ++f) block.samples[2 * f] = block.samples[2 * f + 1] = 32767;  // two, both
    block.samples[2 * (BLOCK_FRAMES - 1)] = 32767;  // left, continued in the next block
    LiveAlarmsOutputBlock(&block);
    EXPECT_EQ(LiveAlarmsClips() - before, 2u);
    std::memset(&block, 0, sizeof block);
    block.samples[0] = block.samples[2] = -32767;
    LiveAlarmsOutputBlock(&block);
    EXPECT_EQ(LiveAlarmsClips() - before, 3u);
}

}  // namespace
