// vora-process in a pipeline: "-" for IN, OUT and the JSON report.
#include <string>

#include "cli_fixture.h"

namespace {

using namespace vora_cli_test;

// Runs vora-process on files, on redirected files and through pipes, and compares the bytes. A
// redirected file can be rewound to fill in its header, a pipe cannot, which is why the two are
// tested apart.
class Pipe : public Cli {
protected:
    void SetUp() override {
        Cli::SetUp();
        Sox("in.wav", 44100, "synth 3.3 pinknoise gain -3");
        // Made by hand because Sox() always writes two channels.
        ASSERT_EQ(Sh("sox -n -r 48000 -c 1 -b 16 mono.wav synth 2.1 sine 300 gain -2").status, 0);
    }
    // Equal bytes, without printing them.
    static ::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
        if (a == b) return ::testing::AssertionSuccess();
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        // When one string is only longer, the position is the length of the shorter: 10 and 12
        // bytes that agree so far give 10.
        return ::testing::AssertionFailure() << a.size() << " and " << b.size() << " bytes, first difference at " << at;
    }
    // The sample bytes behind a plain 44-byte WAVE header.
    std::string Data(const std::string& name) { return Read(name).substr(44); }
};

TEST_F(Pipe, StreamsAreBitExactToFiles) {
    for (const char* in : {"in.wav", "mono.wav"}) {
        // Each option set runs on both the stereo and the mono file, and file.wav is made anew
        // every round as the reference.
        for (const char* options : {"", "--raw", "--ceiling -6", "--raw --ceiling -6", "--set 'Comp Drive1=9'"}) {
            SCOPED_TRACE(std::string(in) + " " + options);
            ASSERT_EQ(Vora(std::string("--quiet ") + options + " " + in + " file.wav").status, 0);
            // Into a file: the same bytes, header sizes included.
            Shell r = Vora(std::string("--quiet ") + options + " - - < " + in + " > seek.wav");
            ASSERT_EQ(r.status, 0) << r.err;
            // Standard output is a real file here, so the sizes in the header can be corrected at
            // the end.
            EXPECT_TRUE(SameBytes(Read("seek.wav"), Read("file.wav")));
            // Through pipes: a stream's header (sizes unknown), then the same samples.
            r = Vora(std::string("--quiet ") + options + " - - < " + in + " | cat > stream.wav");
            ASSERT_EQ(r.status, 0) << r.err;
            // Bytes 4 to 7 hold the RIFF size and bytes 40 to 43 the size of the data chunk. Both
            // are all ones because the length is not known when the header goes out.
            EXPECT_EQ(Read("stream.wav").substr(4, 4), "\xff\xff\xff\xff");
            EXPECT_EQ(Read("stream.wav").substr(40, 4), "\xff\xff\xff\xff");
            EXPECT_TRUE(SameBytes(Data("stream.wav"), Data("file.wav")));
        }
    }
    // sox and ffmpeg take the stream.
    const std::string sum = Sh("sox file.wav -t raw - | md5sum").out;
    EXPECT_EQ(Sh("sox -t wav stream.wav -t raw - 2>/dev/null | md5sum").out, sum);
    EXPECT_EQ(Sh("ffmpeg -nostdin -loglevel error -i stream.wav -f s16le - | md5sum").out, sum);
}

TEST_F(Pipe, RawInAndOutAreTheWaveData) {
    ASSERT_EQ(Vora("--quiet in.wav file.wav").status, 0);
    ASSERT_EQ(Sh("sox in.wav -t raw in.raw").status, 0);
    // The input format gives sample type, rate and channels, as headerless data cannot tell them.
    Shell r = Vora("--quiet --input-format s16le:44100:2 --output-format s16le - - < in.raw | cat > out.raw");
    ASSERT_EQ(r.status, 0) << r.err;
    // Raw output has no header, so the whole file is compared with what follows the 44 bytes of
    // the WAVE file.
    EXPECT_TRUE(SameBytes(Read("out.raw"), Data("file.wav")));
    r = Vora("--quiet --input-format s16le:44100:2 - raw-in.wav < in.raw");
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the output is a WAVE file here, and its header has to match the one made from in.wav.
    EXPECT_TRUE(SameBytes(Read("raw-in.wav"), Read("file.wav")));
    // Mono raw in, as the mono file.
    ASSERT_EQ(Vora("--quiet mono.wav mono-file.wav").status, 0);
    ASSERT_EQ(Sh("sox mono.wav -t raw mono.raw").status, 0);
    r = Vora("--quiet --input-format s16le:48000:1 --output-format s16le - - < mono.raw > mono-out.raw");
    EXPECT_TRUE(SameBytes(Read("mono-out.raw"), Data("mono-file.wav")));
}

TEST_F(Pipe, TheJsonReportGoesToStandardOutputOnlyWhenTheSoundDoesNot) {
    Shell r = Vora("--report-json - in.wav o.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    // The JSON must be the very first thing on standard output, so that another program can parse
    // it; the summary moves to standard error.
    EXPECT_EQ(r.out.rfind("{\n  \"input\": \"in.wav\"", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("o.wav: 3.3 s at 44100 Hz"), std::string::npos) << r.err;
    EXPECT_EQ(Sh("ls -- -").status, 2);  // no file named "-"
    r = Vora("--report-json - - - < in.wav");
    // Sound and report cannot share one stream, so the combination is refused as a usage error.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("would both use standard output"), std::string::npos);
    // With OUT "-" the words go to standard error.
    r = Vora("--report - - < in.wav > o2.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("standard output: 3.3 s"), std::string::npos) << r.err;
    EXPECT_EQ(Read("o2.wav"), Read("o.wav"));
}

TEST_F(Pipe, WhatIsNoStreamIsRefusedBeforeAnythingIsWritten) {
    ASSERT_EQ(Sh("sox -n -r 44100 -c 2 -b 24 deep.wav synth 0.2 sine 300").status, 0);
    // Each input is a shell command that feeds the pipe. true prints nothing, and 40 bytes stop a
    // plain 44-byte header right after the "data" mark, before its size.
    const struct {
        const char* input;
        const char* message;
    } cases[] = {
        {"printf 'hello world, this is text'", "standard input: not a WAVE stream (raw PCM needs --input-format"},
        {"true", "standard input: the stream ended before a WAVE header"},
        {"cat deep.wav", "standard input: a WAVE stream must hold 16-bit PCM"},
        {"head -c 40 in.wav", "standard input: the stream ended before its data chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Two runs in one command: the first reads an empty input, the second the output of the
        // case. Neither may leave out.wav behind.
        const Shell r = Vora(std::string("- out.wav < /dev/null; ") + c.input + " | " + Bin() + " - out.wav");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Sh("ls out.wav 2>/dev/null").out, "");
    }
    const Shell r = Vora("--input-format s16le:44100:2 in.wav o.wav");
    // --input-format describes standard input, so giving it with a named input file is a usage
    // error.
    EXPECT_EQ(r.status, 2);
}

}  // namespace
