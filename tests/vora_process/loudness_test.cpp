// The loudness report, the true-peak ceiling and batch processing of vora-process, end to
// end: material made by sox and vora-demo, figures checked against ffmpeg's ebur128 filter.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/test_dir.h"

namespace {

// Drives the vora-process binary through the shell, on sound files generated for each test, and
// checks its loudness figures, ceiling, batch mode and refusals from outside. Sh runs a command
// line and returns its status and text; the fixture's Vora, Sox and Demo are thin layers over it
// that work on files in the scratch directory. Loudness figures come by two independent roads
// which the tests compare: JsonFigure picks them out of the report vora-process wrote, and Ffmpeg
// measures the same sound file again. Checks on leftovers list the output directory after the run
// has ended.
struct Shell {
    int status;
    std::string out;  // standard output and error together
};

Shell Sh(const std::string& command) {
    Shell r{0, ""};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    // A status of -1 cannot be mistaken for an exit status, which lies between 0 and 255.
    if (!p) return {-1, ""};
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    // pclose waits for the shell to end, so the output is read to its end first; otherwise a
    // command with much to say would find its pipe closed.
    const int status = pclose(p);
    // 128 stands for a shell that did not exit normally, whatever the signal was.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return r;
}

// Counts frames, not samples, so a stereo file of one second at 44100 Hz gives 44100. A file
// libsndfile cannot open gives -1.
sf_count_t Frames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return info.frames;
}

// A figure of the "in" or "out" object of a --report-json file (NAN when null or absent).
double JsonFigure(const std::string& json, const std::string& side, const std::string& key) {
    // A plain text search, not a JSON parser: it depends on the exact spacing of the report and
    // finds the first object of that name.
    const size_t object = json.find("\"" + side + "\": {");
    if (object == std::string::npos) return NAN;
    const size_t at = json.find("\"" + key + "\": ", object);
    if (at == std::string::npos) return NAN;
    // Skips the key, its two quotes, the colon and the space: for integrated_lufs that is 15 + 4 =
    // 19 characters. strtod then stops at whatever follows the number.
    const std::string value = json.substr(at + key.size() + 4, 16);
    // NAN fails EXPECT_NEAR, EXPECT_LE and EXPECT_GE alike, so a figure that is null cannot pass
    // by accident.
    return value.rfind("null", 0) == 0 ? NAN : std::strtod(value.c_str(), nullptr);
}

struct Measured {
    double integrated = NAN;  // LUFS, as ffmpeg's summary gives it (0.1 LU steps)
    double truePeak = NAN;    // dBTP, the largest of ffmpeg's per-frame true peaks
};

// The ametadata filter prints per-frame values to standard output while the ebur128 summary is
// logged to standard error; both are in the one text because Sh joins them.
Measured Ffmpeg(const std::string& path) {
    const Shell r = Sh("ffmpeg -nostdin -nostats -hide_banner -i '" + path +
                       "' -af ebur128=peak=true:metadata=1,ametadata=print:file=- -f null -");
    Measured m;
    double peak = 0;
    std::istringstream lines(r.out);
    std::string line;
    bool summary = false;
    while (std::getline(lines, line)) {
        const size_t tp = line.find("lavfi.r128.true_peak=");
        // The tag is 21 characters long, its "=" included, so keys that merely begin alike do not
        // match. The values are linear, and the largest is kept.
        if (tp != std::string::npos) peak = std::max(peak, std::strtod(line.c_str() + tp + 21, nullptr));
        if (line.find("Summary:") != std::string::npos) summary = true;
        const size_t i = line.find("I:");
        // ebur128 also logs running "I:" values while it works. Only the first one after
        // "Summary:" is the figure for the whole file.
        if (summary && i != std::string::npos && std::isnan(m.integrated)) m.integrated = std::strtod(line.c_str() + i + 2, nullptr);
    }
    // Linear to decibels: a peak of 0.5 becomes 20 * log10(0.5), about -6.02 dBTP. Digital silence
    // gives minus infinity.
    m.truePeak = peak > 0 ? 20 * std::log10(peak) : -INFINITY;
    return m;
}

