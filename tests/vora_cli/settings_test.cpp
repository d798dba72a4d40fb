// Settings without the window: the default file, --set, and what a file is taken as.
#include <string>

#include "cli_fixture.h"
#include "files/settings_keys.h"

namespace {

using namespace vora_cli_test;

// Every test starts with a.wav and with plain.wav, its result without any settings, as the
// reference.
class Settings : public Cli {
protected:
    void SetUp() override {
        Cli::SetUp();
        Sox("a.wav", 44100, "synth 0.5 pinknoise gain -6");
        ASSERT_EQ(Vora("--quiet a.wav plain.wav").status, 0);
    }
};

TEST_F(Settings, TheWrittenDefaultsHoldEveryKeyAndProcessAsNoSettings) {
    ASSERT_EQ(Vora("--write-settings d.set").status, 0);
    const std::string text = Read("d.set");
    // Goes through the program's own key table, so a key added there is checked without a change
    // here.
    for (const SettingsKey& k : SettingsKeysAll()) {
        SCOPED_TRACE(k.key);
        EXPECT_NE(text.find(std::string("[") + k.section + "]"), std::string::npos);
        // The comment has to stand on the line directly above its key.
        EXPECT_NE(text.find(k.comment + "\n" + k.key + "="), std::string::npos);
    }
    const Shell r = Vora("--strict --quiet --settings d.set a.wav o.wav");
    EXPECT_EQ(r.status, 0);
    // Under --strict a warning would be a refusal, so the defaults must pass the program's own
    // checks without a word.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Read("o.wav"), Read("plain.wav"));
}

TEST_F(Settings, WhatAFileIsTakenAsIsSaidAndStrictRefusesIt) {
    const struct {
        const char* text;
        const char* warning;
    } cases[] = {
        {"[CONTROLS]\nOutput Levl Control=-3\n", "line 2: unknown key \"Output Levl Control\" in [CONTROLS]"},
        {"[CONTROLS]\nComp Drive1=40\n", "[CONTROLS] Comp Drive1=40 is outside -10 to 10; 10 is used"},
        {"[SWITCHES]\nEQ Bypass=no\n", "EQ Bypass=no is neither TRUE nor FALSE; the stage is bypassed"},
        {"[Parametric EQ Section 2]\nRange=1\nFreq=30\n", "Freq=30 is outside 10 to 20; 20 is used"},
        {"[CONTROLS]\nAGC Attack Control=fast\n", "is not a number; 0 is used"},
        {"[Controls ]\nOutput Level Control=-3\n[Nonsense]\nx=1\n", "line 3: unknown section [Nonsense]"},
        {"hello world\n", "no section at all"},
        {"", "no section at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Write("s.set", c.text);
        Shell r = Vora("--quiet --settings s.set a.wav o.wav");
        // A doubtful value is replaced, as 40 becomes the limit 10, and the file is still
        // processed.
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find(std::string("vora-process: warning: s.set: ")), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        // Removes the output of the first run; otherwise the check at the end could not show that
        // --strict wrote nothing.
        Sh("rm -f o.wav");
        r = Vora("--strict --quiet --settings s.set a.wav o.wav");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        // The same message is now an error, so the word "warning" must be gone.
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        EXPECT_EQ(Sh("ls o.wav 2>/dev/null").out, "");
    }
}

TEST_F(Settings, SetIsAppliedAfterTheFileAsIfTheFileHeldIt) {
    Write("file.set", "[CONTROLS]\nOutput Level Control=-5\nComp Drive1=2\n[Parametric EQ Section 1]\nAmp=4\nRange=3\n");
    ASSERT_EQ(Vora("--quiet --settings file.set a.wav from-file.wav").status, 0);
    Write("base.set", "[CONTROLS]\nOutput Level Control=-1\nComp Drive1=2\n");
    // -5 replaces the -1 of base.set, Comp Drive1=2 stays, and Amp and Range are added to their
    // section, which gives the contents of file.set. The key is found whatever its letter case.
    const Shell r = Vora("--quiet --settings base.set --set 'output level control=-5' "
                         "--set 'Parametric EQ Section 1/Amp=4' --set 'Parametric EQ Section 1/Range=3' a.wav set.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Read("set.wav"), Read("from-file.wav"));
    // Rules out that both results agree only because the settings had no effect.
    EXPECT_NE(Read("set.wav"), Read("plain.wav"));
    // Without a file, over the defaults; out of range is said as in a file.
    Shell w = Vora("--quiet --set 'Comp Drive1=99' a.wav o.wav");
    EXPECT_EQ(w.status, 0);
    EXPECT_NE(w.err.find("--set: [CONTROLS] Comp Drive1=99 is outside -10 to 10"), std::string::npos) << w.err;
    // A bare Amp is refused, while section and key joined by a slash were accepted above.
    for (const char* bad : {"Amp=3", "Nothing=1", "Parametric EQ Section 4/Amp=1"}) {
        SCOPED_TRACE(bad);
        w = Vora(std::string("--set '") + bad + "' a.wav o.wav");
        // An unknown key in a file is only a warning, but on the command line it is a usage error.
        EXPECT_EQ(w.status, 2);
        EXPECT_NE(w.err.find("no such key"), std::string::npos) << w.err;
    }
}

TEST_F(Settings, TheKeyListInTheDocsIsTheOneTheTableMakes) {
    const std::string root = std::string(VORA_TEST_SOURCE_DIR) + "/../../";
    // The KEYS section of the manual page, between its markers.
    const Shell keys = Sh(std::string(SETTINGS_DOC_BIN) + " man-keys");
    ASSERT_EQ(keys.status, 0);
    const std::string page = Sh("cat '" + root + "man/vora-settings.5'").out;
    const size_t at = page.find(SETTINGS_KEYS_MANUAL_BEGIN);
    // Stops here when the marker is absent, because substr would throw on npos.
    ASSERT_NE(at, std::string::npos);
    // Only as many characters as the tool printed are compared, so its text must begin with the
    // marker and the rest of the page may say anything.
    EXPECT_EQ(page.substr(at, keys.out.size()), keys.out)
        << "regenerate: build/tools/vora-process/settings-doc man man/vora-settings.5";
    const Shell table = Sh(std::string(SETTINGS_DOC_BIN) + " markdown");
    // The Markdown list is generated as a whole, so the entire file has to match.
    EXPECT_EQ(table.out, Sh("cat '" + root + "docs/settings-keys.md'").out)
        << "regenerate: build/tools/vora-process/settings-doc markdown > docs/settings-keys.md";
}

}  // namespace
