// vora-process against hostile names, hostile files, full disks and signals: it refuses
// before writing, leaves no partial or temporary file, and never hangs.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <thread>

#include "../small_disk.h"
#include "process_fixture.h"

namespace {

using namespace vora_process_test;

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16)); }
std::string Chunk(const char* id, uint32_t size, const std::string& payload = "") {
    return std::string(id, 4) + Le32(size) + payload;
}
std::string Fmt(uint16_t channels = 2, uint32_t rate = 44100, uint16_t bits = 16) {
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return Chunk("fmt ", 16, Le16(1) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits));
}
std::string Riff(const std::string& body) { return "RIFF" + Le32(static_cast<uint32_t>(body.size() + 4)) + "WAVE" + body; }
std::string Audio(size_t bytes) { return std::string(bytes, '\x01'); }

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

struct NameCase {
    const char* what;
    std::vector<std::string> args;  // "@" is replaced by the test directory
    const char* message;
};

TEST_F(VoraProcess, NamesOfOneFileAreRefusedBeforeAnythingIsWritten) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 3000);
    WriteSound(P("old.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 100);
    ASSERT_EQ(link(P("in.wav").c_str(), P("hard.wav").c_str()), 0);
    ASSERT_EQ(symlink("in.wav", P("soft.wav").c_str()), 0);
    ASSERT_EQ(mkfifo(P("fifo.wav").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(P("dir.wav").c_str(), 0755), 0);
    // A device node of our own (the null device's numbers): only root may make one.
    const bool device = mknod(P("null.csv").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                        mknod(P("null.wav").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const std::string input = ReadText(P("in.wav")), old = ReadText(P("old.wav"));
    const std::set<std::string> before = Entries();
    const NameCase cases[] = {
        {"OUT is IN", {"@/in.wav", "@/in.wav"}, "is the input file"},
        {"OUT is IN spelled another way", {"@/./in.wav", "@/in.wav"}, "is the input file"},
        {"OUT is a hard link to IN", {"@/in.wav", "@/hard.wav"}, "is the input file"},
        {"OUT is a symbolic link to IN", {"@/in.wav", "@/soft.wav"}, "is the input file"},
        {"meters is IN spelled another way", {"--meters", "@/./in.wav", "@/in.wav", "@/o.wav"}, "is the input file"},
        {"meters is a new OUT spelled another way", {"--meters", "@/./o.wav", "@/in.wav", "@/o.wav"},
         "named for both the output and the meters"},
        {"meters is an existing OUT", {"--meters", "@/../" + dir_.substr(dir_.rfind('/') + 1) + "/old.wav", "@/in.wav",
                                       "@/old.wav"}, "named for both the output and the meters"},
        {"meters is a device", {"--meters", "@/null.csv", "@/in.wav", "@/o.wav"}, "exists and is not a regular file"},
        {"OUT is a device", {"@/in.wav", "@/null.wav"}, "exists and is not a regular file"},
        {"OUT is a FIFO", {"@/in.wav", "@/fifo.wav"}, "exists and is not a regular file"},
        {"OUT is a directory", {"@/in.wav", "@/dir.wav"}, "exists and is not a regular file"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (!device && std::strstr(c.what, "device")) continue;
        std::vector<std::string> args = {"--quiet"};
        for (std::string a : c.args) {
            if (a[0] == '@') a = dir_ + a.substr(1);
            args.push_back(a);
        }
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Entries(), before);
        EXPECT_EQ(ReadText(P("in.wav")), input);
        EXPECT_EQ(ReadText(P("old.wav")), old);
    }
    if (device) {
        EXPECT_TRUE(S_ISCHR(ModeOf(P("null.csv"))));
        EXPECT_TRUE(S_ISCHR(ModeOf(P("null.wav"))));
    }
    EXPECT_TRUE(S_ISFIFO(ModeOf(P("fifo.wav"))));
}

TEST_F(VoraProcess, ReplacedFilesKeepTheirModeBits) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 3000);
    std::ofstream(P("out.wav")) << "old";
    std::ofstream(P("m.csv")) << "old";
    ASSERT_EQ(chmod(P("out.wav").c_str(), 0444), 0);
    ASSERT_EQ(chmod(P("m.csv").c_str(), 0604), 0);
    ASSERT_EQ(Run({"--quiet", "--meters", P("m.csv"), P("in.wav"), P("out.wav")}).status, 0);
    EXPECT_EQ(ModeOf(P("out.wav")) & 07777, 0444u);
    EXPECT_EQ(ModeOf(P("m.csv")) & 07777, 0604u);
    Sound out;
    EXPECT_TRUE(ReadSound(P("out.wav"), &out));
    EXPECT_EQ(out.frames, 3000);
}

struct InputCase {
    const char* what;
    std::string bytes;
    const char* message;  // null: accepted
};

TEST_F(VoraProcess, HostileWaveFilesAreRefusedInWordsAndNeverHang) {
    const std::string data = Chunk("data", 16, Audio(16));
    // A 16-byte LIST of an odd type whose second part header starts 4 bytes before its end.
    const std::string listPastEnd = Chunk("LIST", 16, std::string("I\xfc\xf0\x00", 4) + Chunk("\xf7\xff\xff\xff", 0));
    const std::string junk = std::string("\xfd\xe8\x04\xf8", 4) + Le32(0x1F341780u) + "\xf2";
    const InputCase cases[] = {
        // A LIST chunk of 0xFFFFFFFF bytes holding a "data" part of 0xFFFFFFF7: 84 bytes.
        {"LIST of 4 GiB in 84 bytes",
         Riff(Fmt() + Chunk("LIST", 0xFFFFFFFFu) + Chunk("data", 0xFFFFFFF7u) + std::string(28, '\0')),
         "its \"LIST\" chunk runs past the end of the file"},
        {"LIST part past the end", Riff(Fmt() + Chunk("LIST", 16, "INFO" + Chunk("ISFT", 0xFFFFFFF7u, "abcd")) + data),
         "the \"ISFT\" part of its LIST chunk runs past the end of the file"},
        // Found by the fuzzer: a part's header that starts inside a 16-byte LIST and crosses
        // its end, with a size far past the end of the 65-byte file (an open that never ended):
        // the list ends before that header.
        {"LIST part crossing the list's end",
         Riff(Fmt() + Chunk("LIST", 16, std::string("I\xfc\xf0\x00", 4) + Chunk("\xf7\xff\xff\xff", 0) +
                                           "\xfd\xe8\x04\xf8") +
              Le32(0x1F341780u) + "\xf2"),
         "it has no data chunk"},
        // Also found by the fuzzer: zero parts in the list, then junk with a size past the end
        // of the file; libsndfile's open never ended on it.
        {"zero parts, then junk past the end",
         "RIFF" + Le32(0x1D01u) + "WAVE" + Fmt() + listPastEnd + std::string(40, '\0') + junk, "it has no data chunk"},
        // The same with RIFF sizes that end at the end of the file (100 and 60 bytes): the
        // list's last part header starts inside it and runs past the end of the file.
        {"zero parts, then junk, RIFF size right", Riff(Fmt() + listPastEnd + std::string(35, '\0') + junk),
         "it has no data chunk"},
        {"a part header cut by the end of the file", Riff(Fmt() + listPastEnd + std::string(4, '\0')),
         "it has no data chunk"},
        {"a part header cut one byte in",
         Riff(Fmt() + Chunk("LIST", 13, std::string("I\xfc\xf0\x00", 4) + Chunk("\xf7\xff\xff\xff", 0) + "\xff")),
         "it has no data chunk"},
        {"cue chunk past the end", Riff(Fmt() + data + Chunk("cue ", 0x7FFFFFF0u, Le32(1))),
         "its \"cue \" chunk runs past the end of the file"},
        {"data past the end", Riff(Fmt() + Chunk("data", 4096, Audio(16))), "truncated"},
        {"sample rate 0", Riff(Fmt(2, 0) + data), "sample rate 0 Hz; 44100 and 48000 Hz are supported"},
        {"no channels", Riff(Fmt(0) + data), "has 0 channels; mono and stereo are supported"},
        {"five channels", Riff(Fmt(5) + Chunk("data", 20, Audio(20))), "has 5 channels"},
        {"samples of 0 bits", Riff(Fmt(2, 44100, 0) + data), "samples of 0 bits"},
        {"22050 Hz", Riff(Fmt(2, 22050) + data), "sample rate 22050 Hz"},
        {"a tag behind the RIFF", Riff(Fmt() + data) + "ID3\x03" + std::string(20, '\x7F'), nullptr},
        {"an unknown chunk cut short", Riff(Fmt() + data + Chunk("zzzz", 0xFFFFFF00u, "x")), nullptr},
        {"LIST within the file", Riff(Fmt() + Chunk("LIST", 16, "INFO" + Chunk("ISFT", 4, "abcd")) + data), nullptr},
        {"stream never finalised", Riff(Fmt() + Chunk("data", 0xFFFFFFFFu, Audio(64))), nullptr},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(P("in.wav"), std::ios::binary) << c.bytes;
        const RunResult r = Run({"--quiet", P("in.wav"), P("o.wav")});
        EXPECT_EQ(r.signal, 0) << "it hung";
        if (!c.message) {
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("SF_INFO"), std::string::npos) << r.err;
            EXPECT_EQ(Entries(), std::set<std::string>{"in.wav"});
        }
        unlink(P("o.wav").c_str());
    }
}

// Every fuzz seed (among them files that kept libsndfile's open busy for ever) is answered:
// processed, or refused in words naming the file; never a hang or a crash.
TEST_F(VoraProcess, EveryFuzzSeedIsAnsweredWithoutHanging) {
    const std::string seeds = std::string(VORA_TEST_SOURCE_DIR) + "/fuzz_seeds";
    std::vector<std::string> names;
    DIR* d = opendir(seeds.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string in = seeds + "/" + name;
        const RunResult r = Run({"--quiet", in, P("o.wav")});
        EXPECT_EQ(r.signal, 0) << "it hung or crashed";
        EXPECT_TRUE(r.status == 0 || (r.status == 1 && r.err.rfind("vora-process: " + in + ": ", 0) == 0)) << r.err;
        unlink(P("o.wav").c_str());
    }
}

// Ends the run as a full disk would: writes past `bytes` fail (EFBIG, SIGXFSZ ignored).
std::function<void()> FileSizeLimit(rlim_t bytes) {
    return [bytes] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
}

TEST_F(VoraProcess, WriteFailuresUpToTheFinalFlushFailAndLeaveNoOutput) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 100000);
    for (const char* name : {"out.flac", "out.wav"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Run({"--quiet", P("in.wav"), P(name)}).status, 0);
        const rlim_t whole = static_cast<rlim_t>(ReadText(P(name)).size());
        unlink(P(name).c_str());
        const std::set<std::string> before = Entries();
        // One byte short fails only in the final flush (the FLAC encoder's last frame and
        // its header); the others earlier.
        for (const rlim_t limit : {whole - 1, whole - 100, whole / 2, rlim_t{100}}) {
            SCOPED_TRACE(limit);
            const RunResult r = Run({P("in.wav"), P(name)}, FileSizeLimit(limit));
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("write error"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");  // no summary
            EXPECT_EQ(Entries(), before);
        }
        ASSERT_EQ(Run({"--quiet", P("in.wav"), P(name)}, FileSizeLimit(whole)).status, 0);
        Sound out;
        ASSERT_TRUE(ReadSound(P(name), &out));
        EXPECT_EQ(out.frames, 100000);
        unlink(P(name).c_str());
    }
}