// Read takes a bare name inside the scratch directory, whereas a path that goes into a command
// line must come from P.
class Loudness : public ScratchDirectory {
protected:
    std::string P(const std::string& name) const { return Path(name); }
    // The arguments are shell text, so callers put single quotes around paths themselves.
    Shell Vora(const std::string& args) { return Sh(std::string(VORA_PROCESS_BIN) + " " + args); }
    // Material by sox: `effects` after -n, 16-bit at the rate, stereo.
    void Sox(const std::string& name, int rate, const std::string& effects) {
        const Shell r = Sh("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 '" + P(name) + "' " + effects);
        // A failed ASSERT returns from this helper only, not from the test that called it; the
        // test goes on to its next line.
        ASSERT_EQ(r.status, 0) << r.out;
    }
    void Demo(const std::string& name) { ASSERT_EQ(Sh(std::string(VORA_DEMO_BIN) + " '" + P(name) + "'").status, 0); }
};

TEST_F(Loudness, ReportAgreesWithFfmpegOnSpeechMusicAndSine) {
    Sox("speech.wav", 48000, "synth 8 pinknoise sinc 150-4000 tremolo 4.5 95 tremolo 0.7 60 gain -14");
    Demo("music.wav");
    Sox("sine.wav", 44100, "synth 6 sine 997 gain -20");
    for (const char* name : {"speech.wav", "music.wav", "sine.wav"}) {
        SCOPED_TRACE(name);
        const Shell r = Vora("--quiet --report-json '" + P("r.json") + "' '" + P(name) + "' '" + P("out.wav") + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string json = Read("r.json");
        // Both files are measured within the round, because the next name overwrites out.wav and
        // r.json.
        const Measured in = Ffmpeg(P(name)), out = Ffmpeg(P("out.wav"));
        EXPECT_NEAR(JsonFigure(json, "in", "integrated_lufs"), in.integrated, 0.1) << json;
        EXPECT_NEAR(JsonFigure(json, "out", "integrated_lufs"), out.integrated, 0.1) << json;
        EXPECT_NEAR(JsonFigure(json, "in", "true_peak_dbtp"), in.truePeak, 0.2) << json;
        EXPECT_NEAR(JsonFigure(json, "out", "true_peak_dbtp"), out.truePeak, 0.2) << json;
        // The true peak takes in the curve between the samples as well, so it may not come out
        // lower than the sample peak.
        EXPECT_LE(JsonFigure(json, "in", "sample_peak_dbfs"), JsonFigure(json, "in", "true_peak_dbtp"));
        // Momentary loudness covers 400 ms and short-term loudness 3 s; the longer average smooths
        // peaks out, so its maximum should not be the higher one.
        EXPECT_GE(JsonFigure(json, "out", "max_momentary_lufs"), JsonFigure(json, "out", "max_short_term_lufs"));
    }
}

TEST_F(Loudness, SineAtMinusTwentyReadsTheReferenceLoudness) {
    // 997 Hz at -20 dBFS in one channel reads -23.0 LUFS; in both, 3 dB more.
    Sox("one.wav", 48000, "synth 5 sine 997 gain -20 remix 1 0");
    // A second equal channel doubles the power: 10 * log10(2) is 3.01 dB, which takes -23.0 to
    // -19.99, within the 0.1 allowed around -20.0.
    Sox("both.wav", 48000, "synth 5 sine 997 gain -20");
    const struct {
        const char* name;
        double lufs;
    } cases[] = {{"one.wav", -23.0}, {"both.wav", -20.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One option stands before the file names and one after them, so this also relies on
        // options being accepted in both places.
        const Shell r = Vora("--report '" + P(c.name) + "' '" + P("out.wav") + "' --report-json '" + P("r.json") + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NEAR(JsonFigure(Read("r.json"), "in", "integrated_lufs"), c.lufs, 0.1);
        EXPECT_NEAR(JsonFigure(Read("r.json"), "in", "sample_peak_dbfs"), -20.0, 0.05);
        EXPECT_NE(r.out.find("integrated loudness"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("clipped samples"), std::string::npos) << r.out;
    }
}

TEST_F(Loudness, CeilingHoldsTheTruePeakOfLoudMusicAndSquareWaves) {
    Demo("music.wav");
    Sox("square44.wav", 44100, "synth 4 square 110");
    Sox("square48.wav", 48000, "synth 4 square 3163");
    for (const char* name : {"music.wav", "square44.wav", "square48.wav"}) {
        SCOPED_TRACE(name);
        const Shell plain = Vora("--quiet '" + P(name) + "' '" + P("plain.wav") + "'");
        ASSERT_EQ(plain.status, 0) << plain.out;
        // Shows that the limiter has work to do. Were the plain output already under -1 dBTP, the
        // ceiling checks below would pass without it.
        EXPECT_GT(Ffmpeg(P("plain.wav")).truePeak, -0.5);  // the chain alone goes over
        const Shell r = Vora("--quiet --ceiling -1 --report-json '" + P("r.json") + "' '" + P(name) + "' '" + P("out.wav") + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        // No tolerance here: the ceiling has to hold by ffmpeg's measurement as well as by the
        // program's own report.
        EXPECT_LE(Ffmpeg(P("out.wav")).truePeak, -1.0);
        EXPECT_LE(JsonFigure(Read("r.json"), "out", "true_peak_dbtp"), -1.0);
        // The limiter's delay must not show in the length of the file.
        EXPECT_EQ(Frames(P("out.wav")), Frames(P(name)));
    }
}

TEST_F(Loudness, CeilingLeavesMaterialBelowItBitForBit) {
    // Output level -20: the chain's output stays far below -1 dBTP.
    std::ofstream(P("quiet.set")) << "[CONTROLS]\r\nOutput Level Control=-20\r\n";
    Demo("music.wav");
    for (const char* raw : {"", "--raw "}) {
        SCOPED_TRACE(raw);
        const std::string common = std::string("--quiet ") + raw + "--settings '" + P("quiet.set") + "' '" + P("music.wav") + "' ";
        // The two runs differ in nothing but --ceiling, so any difference between their outputs
        // comes from the limiter.
        ASSERT_EQ(Vora(common + "'" + P("plain.wav") + "'").status, 0);
        ASSERT_EQ(Vora(common + "--ceiling -1 '" + P("limited.wav") + "'").status, 0);
        if (*raw) {
            // Raw keeps every delay: the limiter's comes on top of the chain's.
            EXPECT_GT(Frames(P("limited.wav")), 0);
        } else {
            // Compares the whole files, headers included, not just the decoded sound.
            EXPECT_EQ(Read("limited.wav"), Read("plain.wav"));
        }
    }
}

TEST_F(Loudness, BatchReportsACorruptFileAndCompletesTheOthers) {
    Sox("a.wav", 44100, "synth 3 pinknoise gain -10");
    Sox("b.wav", 48000, "synth 2 sine 440 gain -6");
    Sox("c.flac", 44100, "synth 2 square 220 gain -3");
    const std::string good = Read("a.wav");
    // The first third keeps the header, which still announces about 529200 bytes of sound (3 s of
    // 16-bit stereo at 44100 Hz) where some 176000 are left.
    std::ofstream(P("cut.wav"), std::ios::binary) << good.substr(0, good.size() / 3);
    std::ofstream(P("text.wav")) << "not a sound file\n";
    ASSERT_EQ(Sh("mkdir '" + P("out") + "'").status, 0);
    const Shell r = Vora("--jobs 3 --report --report-json '" + P("batch.json") + "' --out-dir '" + P("out") + "' '" +
                         P("a.wav") + "' '" + P("cut.wav") + "' '" + P("b.wav") + "' '" + P("text.wav") + "' '" + P("c.flac") + "'");
    // Two failures out of five make the status 1 although the other three outputs are written.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("FAILED  " + P("cut.wav")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FAILED  " + P("text.wav")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 of 5 files processed"), std::string::npos) << r.out;
    // The outputs are what single runs make; nothing else is left in the directory.
    for (const char* name : {"a.wav", "b.wav", "c.flac"}) {
        SCOPED_TRACE(name);
        // The names have one letter before the dot, so name[2] is the first letter of the
        // extension: 'f' for c.flac, 'w' for a.wav.
        const std::string single = std::string("single.") + (name[2] == 'f' ? "flac" : "wav");
        ASSERT_EQ(Vora("--quiet '" + P(name) + "' '" + P(single) + "'").status, 0);
        EXPECT_EQ(Read(std::string("out/") + name), Read(single));
    }
    // -A lists names that start with a dot too, so a hidden temporary file would show up here.
    EXPECT_EQ(Sh("ls -A '" + P("out") + "'").out, "a.wav\nb.wav\nc.flac\n");
    const std::string json = Read("batch.json");
    EXPECT_NE(json.find("\"failed\": ["), std::string::npos) << json;
    EXPECT_NE(json.find("cut.wav\", \"error\": "), std::string::npos) << json;
    EXPECT_NE(json.find("\"integrated_lufs\""), std::string::npos) << json;

    // --format turns every output into the one format.
    ASSERT_EQ(Sh("mkdir '" + P("flac") + "'").status, 0);
    ASSERT_EQ(Vora("--quiet --format flac --out-dir '" + P("flac") + "' '" + P("a.wav") + "' '" + P("b.wav") + "'").status, 0);
    EXPECT_EQ(Sh("ls -A '" + P("flac") + "'").out, "a.flac\nb.flac\n");
}

TEST_F(Loudness, BatchStoppedBySignalLeavesNoTemporaryFiles) {
    Sox("long.wav", 44100, "synth 300 pinknoise gain -10");
    // Outputs are named after their inputs, so the second job needs a copy under another name.
    ASSERT_EQ(Sh("mkdir '" + P("out") + "' && cp '" + P("long.wav") + "' '" + P("long2.wav") + "'").status, 0);
    // Stopped once a worker's temporary output exists (or after 10 s of waiting for one).
    const Shell r = Sh(std::string(VORA_PROCESS_BIN) + " --quiet --report --jobs 2 --out-dir '" + P("out") + "' '" +
                       P("long.wav") + "' '" + P("long2.wav") + "' & p=$!; for i in $(seq 1000); do " +
                       "ls -A '" + P("out") + "' | grep -q part && break; sleep 0.01; done; kill -TERM $p; wait $p; " +
                       "echo status=$?");
    // Status 0 means the batch was done before the signal came, which says nothing about the
    // clean-up.
    if (r.out.find("status=0") != std::string::npos) GTEST_SKIP() << "the batch ended before the signal";
    // 143 is the shell's way to report death by SIGTERM: 128 + 15.
    EXPECT_NE(r.out.find("status=143"), std::string::npos) << r.out;
    // Looks only for the "part" names the loop above waited for.
    EXPECT_EQ(Sh("ls -A '" + P("out") + "' | grep part").out, "");
}

TEST_F(Loudness, BadBatchAndCeilingOptionsAreRefusedBeforeAnyWork) {
    Sox("a.wav", 44100, "synth 1 sine 440 gain -6");
    // The copy shares its base name with a.wav, so that with both as inputs two outputs would fall
    // on out/a.wav.
    ASSERT_EQ(Sh("mkdir '" + P("x") + "' '" + P("out") + "' && cp '" + P("a.wav") + "' '" + P("x/a.wav") + "'").status, 0);
    const std::string a = "'" + P("a.wav") + "'", out = "'" + P("out") + "'";
    const struct {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {"--ceiling 3 " + a + " " + P("o.wav"), 2, "from -60 to 0"},
        {"--ceiling loud " + a + " " + P("o.wav"), 2, "from -60 to 0"},
        {"--jobs 0 --out-dir " + out + " " + a, 2, "whole number"},
        {"--format mp3 --out-dir " + out + " " + a, 2, "wav or flac"},
        {"--jobs 2 " + a + " " + P("o.wav"), 2, "is for --out-dir"},
        {"--meters m.csv --out-dir " + out + " " + a, 2, "is for one file"},
        {"--out-dir " + out, 2, "at least one input"},
        {"--out-dir " + out + " " + a + " '" + P("x/a.wav") + "'", 2, "more than one input would be written there"},
        {"--out-dir " + a + " " + a, 1, "not a directory"},
        {"--out-dir '" + P("x") + "' '" + P("x/a.wav") + "'", 1, "is the input file"},
        {"--report-json '" + P("x/a.wav") + "' --out-dir " + out + " '" + P("x/a.wav") + "'", 1, "is the input file"},
        {"--report-json '" + P("x/a.wav") + "' '" + P("x/a.wav") + "' '" + P("o.wav") + "'", 1, "is the input file"},
        {"--report-json '" + P("out/a.wav") + "' --out-dir " + out + " " + a, 1, "the report and another output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Shell r = Vora(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        // The message is sought as a part of the output, while the status above must match
        // exactly.
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    // Checked once after all the cases: a file written by any of them and left in the directory
    // would show here.
    EXPECT_EQ(Sh("ls -A '" + P("out") + "'").out, "");
    // Several cases name x/a.wav as an output or report; it must still equal the file it was
    // copied from.
    EXPECT_EQ(Read("x/a.wav"), Read("a.wav"));
}

}  // namespace
