// vora-process end to end: small generated files through the real binary.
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

#include "dsp/dsp_processor.h"
#include "dsp/parameter_table.h"
#include "files/settings_load.h"
#include "process_fixture.h"

namespace {

using namespace vora_process_test;

// What the chain makes of the file's samples from a fresh processor: every block whole.
std::vector<int16_t> ReferenceRaw(const std::vector<int16_t>& stereo, int rate, const DspParameters& parameters) {
    // The static object outlives the call, so the init below is what keeps state from an earlier
    // reference run out of this one.
    static DspProcessor processor;
    DspProcessorInit(&processor);
    processor.parameters = parameters;
    const size_t frames = stereo.size() / 2;
    // Rounds up, so a partly filled last block still counts: 5000 frames give 5 blocks, the last
    // one padded by the zeros that out starts with.
    const size_t blocks = (frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
    std::vector<int16_t> out(blocks * BLOCK_FRAMES * 2, 0);
    std::copy(stereo.begin(), stereo.end(), out.begin());
    for (size_t b = 0; b < blocks; ++b) {
        // Each block is copied out, processed in place and copied back to the same offset. The
        // blocks must run in order, because the processor carries its state from one to the next.
        AudioBlock block;
        std::memcpy(block.samples, &out[b * BLOCK_FRAMES * 2], sizeof block.samples);
        DspProcessorRun(&processor, &block);
        std::memcpy(&out[b * BLOCK_FRAMES * 2], block.samples, sizeof block.samples);
    }
    (void)rate;
    // The padding stays in the result, so it compares equal only to output that was also written
    // in whole blocks, as --raw does.
    return out;
}

// Checks the binary against the same chain linked into the test. The expected samples are computed
// here from the input file as read back, so no stored reference file has to be kept in step with
// the DSP code.
TEST_F(VoraProcess, RawOutputIsTheChainRunFromAFreshProcessorInWholeBlocks) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 5000);
    const RunResult r = Run({"--raw", "--quiet", P("in.wav"), P("raw.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    Sound in, raw;
    ASSERT_TRUE(ReadSound(P("in.wav"), &in));
    ASSERT_TRUE(ReadSound(P("raw.wav"), &raw));
    // The input's 5000 frames are not a whole number of blocks; raw output is not trimmed back to
    // them.
    EXPECT_EQ(raw.frames, 5 * BLOCK_FRAMES);
    DspParameters parameters;
    SettingsDefaultParameters(44100, &parameters);
    // Vector equality covers the length as well as every sample, so a missing or extra block fails
    // here too.
    EXPECT_EQ(raw.samples, ReferenceRaw(in.samples, 44100, parameters));
}

// Runs the same input twice, the second time with --reference, and compares the finished files
// byte for byte, headers included. A rounding difference of one step in a single sample is enough
// to fail.
TEST_F(VoraProcess, ReferenceLoopGivesTheSameBytesAsTheVectorisedPath) {
    if (!DspFastPathAvailable()) GTEST_SKIP() << "no AVX2 and FMA: both runs would take the reference loop";
    // Long enough for every look-ahead line to turn over and for loud and quiet stretches.
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 40 * BLOCK_FRAMES + 333);
    ASSERT_EQ(Run({"--quiet", P("in.wav"), P("fast.wav")}).status, 0);
    const RunResult r = Run({"--quiet", "--reference", P("in.wav"), P("reference.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fast = ReadText(P("fast.wav")), reference = ReadText(P("reference.wav"));
    // A stereo frame of 16-bit samples takes 4 bytes. Without this lower bound two empty or
    // header-only files would compare equal and the test would pass without any audio.
    ASSERT_GT(fast.size(), size_t{40 * BLOCK_FRAMES * 4});
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary files into the test
    // log.
    EXPECT_TRUE(fast == reference);
}

// Default output drops the chain's delay from the front and makes up for it at the end, so it is
// as long as the input. The raw run of the same file serves as the reference for the samples.
TEST_F(VoraProcess, AlignedOutputIsRawWithoutTheDelayAndHasTheInputLength) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 3000);
    ASSERT_EQ(Run({"--raw", "--quiet", P("in.wav"), P("raw.wav")}).status, 0);
    const RunResult r = Run({"--quiet", P("in.wav"), P("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    Sound raw, out;
    ASSERT_TRUE(ReadSound(P("raw.wav"), &raw));
    ASSERT_TRUE(ReadSound(P("out.wav"), &out));
    EXPECT_EQ(out.frames, 3000);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.rate, 44100);
    EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The aligned file continues past the raw one's end with the flushed tail; the part
    // both have must agree.
    const size_t shared = static_cast<size_t>(raw.frames - DSP_CHAIN_DELAY_FRAMES) * 2;
    ASSERT_LT(shared, out.samples.size());
    // Frame 0 of the aligned file is frame DSP_CHAIN_DELAY_FRAMES of the raw one, hence the offset
    // of twice that many interleaved samples.
    EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.begin() + static_cast<long>(shared),
                           raw.samples.begin() + 2 * DSP_CHAIN_DELAY_FRAMES));
}

TEST_F(VoraProcess, DelayMatchesTheChainForAnImpulse) {
    // With every stage bypassed an impulse comes out at the HF band's delay, 1153 frames,
    // two frames behind the alignment, which takes the middle of the bands' 1149..1153.
    std::ofstream(P("bypass.set")) << "[SWITCHES]\nEQ Bypass=TRUE\nAGC Bypass=TRUE\nComp Bypass=TRUE\nLimit Bypass=TRUE\n";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(P("imp.wav").c_str(), SFM_WRITE, &info);
    std::vector<int16_t> frames(2 * 8000, 0);
    // Both channels get the impulse at frame 3000, far enough from either end of the 8000 frames
    // for the delayed peak to stay inside the file.
    frames[2 * 3000] = frames[2 * 3000 + 1] = 16000;
    sf_writef_short(f, frames.data(), 8000);
    sf_close(f);
    ASSERT_EQ(Run({"--quiet", "--settings", P("bypass.set"), P("imp.wav"), P("out.wav")}).status, 0);
    Sound out;
    ASSERT_TRUE(ReadSound(P("out.wav"), &out));
    size_t peak = 0;
    // Steps through the left channel only. The strict comparison keeps the first of several equal
    // peaks, and peak is a sample index, so it is halved below to give the frame.
    for (size_t i = 0; i < out.samples.size(); i += 2) {
        if (std::abs(out.samples[i]) > std::abs(out.samples[peak])) peak = i;
    }
    // With the two frames of difference explained above, the peak is expected at frame 3002 and
    // not at 3000.
    EXPECT_EQ(static_cast<int>(peak / 2), 3000 + 1153 - DSP_CHAIN_DELAY_FRAMES);
}

// One input variant for the test below, which writes the file itself and then expects the same
// kind of output from each.
struct InputCase {
    // Serves as the file name in the test directory and as the label of a failure. Its extension
    // should agree with the container in format.
    const char* name;
    // A libsndfile format word: the container or'ed with the sample encoding.
    int format;
    int channels;
    int rate;
};

// Whatever the input's encoding and channel count, the .wav output must be 16-bit stereo with the
// input's length.
TEST_F(VoraProcess, ReadsEveryStereoOrMonoInputAsSixteenBitStereo) {
    const InputCase cases[] = {
        {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100},
        {"rate48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000},
        {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000},
        {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 44100},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass overwrites out.wav from the pass before, so the exit status has to be asserted
        // before the file is read, or an old result could be checked.
        WriteSound(P(c.name), c.format, c.channels, c.rate, 4000);
        const RunResult r = Run({"--quiet", P(c.name), P("out.wav")});
        ASSERT_EQ(r.status, 0) << r.err;
        Sound out;
        ASSERT_TRUE(ReadSound(P("out.wav"), &out));
        EXPECT_EQ(out.frames, 4000);
        EXPECT_EQ(out.channels, 2);
        // The rate is taken over from the input: a 48000 Hz file comes out at 48000 Hz, without
        // resampling.
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        if (c.channels == 1) {
            // A duplicated mono input runs through both channels alike.
            bool same = true;
            for (size_t i = 0; i < out.samples.size(); i += 2) same = same && out.samples[i] == out.samples[i + 1];
            EXPECT_TRUE(same);
        }
    }
}

// Only the sample width of the input files differs, so the outputs match byte for byte if
// narrowing the 24-bit samples gives back the 16-bit values.
TEST_F(VoraProcess, TwentyFourBitInputGivesTheSixteenBitResult) {
    WriteSound(P("pcm16.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 4000);
    WriteSound(P("pcm24.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 4000);
    ASSERT_EQ(Run({"--quiet", P("pcm16.wav"), P("a.wav")}).status, 0);
    ASSERT_EQ(Run({"--quiet", P("pcm24.wav"), P("b.wav")}).status, 0);
    EXPECT_EQ(ReadText(P("a.wav")), ReadText(P("b.wav")));
}

// Builds one signal twice, as floats and as the 16-bit values those floats should turn into, and
// requires identical output files. The first 1500 frames test exact conversion, the other 1500
// test clipping.
TEST_F(VoraProcess, FloatInputGivesTheSixteenBitResultAndClipsBeyondFullScale) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    SNDFILE* f;
    std::vector<float> floats(2 * 3000);
    std::vector<int16_t> shorts(2 * 3000);
    for (size_t i = 0; i < floats.size(); ++i) {
        if (i < floats.size() / 2) {  // the signal as floats, then a square wave at 1.5 x full scale
            shorts[i] = Signal(static_cast<sf_count_t>(i / 2), static_cast<int>(i % 2));
            // Exact in both directions: a 16-bit integer fits a float's 24-bit significand, and
            // dividing by 32768, a power of two, changes only the exponent.
            floats[i] = static_cast<float>(shorts[i] / 32768.0);
        } else {
            // i / 2 is the frame, so the level flips every 20 frames. The square wave starts at
            // frame 1500, where 1500 / 20 = 75 is odd, and so begins with the low half.
            const bool up = (i / 2 / 20) % 2 == 0;
            floats[i] = up ? 1.5f : -1.5f;
            // 1.5 x 32768 = 49152 lies outside 16 bits and must stop at 32767; the negative half
            // must stop at -32768. A conversion that wrapped round would give other values and a
            // different output.
            shorts[i] = up ? 32767 : -32768;
        }
    }
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    ASSERT_NE(f = sf_open(P("float.wav").c_str(), SFM_WRITE, &info), nullptr);
    sf_writef_float(f, floats.data(), 3000);
    sf_close(f);
    // Only the format changes for the second file; rate and channel count carry over from the
    // first.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    ASSERT_NE(f = sf_open(P("full.wav").c_str(), SFM_WRITE, &info), nullptr);
    sf_writef_short(f, shorts.data(), 3000);
    sf_close(f);
    ASSERT_EQ(Run({"--quiet", P("float.wav"), P("a.wav")}).status, 0);
    ASSERT_EQ(Run({"--quiet", P("full.wav"), P("b.wav")}).status, 0);
    EXPECT_EQ(ReadText(P("a.wav")), ReadText(P("b.wav")));
}

TEST_F(VoraProcess, FlacOutputHoldsTheSameAudioAsWav) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 6000);
    ASSERT_EQ(Run({"--quiet", P("in.wav"), P("out.wav")}).status, 0);
    // The upper-case name checks that the output format is chosen from the extension without
    // regard to case.
    const RunResult r = Run({"--quiet", P("in.wav"), P("OUT.FLAC")});
    ASSERT_EQ(r.status, 0) << r.err;
    Sound wav, flac;
    ASSERT_TRUE(ReadSound(P("out.wav"), &wav));
    ASSERT_TRUE(ReadSound(P("OUT.FLAC"), &flac));
    EXPECT_EQ(flac.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(flac.rate, 48000);
    // The two containers differ as files, so the decoded samples are compared. FLAC is lossless
    // and must return exactly what the WAV holds.
    EXPECT_EQ(flac.samples, wav.samples);
}

TEST_F(VoraProcess, SettingsFileChangesTheProcessing) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 5000);
    // Written with CRLF line ends, which the settings reader has to accept.
    std::ofstream(P("quiet.set")) << "[CONTROLS]\r\nOutput Level Control=-20\r\n";
    ASSERT_EQ(Run({"--quiet", P("in.wav"), P("plain.wav")}).status, 0);
    // Passes the option as --settings=FILE in one argument; other tests use the form with two
    // arguments. --raw makes the result comparable with ReferenceRaw.
    ASSERT_EQ(Run({"--quiet", "--settings=" + P("quiet.set"), "--raw", P("in.wav"), P("raw.wav")}).status, 0);
    Sound plain, in, raw;
    ASSERT_TRUE(ReadSound(P("plain.wav"), &plain));
    ASSERT_TRUE(ReadSound(P("in.wav"), &in));
    ASSERT_TRUE(ReadSound(P("raw.wav"), &raw));
    DspParameters parameters;
    SettingsLoadParameters(P("quiet.set").c_str(), 44100, &parameters);
    // -20 dB is a factor of 0.1, and 0.1 x 2^31 = 214748364.8 is cut to 214748364. Checking the
    // number here keeps the next comparison from passing when the setting is ignored both in the
    // binary and in the test.
    EXPECT_EQ(parameters.outputLevel, 214748364);
    EXPECT_EQ(raw.samples, ReferenceRaw(in.samples, 44100, parameters));
}

// Parses the CSV in both output modes, since they process a different number of blocks for the
// same input.
TEST_F(VoraProcess, MetersCsvHasHeaderAndOneLinePerProcessedBlock) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 5000);
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "aligned");
        std::vector<std::string> args = {"--quiet", "--meters", P("m.csv"), P("in.wav"), P("out.wav")};
        if (raw) args.insert(args.begin(), "--raw");
        ASSERT_EQ(Run(args).status, 0);
        std::istringstream csv(ReadText(P("m.csv")));
        std::string line;
        std::getline(csv, line);
        EXPECT_EQ(line, "block,in_l,in_r,eq_l,eq_r,out_l,out_r,agc_min_gain,hf_min_gain,mid1_min_gain,"
                        "mid2_min_gain,bass_min_gain,limiter_level,gate_flag");
        int blocks = 0;
        int32_t inPeak = 0;
        while (std::getline(csv, line)) {
            // std::stoll throws on a field that does not begin with a number, which gtest reports
            // as a failure; the count of 14 then catches missing or extra columns.
            std::vector<long long> v;
            std::stringstream fields(line);
            std::string field;
            while (std::getline(fields, field, ',')) v.push_back(std::stoll(field));
            ASSERT_EQ(v.size(), 14u) << line;
            EXPECT_EQ(v[0], blocks);
            // Columns 1 to 6 are the input, EQ and output levels, left and right, as magnitudes
            // within the 16-bit range.
            for (int i = 1; i <= 6; ++i) {
                EXPECT_GE(v[i], 0);
                EXPECT_LE(v[i], 32767);
            }
            // The first block is exempt from the limiter check.
            if (blocks > 0) {
                EXPECT_GE(v[12], 0x00FFFFFF);  // limiter level never below its threshold
            }
            inPeak = std::max<int32_t>(inPeak, static_cast<int32_t>(std::max(v[1], v[2])));
            ++blocks;
        }
        // Aligned: the input's 5 blocks plus the flush of the delay; raw: the input's 5.
        EXPECT_EQ(blocks, raw ? 5 : (5000 + DSP_CHAIN_DELAY_FRAMES + BLOCK_FRAMES - 1) / BLOCK_FRAMES);
        // Recomputed from Signal over the same 5000 frames and both channels. The tolerance below
        // is a twentieth of it, so a peak of 20000 would allow 1000 either way.
        int16_t expectedPeak = 0;
        for (sf_count_t i = 0; i < 5000; ++i) {
            for (int c = 0; c < 2; ++c) expectedPeak = std::max<int16_t>(expectedPeak, static_cast<int16_t>(std::abs(Signal(i, c))));
        }
        // The input meter shows the DC-free input: close to the file's peak.
        EXPECT_NEAR(inPeak, expectedPeak, expectedPeak / 20);
    }
}