TEST_F(VoraProcess, FullDiskFailsAndLeavesNoOutput) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 100000);
    for (const char* name : {"out.flac", "out.wav"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Run({"--quiet", P("in.wav"), P(name)}).status, 0);
        const unsigned pages = static_cast<unsigned>((ReadText(P(name)).size() + 4095) / 4096);
        // One page short: the disk fills in the last writes, the final flush. Half: earlier,
        // with the meters file on it too.
        for (const bool early : {false, true}) {
            SCOPED_TRACE(early ? "half the room" : "one page short");
            SmallDisk disk(4 * (early ? pages / 2 : pages - 1));
            SKIP_WITHOUT_SMALL_DISK(disk);
            std::vector<std::string> args = {P("in.wav"), disk.Path(name)};
            if (early) args.insert(args.begin(), {"--meters", disk.Path("m.csv")});
            const RunResult r = Run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            DIR* d = opendir(disk.Path("").c_str());
            ASSERT_NE(d, nullptr);
            int left = 0;
            while (dirent* e = readdir(d)) left += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
            closedir(d);
            EXPECT_EQ(left, 0) << "a file was left on the full disk";
        }
    }
}

class VoraProcessSignals : public VoraProcess {
protected:
    // Starts a run and signals it while it works: once its temporary file exists it is
    // stopped, sent the signal and continued. No core files from QUIT and XFSZ.
    RunResult RunSignalled(const std::vector<std::string>& args, int signal, bool* caught,
                           const std::function<void()>& inChild = nullptr) {
        const pid_t pid = Start(args, [&] {
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            if (inChild) inChild();
        });
        *caught = false;
        for (int i = 0; i < 20000 && !*caught; ++i) {
            for (const std::string& name : Entries()) {
                if (name.rfind(".out.wav.part-", 0) == 0) *caught = true;
            }
            if (*caught) {
                kill(pid, SIGSTOP);
                int status = 0;
                *caught = waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (*caught) {
            kill(pid, signal);
            kill(pid, SIGCONT);
        }
        return Wait(pid);
    }
};

TEST_F(VoraProcessSignals, EveryFatalSignalRemovesTheTemporaryFiles) {
    // Long enough to be caught at work: several seconds of audio.
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 60 * 44100);
    const std::set<std::string> before = Entries();
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signal));
        bool caught = false;
        const RunResult r = RunSignalled({"--quiet", "--meters", P("m.csv"), P("in.wav"), P("out.wav")}, signal, &caught);
        if (!caught) {
            ADD_FAILURE() << "the run ended before it could be signalled";
            continue;
        }
        EXPECT_EQ(r.signal, signal);  // ended by the signal itself, after the clean-up
        EXPECT_EQ(Entries(), before);
    }
    // The file-size limit's own signal, raised by a write.
    const RunResult r = Run({"--quiet", P("in.wav"), P("out.wav")}, [] {
        rlimit none{0, 0}, limit{200000, 200000};
        setrlimit(RLIMIT_CORE, &none);
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.signal, SIGXFSZ);
    EXPECT_EQ(Entries(), before);
}

TEST_F(VoraProcessSignals, AnIgnoredHangupStaysIgnored) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 60 * 44100);
    bool caught = false;
    const RunResult r =
        RunSignalled({"--quiet", P("in.wav"), P("out.wav")}, SIGHUP, &caught, [] { std::signal(SIGHUP, SIG_IGN); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(r.status, 0) << r.err;  // as under nohup
    Sound out;
    ASSERT_TRUE(ReadSound(P("out.wav"), &out));
    EXPECT_EQ(out.frames, 60 * 44100);
}

}  // namespace
