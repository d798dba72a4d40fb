// Batches that keep every file: folders, resuming, refusals, signals and limits.
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"

namespace {

using namespace vora_cli_test;

// Adds seeded test tones and a sorted file listing to the shared command-line fixture.
class Batch : public Cli {
protected:
    // A short stereo file whose content depends on `seed`, so that mixed-up outputs show.
    void Tone(const std::string& name, int seed, double seconds = 0.1) {
        // sf_open does not create folders, and names such as in/a/x.wav need theirs first.
        Sh("mkdir -p \"$(dirname " + Q(name) + ")\"");
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(P(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        const int frames = static_cast<int>(seconds * 44100);
        std::vector<short> s(static_cast<size_t>(frames) * 2);
        for (int i = 0; i < frames; ++i) {
            // Seed 1 gives 137 Hz and seed 199 gives 7463 Hz, still below half the sample rate, so
            // different seeds stay different tones.
            const double v = 0.3 * std::sin(2 * M_PI * (100 + 37 * seed) * i / 44100.0);
            s[2 * i] = static_cast<short>(v * 32767);
            // The right channel is inverted and quieter, with a peak near 6000 against 9830 on the
            // left, so swapped channels would change the file too.
            s[2 * i + 1] = static_cast<short>(-v * 20000);
        }
        ASSERT_EQ(sf_writef_short(f, s.data(), frames), frames);
        sf_close(f);
    }
    // find lists in directory order, which is not fixed; sorting makes the result comparable with
    // a literal.
    std::string Find(const std::string& args) { return Sh("find " + args + " | sort").out; }
};

TEST_F(Batch, OutDirIsMadeAndKeepTreeKeepsEqualNamesApart) {
    Tone("in/a/x.wav", 1);
    Tone("in/b/x.wav", 2);
    Tone("in/x.wav", 3);
    // Flat, the equal names are refused before anything is made.
    Shell r = Vora("--out-dir od in/a/x.wav in/b/x.wav");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--keep-tree ROOT keeps their folders apart"), std::string::npos) << r.err;
    // ls exits with 2 for a name that does not exist, so the refusal came before the folder was
    // made.
    EXPECT_EQ(Sh("ls od").status, 2);
    // The root is given as in and one input as ./in/b/x.wav, so the leading ./ must not count when
    // the part below the root is worked out.
    r = Vora("--quiet --keep-tree in --out-dir od/deep in/a/x.wav ./in/b/x.wav in/x.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Find("od -type f"), "od/deep/a/x.wav\nod/deep/b/x.wav\nod/deep/x.wav\n");
    ASSERT_EQ(Vora("--quiet in/b/x.wav single.wav").status, 0);
    // Seeds 1 and 2 sound different, so an output stored under the wrong folder would not match
    // this single run.
    EXPECT_EQ(Read("od/deep/b/x.wav"), Read("single.wav"));
    r = Vora("--keep-tree in/a --out-dir od2 in/b/x.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in/b/x.wav: not below --keep-tree in/a"), std::string::npos) << r.err;
}

TEST_F(Batch, AnExistingOutputIsRefusedUnlessOverwriteOrSkipExisting) {
    Tone("a.wav", 1);
    Tone("b.wav", 2);
    ASSERT_EQ(Vora("--quiet --out-dir od a.wav").status, 0);
    const std::string first = Read("od/a.wav");
    // A later share of a split list that names the same output (an xargs chunk) is refused whole.
    Tone("other/a.wav", 5);
    Shell r = Vora("--quiet --out-dir od b.wav other/a.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("od/a.wav: exists and was not made by this run"), std::string::npos) << r.err;
    EXPECT_EQ(Read("od/a.wav"), first);
    // b.wav had a free name, yet it was not processed either: one taken name stops the whole list
    // before work begins.
    EXPECT_EQ(Sh("ls od").out, "a.wav\n");
    r = Vora("--out-dir od --skip-existing b.wav other/a.wav");
    // A skipped file is no failure, so the status stays 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 of 2 files processed (0.1 s of audio), 0 failed, 1 skipped"), std::string::npos) << r.out;
    EXPECT_EQ(Read("od/a.wav"), first);
    EXPECT_EQ(Vora("--quiet --out-dir od --overwrite other/a.wav").status, 0);
    EXPECT_NE(Read("od/a.wav"), first);
}

TEST_F(Batch, QuietStillNamesTheFailedFiles) {
    Tone("a.wav", 1);
    Write("text.wav", "hello world\n");
    const Shell r = Vora("--quiet --out-dir od a.wav text.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The name stands twice because the batch line puts it before a message that already begins
    // with it.
    EXPECT_EQ(r.err, "FAILED  text.wav: text.wav: cannot read it as sound: Format not recognised.\n");
}

TEST_F(Batch, AKilledWorkersTemporaryFileIsRemovedByTheParent) {
    // Two minutes of noise keep the worker busy long enough to be killed in the middle of its
    // output.
    Sox("long.wav", 44100, "synth 120 pinknoise gain -10");
    Tone("short.wav", 1);
    // The worker of long.wav is killed once its temporary output exists.
    const Shell r = Sh(Bin() + " --jobs 1 --out-dir od long.wav short.wav & p=$!; for i in $(seq 2000); do "
                       "ls -A od 2>/dev/null | grep -q part && break; sleep 0.005; done; "
                       "pkill -KILL -P $p; wait $p; echo status=$?");
    // The status of the batch is read from the echoed text, because the status of the shell
    // command is that of echo. The wait for the temporary file ends after 2000 steps of 5 ms,
    // about 10 seconds, and pkill -P hits only the children of the batch process.
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("FAILED  long.wav: ended by signal 9"), std::string::npos) << r.err;
    // SIGKILL leaves the worker no chance to clean up, so the parent has to. ls -A lists dot files
    // as well, so a hidden leftover would show, and short.wav proves that the batch went on.
    EXPECT_EQ(Sh("ls -A od").out, "short.wav\n");
}

TEST_F(Batch, MoreJobsThanTheOpenFileLimitHoldsWaitTheirTurn) {
    std::string names;
    for (int i = 0; i < 40; ++i) {
        Tone("in/f" + std::to_string(i) + ".wav", i, 0.05);
        names += " in/f" + std::to_string(i) + ".wav";
    }
    // The limit is set in the shell that popen starts, so the batch inherits it and the test
    // process keeps its own. With 40 descriptors in all, 1024 jobs cannot run at once.
    const Shell r = Sh("ulimit -n 40 && " + Bin() + " --quiet --jobs 1024 --out-dir od" + names);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Sh("ls od | wc -l").out, "40\n");
}

TEST_F(Batch, NamesUpToTheLongestLegalOneAndNamesThatAreNotUtf8) {
    Tone("a.wav", 1);
    const std::string longName(251, 'n');  // 255 bytes with ".wav"
    // A name of 255 bytes leaves no room for a suffix, so a temporary name made by adding to it
    // would be refused by the file system.
    Shell r = Vora("--quiet a.wav " + longName + ".wav");
    EXPECT_EQ(r.status, 0) << r.err;
    r = Vora("--quiet --out-dir od " + longName.substr(0, 247) + "x.wav 2>/dev/null; true");
    // Not UTF-8: the JSON stays valid, with the bytes beside the name.
    ASSERT_EQ(Sh("cp a.wav \"$(printf 'caf\\351.wav')\"").status, 0);
    Write("bad.wav", "hello");
    // Octal 351 is the byte E9, which is not valid UTF-8 before a dot. bad.wav is no sound file,
    // which gives status 1 and fills the report's failed list.
    r = Vora("--quiet --report-json r.json --out-dir od \"$(printf 'caf\\351.wav')\" bad.wav");
    EXPECT_EQ(r.status, 1);
    r = Sh("python3 -c \"import json; d = json.load(open('r.json')); f = d['files'][0]; "
           "print(f['input'], f['input_name_bytes'], d['interrupted'], d['failed'][0]['input'])\"");
    EXPECT_EQ(r.status, 0) << r.err << Read("r.json");
    // The bad byte is shown as U+FFFD, the bytes EF BF BD, while the hexadecimal field keeps the
    // real name: 63 61 66 E9 2E 77 61 76.
    EXPECT_EQ(r.out, "caf\xef\xbf\xbd.wav 636166e92e776176 False bad.wav\n");
}

TEST_F(Batch, EveryNameIsComparedAsAFileBeforeAnythingIsWritten) {
    Tone("a.wav", 1);
    Tone("in/b.wav", 2);
    Write("s.set", "[CONTROLS]\nOutput Level Control=-3\n");
    Write("b.wav", "[CONTROLS]\nOutput Level Control=-3\n");
    // The folder has to exist for paths through od/.. to lead anywhere.
    ASSERT_EQ(Sh("mkdir od").status, 0);
    // Each row spells one file in two ways. In the fifth, od/new does not exist yet, so its two
    // names must be matched without a file to look up. In the last, --out-dir . turns in/b.wav
    // into ./b.wav, the settings file itself.
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--settings s.set --report-json ./s.set a.wav o.wav", "./s.set: is the settings file; name another report"},
        {"--settings s.set --meters od/../s.set a.wav o.wav", "od/../s.set: is the settings file; name another meters"},
        {"--report-json ./o.wav a.wav o.wav", "named for the output and another report"},
        {"--report-json ./od/a.wav --out-dir od a.wav", "od/a.wav: named for the report and another output"},
        {"--report-json od//new/a.wav --out-dir od/new a.wav", "named for the report and another output"},
        {"--settings od/../b.wav --out-dir . in/b.wav", "./b.wav: is the settings file; name another output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Shell r = Vora(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(Read("s.set"), "[CONTROLS]\nOutput Level Control=-3\n");
    // Both files were written with the same text, so equality shows that b.wav was left alone.
    EXPECT_EQ(Read("b.wav"), Read("s.set"));
    EXPECT_EQ(Sh("ls -A od; ls o.wav").out, "");
}

// 200 files in 20 folders (ten names repeated in every folder): stopped by SIGINT about half
// way, then resumed with --skip-existing. Every output is there once and equals a single run.
TEST_F(Batch, AnInterruptedTreeResumesToEveryOutputOnce) {
    std::vector<std::string> inputs;
    std::string list;
    for (int d = 0; d < 20; ++d) {
        for (int n = 0; n < 10; ++n) {
            const std::string name = "tree/d" + std::to_string(d) + "/t" + std::to_string(n) + ".wav";
            // The seeds run from 0 to 199, so files that share a name in different folders still
            // differ in content.
            Tone(name, d * 10 + n, 0.5);
            inputs.push_back(name);
        }
    }
    Write("list.txt", "");
    // The shell splits the list at white space when it expands $(cat list.txt), which works
    // because these names hold none.
    for (const std::string& i : inputs) list += i + "\n";
    Write("list.txt", list);
    const std::string batch = Bin() + " --jobs 2 --keep-tree tree --out-dir od --report-json r.json";
    const Shell r = Sh(batch + " $(cat list.txt) > summary.txt & p=$!; "
                       "i=0; while [ \"$(find od -name '*.wav' 2>/dev/null | wc -l)\" -lt 100 ] && [ $i -lt 5000 ]; do "
                       "sleep 0.002; i=$((i + 1)); done; "
                       "kill -INT $p; wait $p; echo status=$?");
    // 128 + 2 for SIGINT. The signal is sent once 100 outputs are counted, or after 5000 steps of
    // 2 ms if they never come.
    ASSERT_EQ(r.out, "status=130\n") << r.err;
    const std::string summary = Read("summary.txt");
    EXPECT_NE(summary.find("; stopped by signal 2: "), std::string::npos) << summary;
    EXPECT_NE(Read("r.json").find("\"interrupted\": true"), std::string::npos);
    const int done = std::stoi(Sh("find od -name '*.wav' | wc -l").out);
    // More files may finish between the last count and the signal, so the number is only bounded.
    // Fewer than 200 shows that the run really was cut short.
    EXPECT_GE(done, 100);
    EXPECT_LT(done, 200);
    // No dot files: the interrupted workers left no hidden temporary output behind.
    EXPECT_EQ(Sh("find od -name '.*'").out, "");

    const Shell resumed = Sh(batch + " --skip-existing $(cat list.txt)");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // If 103 outputs were done, the second run has to report 97 of 200.
    EXPECT_NE(resumed.out.find(std::to_string(200 - done) + " of 200 files processed"), std::string::npos)
        << resumed.out;
    EXPECT_EQ(Sh("find od -type f | wc -l").out, "200\n");
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in);
        ASSERT_EQ(Vora("--quiet " + in + " single.wav").status, 0);
        // substr(5) drops the leading "tree/", so tree/d3/t7.wav is looked up as od/d3/t7.wav. An
        // output cut off by the signal and then skipped as existing would fail here.
        ASSERT_EQ(Read("od/" + in.substr(5)), Read("single.wav"));
    }

    // The GNU parallel recipe over the same tree, on four local slots, gives the same files;
    // run again, it skips them all.
    const std::string recipe = "VORA_PROCESS='" + Bin() + "' '" + VORA_TEST_SOURCE_DIR +
                               "/../../scripts/vora-archive.sh' tree od2 -S 4/:";
    Shell p = Sh(recipe);
    ASSERT_EQ(p.status, 0) << p.err;
    // Comparing the lists first shows which names are missing before the contents are compared.
    EXPECT_EQ(Sh("cd od2 && find . -type f | sort").out, Sh("cd od && find . -type f | sort").out);
    EXPECT_EQ(Sh("diff -r od od2 && echo same").out, "same\n");
    p = Sh(recipe);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(Sh("diff -r od od2 && echo same").out, "same\n");
}

}  // namespace
