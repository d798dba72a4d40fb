// What the vora-process tests share: running the real binary in a scratch directory and
// making and reading small sound files.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vora_process_test {

// Runs the vora-process binary by fork and exec in a new directory for each test, and makes and
// reads back sound files for it. Start sends the program's two output streams to files in that
// directory; Wait reaps the process, loads those files into a RunResult and deletes them. Run is
// the two in a row, while a test that has to signal a working program calls them separately. The
// two file names are fixed, so a run must be waited for before the next one starts.
struct RunResult {
    int status;  // exit status; 128 when ended by a signal
    std::string out;
    std::string err;
    int signal = 0;  // the signal that ended it
};

// Binary mode keeps every byte, so the length of the result is the file's size. A file that cannot
// be opened reads as an empty string.
inline std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Sound {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<int16_t> samples;  // interleaved as read
    sf_count_t frames = 0;
};

inline bool ReadSound(const std::string& path, Sound* s) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    s->rate = info.samplerate;
    s->channels = info.channels;
    s->format = info.format;
    s->frames = info.frames;
    s->samples.resize(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_short(f, s->samples.data(), info.frames);
    sf_close(f);
    // False as well when fewer frames could be read than the header states.
    return got == info.frames;
}

// Deterministic programme-like 16-bit samples: two tones, a level step and noise.
inline int16_t Signal(sf_count_t frame, int channel) {
    // Hashes frame and channel in wrapping 32-bit arithmetic, so the noise is the same on each run
    // and differs between the two channels.
    uint32_t x = static_cast<uint32_t>(frame * 2 + channel) * 2654435761u;
    x ^= x >> 13;
    const double noise = (static_cast<int32_t>(x & 0xFFFF) - 32768) / 32768.0;
    const double t = static_cast<double>(frame) / 44100.0;
    // The level falls from 0.4 to 0.05 every 10000 frames, a step of about 18 dB.
    const double level = frame % 20000 < 10000 ? 0.4 : 0.05;
    // The weights 0.6, 0.3 and 0.1 add up to 1, so the value stays within 0.4 and the sample
    // within about 13107, far from overflow.
    const double v = level * (0.6 * std::sin(2 * M_PI * (220 + 110 * channel) * t) +
                              0.3 * std::sin(2 * M_PI * 3000 * t) + 0.1 * noise);
    return static_cast<int16_t>(std::lround(v * 32767));
}

// Writes frames of Signal (channel c uses Signal(.., c % 2)) in the given format.
inline void WriteSound(const std::string& path, int format, int channels, int rate, sf_count_t frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<int> data(static_cast<size_t>(frames * channels));
    for (sf_count_t i = 0; i < frames; ++i) {
        // libsndfile takes int samples at full 32-bit scale, so the 16-bit value moves to the
        // upper half: 13107 * 65536 still fits.
        for (int c = 0; c < channels; ++c) data[static_cast<size_t>(i * channels + c)] = Signal(i, c % 2) * 65536;
    }
    ASSERT_EQ(sf_writef_int(f, data.data(), frames), frames);
    sf_close(f);
}

class VoraProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a literal.
        char pattern[] = "/tmp/vora-process-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string P(const std::string& name) const { return dir_ + "/" + name; }

    // inChild runs in the child before the program starts (limits, signal dispositions).
    // A run that hangs is ended by SIGALRM after a minute: the timer outlives the exec.
    pid_t Start(const std::vector<std::string>& args, const std::function<void()>& inChild = nullptr) {
        const std::string outPath = P("stdout.txt"), errPath = P("stderr.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(VORA_PROCESS_BIN));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // Runs after the output files are open, so a limit set here cannot keep them from
            // being created.
            if (inChild) inChild();
            alarm(60);
            execv(VORA_PROCESS_BIN, argv.data());
            // _exit, not exit: the forked copy of the test program must not run its exit handlers
            // or flush its buffers a second time.
            _exit(127);
        }
        return pid;
    }

    RunResult Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string outPath = P("stdout.txt"), errPath = P("stderr.txt");
        RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : 128, ReadText(outPath), ReadText(errPath),
                    WIFSIGNALED(status) ? WTERMSIG(status) : 0};
        // Removed so that a test can compare Entries before and after a run and see just what the
        // program left.
        unlink(outPath.c_str());
        unlink(errPath.c_str());
        return r;
    }

    RunResult Run(const std::vector<std::string>& args, const std::function<void()>& inChild = nullptr) {
        return Wait(Start(args, inChild));
    }

    std::set<std::string> Entries() const {
        std::set<std::string> names;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = readdir(d)) {
            // Other names that begin with a dot are kept, because the program's temporary files
            // have such names.
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
        }
        closedir(d);
        return names;
    }

    std::string dir_;
};

}  // namespace vora_process_test
