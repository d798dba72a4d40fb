// The HTTP server's parts that need no server: which names the settings load takes from its
// directory, and the whole-run loudness against the offline meter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "../platform/test_dir.h"
#include "live_control.h"
#include "live_long_loudness.h"
#include "measure/bs1770.h"
#include "measure/true_peak.h"

namespace {

using LiveControlNames = ScratchDirectory;

// Names go to LiveControlResolve together with a directory whose links lead both inside and
// outside it. A nonzero return means the name is taken and path holds the resolved file; otherwise
// why can hold the reason. The same directory is then reached through a link, and lastly the
// directory argument itself is null or does not exist.
TEST_F(LiveControlNames, OnlyPlainNamesOfFilesInTheDirectory) {
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Path("dir/sub").c_str(), 0700), 0);
    Write("dir/station.set", "[CONTROLS]\n");
    Write("dir/sub/deep.set", "[CONTROLS]\n");
    Write("outside.set", "[CONTROLS]\n");
    ASSERT_EQ(symlink(Path("outside.set").c_str(), Path("dir/out.set").c_str()), 0);
    // A relative target is looked up from the link's own directory, so in.set leads to
    // dir/station.set and stays inside, while out.set above ends one level higher.
    ASSERT_EQ(symlink("station.set", Path("dir/in.set").c_str()), 0);
    ASSERT_EQ(symlink("sub", Path("dir/subdir").c_str()), 0);
    // The directory itself through a symbolic link resolves the same.
    ASSERT_EQ(symlink(Path("dir").c_str(), Path("alias").c_str()), 0);
    const std::string dir = Path("dir");
    struct Case {
        const char* name;
        bool taken;
    } cases[] = {
        {"station.set", true},     {"in.set", true},       {"out.set", false},      {"../outside.set", false},
        {"..", false},             {".", false},           {"", false},             {"sub/deep.set", false},
        {"subdir", false},         {"sub", false},         {"missing.set", false},  {".station.set", false},
        {"station.set/", false},   {"a\\b", false},        {"caf\xc3\xa9.set", false},
    };
    for (const Case& c : cases) {
        std::string path;
        const char* why = nullptr;
        const int taken = LiveControlResolve(dir.c_str(), c.name, &path, &why);
        EXPECT_EQ(taken != 0, c.taken) << c.name << ": " << (why ? why : path.c_str());
    }
    std::string path;
    const char* why = nullptr;
    ASSERT_TRUE(LiveControlResolve(Path("alias").c_str(), "station.set", &path, &why)) << why;
    // The suffix is 16 characters long, 4 for "/dir" and 12 for "/station.set". It shows that the
    // path returned names the real directory and not alias.
    EXPECT_EQ(path.substr(path.size() - 16), "/dir/station.set");
    EXPECT_FALSE(LiveControlResolve(Path("alias").c_str(), "out.set", &path, &why));
    EXPECT_FALSE(LiveControlResolve(nullptr, "station.set", &path, &why));
    EXPECT_FALSE(LiveControlResolve(Path("none").c_str(), "station.set", &path, &why));
    const std::string longName(129, 'a');
    EXPECT_FALSE(LiveControlResolve(dir.c_str(), longName.c_str(), &path, &why));
}

// A programme whose level steps through 40 dB (the relative gate has work to do), fed in
// pieces of uneven length: the histogram's integrated loudness is the meter's over the whole
// within its 0.01 LU bins, and the largest true peak is the detector's.
TEST(LiveLongLoudness, MatchesTheOfflineMeterOverTheWholeRun) {
    const int rate = 44100;
    std::vector<int16_t> audio;
    for (int second = 0; second < 40; ++second) {
        // 7 and 40 share no factor, so the 40 seconds take each whole attenuation from 0 to 39 dB
        // once, in mixed order: second 0 has amplitude 20000, second 1 is 7 dB down at about 8934,
        // and second 17 is the quietest at about 224.
        const double amplitude = 20000.0 * std::pow(10.0, -((second * 7) % 40) / 20.0);
        for (int i = 0; i < rate; ++i) {
            // Time counts from the start of the run, so the phase carries on over each step and
            // only the level jumps.
            const double t = (second * rate + i) / static_cast<double>(rate);
            audio.push_back(static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 997 * t)));
            audio.push_back(static_cast<int16_t>(amplitude * 0.7 * std::sin(2 * M_PI * 3001 * t)));
        }
    }
    const long long frames = static_cast<long long>(audio.size() / 2);
    LiveLongLoudnessInit(rate);
    EXPECT_TRUE(std::isinf(LiveLongLoudnessIntegrated()));
    long long done = 0;
    for (int k = 0; done < frames; ++k) {
        // The lengths cycle through 4410, 5387, 6364, 7341 and 8318 frames, and the minimum cuts
        // the last piece to the 4103 that remain.
        const long long n = std::min<long long>(frames - done, 4410 + 977 * (k % 5));
        LiveLongLoudnessFeed(audio.data() + 2 * done, static_cast<uint32_t>(n));
        done += n;
    }
    static Bs1770Meter whole;
    ASSERT_TRUE(Bs1770Init(&whole, rate));
    Bs1770Add(&whole, audio.data(), frames);
    EXPECT_NEAR(LiveLongLoudnessIntegrated(), Bs1770Integrated(&whole), 0.02);

    static TruePeakDetector detector;
    TruePeakInit(&detector);
    std::vector<float> peaks(TRUE_PEAK_MAX_FRAMES);
    float largest = 0;
    // The detector carries its state from call to call, so the pieces must follow on without gaps.
    // Its peaks come out some frames late and the tail is not flushed, which does no harm here:
    // the loudest second is the first.
    for (long long at = 0; at < frames; at += TRUE_PEAK_MAX_FRAMES) {
        const int n = static_cast<int>(std::min<long long>(TRUE_PEAK_MAX_FRAMES, frames - at));
        TruePeakDetect(&detector, audio.data() + 2 * at, n, peaks.data());
        for (int i = 0; i < n; ++i) largest = std::max(largest, peaks[i]);
    }
    EXPECT_NEAR(LiveLongLoudnessTruePeakMax(), 20.0 * std::log10(largest), 1e-6);
}

}  // namespace
