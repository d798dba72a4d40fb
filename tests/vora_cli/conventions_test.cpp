// What every program's command line does alike.
#include <string>

#include "cli_fixture.h"

namespace {

using namespace vora_cli_test;

class Conventions : public Cli {
protected:
    // The base SetUp runs first because Sh works inside the scratch directory.
    void SetUp() override {
        Cli::SetUp();
        ASSERT_EQ(Sh("mkdir in od").status, 0);
    }
};

TEST_F(Conventions, VersionHelpAndBadOptionsAreAlikeInEveryProgram) {
    const struct {
        const char* name;
        const char* bin;
    } programs[] = {{"vora-process", VORA_PROCESS_BIN}, {"vora-live", VORA_LIVE_BIN},
                    {"vora-demo", VORA_DEMO_BIN}, {"vora", VORA_BIN}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        // Quoted so that a build path with spaces stays one word in the shell.
        const std::string bin = std::string("'") + p.bin + "'";
        Shell r = Sh(bin + " --version");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(p.name) + " 1.0.0\n");
        EXPECT_EQ(r.err, "");
        r = Sh(bin + " --help");
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 matches only at the start of the text, so this means "begins
        // with".
        EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        r = Sh(bin + " --bogus");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Both lines are compared whole, so any further output fails. Help goes to standard
        // output, mistakes to standard error.
        EXPECT_EQ(r.err, std::string(p.name) + ": unknown option --bogus\nTry '" + p.name +
                             " --help' for more information.\n");
    }
}

TEST_F(Conventions, BadValuesGiveOneLineAndTheHint) {
    // a.wav alone names no output, and nokey has no "=" with a value.
    for (const char* args : {"--jobs 0 --out-dir d a.wav", "--ceiling 3 a.wav b.wav", "a.wav", "--set nokey a.wav b.wav",
                             "--input-format s16le:22050:2 - b.wav", "--jobs 2 a.wav b.wav"}) {
        SCOPED_TRACE(args);
        const Shell r = Vora(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(r.err.rfind("vora-process: ", 0), 0u) << r.err;
        const size_t line = r.err.find('\n');
        // Everything after the first line break has to be the hint, which keeps the message itself
        // to a single line.
        EXPECT_EQ(r.err.substr(line + 1), "Try 'vora-process --help' for more information.\n");
    }
}

TEST_F(Conventions, LiveRecordsOnlyUnderAWaveName) {
    // It records WAVE: a FLAC (or any other) name is refused before any device is opened.
    for (const char* name : {"x.flac", "x.mp3", "x", "x.wav.flac"}) {
        SCOPED_TRACE(name);
        // If a name were accepted and recording began, timeout would end it after 10 seconds with
        // status 124, not 2. The last suffix decides, so x.wav.flac is refused too.
        const Shell r = Sh(std::string("VORA_WAVE_BACKENDS=virtual timeout 10 '") + VORA_LIVE_BIN + "' --record " + name);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(std::string("--record writes WAVE only; name a .wav file, not ") + name), std::string::npos)
            << r.err;
        // The error text of ls is thrown away; empty output means that no file was created.
        EXPECT_EQ(Sh(std::string("ls ") + name + " 2>/dev/null").out, "");
    }
}

TEST_F(Conventions, BatchMessagesCarryTheProgramNameOnce) {
    Sox("in/a.wav", 44100, "synth 0.2 sine 440 gain -6");
    Write("text.wav", "not a sound file\n");
    const Shell r = Vora("--out-dir od in/a.wav text.wav");
    EXPECT_EQ(r.status, 1);
    // Messages from a batch's workers are repeated behind "FAILED" and the file name. The checks
    // below make sure that the program name is neither doubled nor carried into that line.
    EXPECT_NE(r.err.find("FAILED  text.wav: text.wav: cannot read it as sound"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("vora-process: vora-process:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("FAILED  text.wav: vora-process"), std::string::npos) << r.err;
}

}  // namespace