// The summary belongs on stdout and stderr stays empty on success, so a caller can take any text
// on stderr as a problem.
TEST_F(VoraProcess, SummaryUnlessQuiet) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 2000);
    const RunResult loud = Run({P("in.wav"), P("out.wav")});
    ASSERT_EQ(loud.status, 0);
    EXPECT_NE(loud.out.find("real time"), std::string::npos) << loud.out;
    EXPECT_NE(loud.out.find("peak"), std::string::npos);
    EXPECT_EQ(loud.err, "");  // no progress bar when stderr is not a terminal
    const RunResult quiet = Run({"--quiet", P("in.wav"), P("out.wav")});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
}

// An input without frames is a success, not an error: the exit status is 0 and the output is a
// readable sound file of length 0, also when meters are requested.
TEST_F(VoraProcess, EmptyInputGivesEmptyOutput) {
    WriteSound(P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0);
    ASSERT_EQ(Run({"--quiet", "--meters", P("m.csv"), P("in.wav"), P("out.wav")}).status, 0);
    Sound out;
    ASSERT_TRUE(ReadSound(P("out.wav"), &out));
    EXPECT_EQ(out.frames, 0);
}

// One command line that must fail, with the exit status and message it must give.
struct FailureCase {
    const char* what;
    std::vector<std::string> args;  // "@" stands for the test directory
    const char* message;            // part of the message on stderr
    // In the table below, 1 means that a file or its content was refused and 2 that the command
    // line itself was wrong.
    int status;
};

