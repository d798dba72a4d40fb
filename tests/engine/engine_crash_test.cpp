// A recording survives a crash: the harness records in real time and is killed with
// SIGKILL; sox, libsndfile and Python's wave module then read the file as everything up to
// the header's last update, and nothing of an older take behind it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files/wave_format.h"

namespace {

std::string ReadBytes(const std::string& path) {
    // A file that cannot be opened gives an empty string, which At32 then turns into 0.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t At32(const std::string& s, size_t at) {
    // A file too short to hold the field counts as 0, so a header that is not written yet looks
    // like no audio.
    return s.size() >= at + 4 ? WaveGet32(reinterpret_cast<const uint8_t*>(s.data()) + at) : 0;
}

// Collects standard output only and drops the exit status; a command that fails shows up as text
// that does not match.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class RecordingCrash : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vora-crash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // Only a child that RecordAndKill has not reaped is left here. The test for a positive pid
        // matters, because kill with -1 addresses every process the user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // Starts the harness on OUT and kills it once the header on disk counts at least a
    // second of audio (and differs from what it said before). The header as the crash left it.
    std::string RecordAndKill(const std::string& out) {
        // In this layout RIFF takes 12 bytes, fmt 8 + 18 and fact 12, so the data chunk starts at
        // 50, its size is at 54 and the audio at 58.
        const uint32_t before = At32(ReadBytes(out), 54);
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execl(RECORD_HARNESS_BIN, RECORD_HARNESS_BIN, out.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit keeps the forked copy from running the test
            // program's exit handlers, and the normal exit then fails the signal check below.
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string bytes;
        while (std::chrono::steady_clock::now() < deadline) {
            bytes = ReadBytes(out);
            const uint32_t data = At32(bytes, 54);
            // 44100 * 4 is one second of 16-bit stereo. Over an older take the file already says
            // 1058400, so without the comparison with before the loop would stop at once.
            if (data != before && data >= 44100 * 4) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        // The child is reaped, so TearDown must not signal this pid again.
        pid_ = -1;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the harness ended by itself";
        return ReadBytes(out);
    }

    // Every reader finds the frames the header counts, and they are the bytes on disk.
    void ExpectReadersAgree(const std::string& out, const std::string& bytes) {
        const uint32_t data = At32(bytes, 54);
        ASSERT_GE(data, 44100u * 4);
        // The header may count less than the disk holds, since audio written after its last update
        // is not in it, but never more.
        ASSERT_LE(58u + data, bytes.size());
        // The RIFF size leaves out its own first 8 bytes: 58 - 8 = 50, plus the audio.
        EXPECT_EQ(At32(bytes, 4), 50u + data);
        const std::string audio = bytes.substr(58, data);
        const size_t frames = data / 4;
        if (Have("soxi") && Have("sox")) {
            EXPECT_EQ(Shell("soxi -s '" + out + "' 2>/dev/null"), std::to_string(frames) + "\n");
            ASSERT_EQ(std::system(("sox '" + out + "' -t raw '" + dir_ + "/sox.raw' 2>/dev/null").c_str()), 0);
            // Raw output has no header, so it must equal the data chunk byte for byte.
            EXPECT_EQ(ReadBytes(dir_ + "/sox.raw"), audio);
        }
        SF_INFO info{};
        SNDFILE* sf = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.frames, static_cast<sf_count_t>(frames));
        std::vector<short> samples(frames * 2);
        EXPECT_EQ(sf_readf_short(sf, samples.data(), static_cast<sf_count_t>(frames)), static_cast<sf_count_t>(frames));
        sf_close(sf);
        // Compares the samples as they lie in memory with the file's little-endian bytes, which
        // needs a little-endian host.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(samples.data()), audio.size()), audio);
        if (Have("python3")) {
            std::ofstream(dir_ + "/check.py") << "import sys, wave\n"
                                                 "w = wave.open(sys.argv[1], 'rb')\n"
                                                 "print(w.getnchannels(), w.getframerate(), w.getnframes())\n"
                                                 "open(sys.argv[2], 'wb').write(w.readframes(w.getnframes()))\n";
            EXPECT_EQ(Shell("python3 '" + dir_ + "/check.py' '" + out + "' '" + dir_ + "/py.raw'"),
                      "2 44100 " + std::to_string(frames) + "\n");
            EXPECT_EQ(ReadBytes(dir_ + "/py.raw"), audio);
        }
    }

    std::string dir_;
    pid_t pid_ = -1;
};

TEST_F(RecordingCrash, NewRecordingReadsUpToTheLastHeaderUpdate) {
    const std::string out = dir_ + "/new.wav";
    const std::string bytes = RecordAndKill(out);
    ExpectReadersAgree(out, bytes);
}

TEST_F(RecordingCrash, RecordingOverALongerTakeReadsAsTheNewTakeOnly) {
    const std::string out = dir_ + "/take.wav";
    // The older take: 6 s in the module's own layout (header, fact, data, marker).
    const uint32_t oldData = 6 * 44100 * 4;
    auto le32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    // The RIFF size is 50 for the headers plus 12 for the trailing marker chunk, hence 62. The
    // explicit lengths 4 and 6 keep the zero bytes that would otherwise end the literals.
    const std::string old = "RIFF" + le32(62 + oldData) + "WAVEfmt " + le32(18) + std::string("\1\0\2\0", 4) +
                            le32(44100) + le32(176400) + std::string("\4\0\x10\0\0\0", 6) + "fact" + le32(4) +
                            le32(oldData / 4) + "data" + le32(oldData) + std::string(oldData, '\x55') + "list" +
                            le32(4) + "MINE";
    std::ofstream(out, std::ios::binary) << old;
    const std::string bytes = RecordAndKill(out);
    // Fails if the old size of 1058400 is still in the header, also when the wait ran out without
    // an update.
    EXPECT_LT(At32(bytes, 54), oldData);
    ExpectReadersAgree(out, bytes);
}

}  // namespace