// Every case must exit with its status, explain itself on stderr and leave the directory as it
// was. The cases share one directory, so a file left behind by one also fails those after it.
TEST_F(VoraProcess, BadInputFailsClearlyAndLeavesNoOutput) {
    WriteSound(P("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 3000);
    WriteSound(P("rate22.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050, 3000);
    WriteSound(P("three.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100, 3000);
    WriteSound(P("long.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 60000);
    WriteSound(P("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 60000);
    // Both files are cut in half below while the header at the front still announces 60000 frames,
    // which is how the loss can be noticed.
    const std::string flac = ReadText(P("long.flac")), wav = ReadText(P("long.wav"));
    std::ofstream(P("cut.flac"), std::ios::binary) << flac.substr(0, flac.size() / 2);
    std::ofstream(P("cut.wav"), std::ios::binary) << wav.substr(0, wav.size() / 2);
    std::ofstream(P("text.wav")) << "this is not a sound file\n";
    // The explicit length of 16 is needed because of the embedded zero bytes; without it the
    // string would end after RIFF.
    std::ofstream(P("binary.set"), std::ios::binary) << std::string("RIFF\0\0\0\0WAVEfmt ", 16);
    std::ofstream(P("old.wav")) << "previous contents";
    // Taken only after all the inputs are written, since the comparison after each run expects
    // exactly this set.
    const std::set<std::string> before = Entries();

    // The rows spell out complete paths with this prefix, and their arguments go to Run unchanged.
    const std::string d = dir_ + "/";
    const FailureCase cases[] = {
        {"bad rate", {d + "rate22.wav", d + "o.wav"}, "44100 and 48000 Hz are supported", 1},
        {"three channels", {d + "three.wav", d + "o.wav"}, "mono and stereo are supported", 1},
        {"missing input", {d + "none.wav", d + "o.wav"}, "No such file", 1},
        {"input is a directory", {dir_, d + "o.wav"}, "not a regular file", 1},
        {"not sound", {d + "text.wav", d + "o.wav"}, "cannot read it as sound", 1},
        {"truncated flac", {d + "cut.flac", d + "o.wav"}, "truncated", 1},
        {"truncated wav", {d + "cut.wav", d + "o.wav"}, "truncated", 1},
        {"non-text settings", {"--settings", d + "binary.set", d + "good.wav", d + "o.wav"}, "not a text file", 1},
        {"missing settings", {"--settings", d + "none.set", d + "good.wav", d + "o.wav"}, "no such file", 1},
        {"output format", {d + "good.wav", d + "o.mp3"}, "must be a .wav or .flac", 1},
        {"output directory missing", {d + "good.wav", d + "nodir/o.wav"}, "cannot create", 1},
        {"meters directory missing", {"--meters", d + "nodir/m.csv", d + "good.wav", d + "o.wav"}, "cannot create", 1},
        {"old output kept", {d + "cut.wav", d + "old.wav"}, "truncated", 1},
        {"meters onto output", {"--meters", d + "o.wav", d + "good.wav", d + "o.wav"}, "both the output and the meters", 1},
        {"unknown option", {"--fast", d + "good.wav", d + "o.wav"}, "unknown option --fast", 2},
        {"no files", {"--raw"}, "need an input and an output", 2},
        {"three files", {d + "good.wav", d + "o.wav", d + "p.wav"}, "too many file names", 2},
        {"settings without value", {d + "good.wav", d + "o.wav", "--settings"}, "needs a file name", 2},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Position 0 means that stderr begins with the program's name, with no other output before
        // it.
        EXPECT_EQ(r.err.find("vora-process: "), 0u) << r.err;
        EXPECT_EQ(Entries(), before);  // no OUT, no CSV, no temporary file
    }
    // The directory listing does not show whether a file was rewritten, so the contents are
    // checked as well: a failed run must not touch an existing output.
    EXPECT_EQ(ReadText(P("old.wav")), "previous contents");
}

// Runs the demo generator as a child process and checks the properties of the file it writes.
TEST_F(VoraProcess, DemoMaterialIsDeterministicProgrammeLength) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The argument list ends with a null that must be cast, because a variadic call does not
        // convert a plain null constant to a pointer.
        execl(VORA_DEMO_BIN, VORA_DEMO_BIN, P("demo.wav").c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process, and 127 makes the status check in the parent fail.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Sound demo;
    ASSERT_TRUE(ReadSound(P("demo.wav"), &demo));
    EXPECT_EQ(demo.frames, 20 * 44100);
    EXPECT_EQ(demo.channels, 2);
    EXPECT_EQ(demo.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // A pause of digital silence and nothing clipped.
    bool silence = true, clipped = false;
    // The index counts interleaved samples, so both channels are covered from 8.1 s to 8.7 s, and
    // each sample must be exactly 0.
    for (size_t i = 2 * 8 * 44100 + 2 * 4410; i < 2 * static_cast<size_t>(8.7 * 44100); ++i) silence = silence && demo.samples[i] == 0;
    // A sample at either end of the 16-bit range counts as clipped.
    for (int16_t s : demo.samples) clipped = clipped || s == 32767 || s == -32768;
    EXPECT_TRUE(silence);
    EXPECT_FALSE(clipped);
}

}  // namespace
