/*
 * Checks how a parameter block comes about in the two ways a start can go: from built-in defaults,
 * or from a settings file. The fixture gives each file test its own directory, where Write puts
 * the exact text to load; the test then compares the resulting block, or the slider state behind
 * it, with numbers worked out by hand. The two ways differ in the equaliser, where loading applies
 * limits and fallbacks that the first start does not. A last test covers the check that tells a
 * readable text file from anything else.
 */
#include "files/settings_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class SettingsLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vora-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Writes the bytes as given: binary mode leaves line ends alone, and taking the length from
    // the string lets a test include NUL bytes.
    std::string Write(const char* name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }

    // Holds no trailing slash; Write and the tests add one before the file name.
    std::string dir_;
};

// The member order is the order of the braced numbers in the tests below.
struct Triple {
    int32_t alphaNeg, beta, gamma;
};

// Boost must match exactly, while the other three may be off by one unit. The trace text names the
// section in a failure, since several calls share these lines.
void ExpectSection(const EqSectionCoefficients& c, int32_t boost, Triple t, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(c.boost, boost);
    // Worked out independently; a last-unit difference from rounding is acceptable.
    EXPECT_LE(std::abs(c.alphaNeg - t.alphaNeg), 1);
    EXPECT_LE(std::abs(c.beta - t.beta), 1);
    EXPECT_LE(std::abs(c.gamma - t.gamma), 1);
}

// Everything a first start sets that is not the equaliser.
void ExpectDefaultControlsAndSwitches(const DspParameters& p) {
    // These sliders stand at 0 and have an offset of -10, so the start level is -10 dB: 0.316228 x
    // 2^31 = 679093956.
    EXPECT_EQ(p.inputLevelLeft, 679093956);
    EXPECT_EQ(p.inputLevelRight, 679093956);
    EXPECT_EQ(p.eqBypass, 0);
    EXPECT_EQ(p.agcInputLevel, 2147483647);
    EXPECT_EQ(p.agcAttackShift, 16);
    EXPECT_EQ(p.agcDecayShift, 20);
    EXPECT_EQ(p.gateAttackShift, 6);
    EXPECT_EQ(p.gateDecayShift, 13);
    EXPECT_EQ(p.gateThreshold, 21474836);
    EXPECT_EQ(p.agcRestingLevel, 214748364);
    EXPECT_EQ(p.gatedDriftShift, 20);
    EXPECT_EQ(p.agcBypass, 0);
    EXPECT_EQ(p.compressorDrive, 1207618799);
    for (int b = 0; b < BANDS; ++b) {
        EXPECT_EQ(p.bandDrive[b], 1076291388);
        EXPECT_EQ(p.bandGain[b], 679093956);
        EXPECT_EQ(p.bandTiming[b].primaryDecayShift, 13);
        EXPECT_EQ(p.bandTiming[b].primaryAttackShift, 4);
        EXPECT_EQ(p.bandTiming[b].secondaryAttackShift, 13);
        EXPECT_EQ(p.bandTiming[b].secondaryDecayShift, 16);
    }
    EXPECT_EQ(p.compressorBypass, 0);
    EXPECT_EQ(p.limiterDrive, 679093956);
    EXPECT_EQ(p.limiterPrimaryAttackShift, 6);
    EXPECT_EQ(p.limiterPrimaryDecayShift, 13);
    EXPECT_EQ(p.limiterSecondaryAttackShift, 13);
    EXPECT_EQ(p.limiterSecondaryDecayShift, 16);
    EXPECT_EQ(p.limiterBypass, 0);  // the switch puts the limiter in use
    EXPECT_EQ(p.outputLevel, 2147483647);
}

TEST(SettingsDefault, FirstStartBlockFieldByField) {
    DspParameters p;
    SettingsDefaultParameters(44100, &p);
    ExpectDefaultControlsAndSwitches(p);
    // Section 1 selected at start: 80 Hz (range 0), Q 5.0. The others keep what their
    // sliders' creation left: the last Freq slider's 15 taken with range 0, so 15 Hz.
    ExpectSection(p.eqSections[0], 0, {-1222465, 1071296892, 2144899380}, "section 1");
    // 15 Hz is below the 50 Hz floor of range 0. The first start does not apply that floor, but
    // loading a file does, which is why a saved default comes back different.
    ExpectSection(p.eqSections[1], 0, {-229424, 1073282974, 2147019895}, "section 2");
    ExpectSection(p.eqSections[2], 0, {-229424, 1073282974, 2147019895}, "section 3");
}

// Only the equaliser depends on the rate. A higher rate makes the same 80 Hz a smaller angle, so
// alphaNeg shrinks by about 44100/48000, from -1222465 to -1123243.
TEST(SettingsDefault, EqualiserFollowsTheSampleRate) {
    DspParameters p;
    SettingsDefaultParameters(48000, &p);
    ExpectDefaultControlsAndSwitches(p);
    ExpectSection(p.eqSections[0], 0, {-1123243, 1071495335, 2145119534}, "section 1");
    ExpectSection(p.eqSections[2], 0, {-210787, 1073320248, 2147057933}, "section 3");
}

// The state keeps what the sliders show beside the computed block, because positions and not
// coefficients are what a settings file stores.
TEST(SettingsDefault, DefaultStateKeepsSliderPositions) {
    SettingsState s;
    SettingsStateDefault(&s, 44100);
    for (int i = 0; i < PARAMETER_ROWS; ++i) EXPECT_EQ(s.positions[i], PARAMETER_TABLE[i].defaultPosition);
    EXPECT_EQ(s.eq[1].values.range, 0);
    EXPECT_EQ(s.eq[1].values.freqValue, 15);  // saved as "Freq" 15 with "Range" 0
    EXPECT_EQ(s.eq[0].values.freqValue, 80);
    EXPECT_EQ(s.eq[0].values.qTenths, 50);
}

// One file with a different kind of input on each line: plain values, values past either end, text
// without digits, leading junk, an empty value and a key in another case. A control's text is
// turned into a number, held to the slider's ends, and only then converted with the row's offset
// and scale.
TEST_F(SettingsLoad, FileGivesItsBlockFieldByField) {
    const std::string path = Write("full.set",
        "[CONTROLS]\n"
        "Input Level Control Left=-3\n"
        "Input Level Control Right=25\n"
        "AGC Level Control=-12\n"
        "AGC Attack Control=abc\n"
        "AGC Decay Control= 22\n"
        "AGC Gate Thresh Control=x-50\n"
        "AGC Resting Gain=-30\n"
        "Compressor Drive Control=\n"
        "comp primary attack mid2=9\n"
        "Comp Secondary Decay Bass=99\n"
        "Comp Gain3=-10\n"
        "Limiter Drive Control=10\n"
        "Limiter Secondary Attack Contro=7\n"  // keys are cut to 31 characters
        "Output Level Control=-7\n"
        "[SWITCHES]\n"
        "EQ Bypass=TRUE\n"
        "AGC Bypass=FALSE\n"
        "Comp Bypass=false\n"
        "Limit Bypass=\n"
        "[Parametric EQ Section 1]\n"
        "Range=5\nAmp=3\nQ=70\nFreq=25\n"
        "[Parametric EQ Section 2]\n"
        "Range=1\nAmp=-25\nQ=5\nFreq=5\n"
        "[Parametric EQ Section 3]\n"
        "Range=9\nAmp=10\nQ=100\nFreq=99\n");
    DspParameters p;
    SettingsLoadParameters(path.c_str(), 44100, &p);

    // The offset is added to the slider value: -3 with -10 gives -13 dB, or 0.223872 x 2^31.
    EXPECT_EQ(p.inputLevelLeft, 480761703);    // -13 dB
    EXPECT_EQ(p.inputLevelRight, 2147483647);  // 25 held at the top, 10: 0 dB
    EXPECT_EQ(p.agcInputLevel, 539423503);     // -12 dB
    EXPECT_EQ(p.agcAttackShift, 5);            // no digits: 0, held at the bottom
    EXPECT_EQ(p.agcDecayShift, 22);
    // Characters before the number are skipped, minus sign excepted, so "x-50" reads as -50.
    EXPECT_EQ(p.gateThreshold, 6790939);       // -50 dB
    EXPECT_EQ(p.agcRestingLevel, 2147483647);  // bottom of the reversed slider: 0 dB
    EXPECT_EQ(p.compressorDrive, 1207618799);  // empty value: the default
    // The key is in lower case in the file and still matches; the next line shows that the
    // neighbouring band kept its default.
    EXPECT_EQ(p.bandTiming[2].primaryAttackShift, 9);
    EXPECT_EQ(p.bandTiming[1].primaryAttackShift, 4);
    // 99 is held at the slider's top, 20.
    EXPECT_EQ(p.bandTiming[3].secondaryDecayShift, 20);
    // "Comp Gain3" counts bands from 1, so it lands at index 2, and -10 with the offset of -10
    // makes -20 dB.
    EXPECT_EQ(p.bandGain[2], 214748364);       // -20 dB
    EXPECT_EQ(p.bandGain[0], 679093956);
    EXPECT_EQ(p.limiterDrive, 2147483647);
    EXPECT_EQ(p.limiterSecondaryAttackShift, 7);
    EXPECT_EQ(p.outputLevel, 959245709);       // -7 dB
    EXPECT_EQ(p.gateAttackShift, 6);           // missing keys: defaults
    EXPECT_EQ(p.limiterSecondaryDecayShift, 16);

    EXPECT_EQ(p.eqBypass, 1);
    EXPECT_EQ(p.agcBypass, 0);
    EXPECT_EQ(p.compressorBypass, 1);  // only "FALSE" exactly keeps a stage in use
    // An empty switch value is not "FALSE", so the stage is bypassed. An empty control value
    // behaves differently and takes its default.
    EXPECT_EQ(p.limiterBypass, 1);

    // 25 x 100 Hz in range 5 gives 2500 Hz.
    ExpectSection(p.eqSections[0], 221479407, {-26646082, 1020449658, 1962743934}, "2500 Hz Q 7.0 +3 dB");
    // Three limits meet here: amp -25 becomes -10, Q 5 is raised to the slider's lowest value, 10,
    // and Freq 5 is raised to 10, which range 1 multiplies by 10 to give 100 Hz.
    ExpectSection(p.eqSections[1], -367097422, {-7595136, 1058551550, 2132076956}, "100 Hz Q 1.0 -10 dB");
    // Range 9 becomes 7 first, and Freq 99 is then held to that range's top, 20 x 1000 Hz. Gamma
    // is negative because 20 kHz lies above a quarter of 44100.
    ExpectSection(p.eqSections[2], 1160863978, {-134703052, 804335719, -1798537796}, "20 kHz Q 10.0 +10 dB");
}

TEST_F(SettingsLoad, EqualiserLimits) {
    // Q 150 and a missing Q give Q 1.0; range 9 gives 7; Freq 5 in range 1 gives 100 Hz.
    const std::string path = Write("limits.set",
        "[Parametric EQ Section 1]\nRange=0\nAmp=0\nQ=150\nFreq=80\n"
        "[Parametric EQ Section 2]\nRange=1\nAmp=-10\nFreq=5\n"
        "[Parametric EQ Section 3]\nRange=7\nAmp=10\nQ=100\nFreq=20\n");
    SettingsState s;
    SettingsStateDefault(&s, 44100);
    SettingsStateLoad(&s, path.c_str(), 44100);
    EXPECT_EQ(s.eq[0].values.qTenths, 10);
    EXPECT_DOUBLE_EQ(s.eq[0].values.q, 1.0);
    ExpectSection(s.parameters.eqSections[0], 0, {-6084680, 1061572462, 2135175581}, "80 Hz Q 1.0");
    // The file gives this section no Q. The result is the load's own fallback of 10, not the Q of
    // 5.0 that the default state held before the load.
    EXPECT_EQ(s.eq[1].values.qTenths, 10);
    EXPECT_DOUBLE_EQ(s.eq[1].values.centreFrequency, 100.0);
    ExpectSection(s.parameters.eqSections[1], -367097422, {-7595136, 1058551550, 2132076956}, "100 Hz");
    EXPECT_DOUBLE_EQ(s.eq[2].values.centreFrequency, 20000.0);
}

TEST_F(SettingsLoad, FreqIsLimitedToTheLoadedRange) {
    // A section saved with "Range" 0 and "Freq" 15 loads at 50 Hz.
    const std::string path = Write("range.set", "[Parametric EQ Section 2]\nRange=0\nFreq=15\n");
    SettingsState s;
    SettingsStateDefault(&s, 44100);
    SettingsStateLoad(&s, path.c_str(), 44100);
    // The fallback of 80 Hz is for a missing Freq only; one that is present but too low goes to
    // the range's minimum.
    EXPECT_DOUBLE_EQ(s.eq[1].values.centreFrequency, 50.0);
}

TEST_F(SettingsLoad, MissingSectionsAndGarbledLinesGiveDefaults) {
    // "[CONTROLS" lacks its closing bracket and so opens no section, which leaves the output level
    // key after it without effect; had it counted, the level would be 959245709. The later
    // "[controls]" is well formed and its key is taken. Lines without a key, unknown keys and a
    // section numbered 9 are passed over without stopping the load.
    const std::string path = Write("garbled.set",
        "just some words\n"
        "[CONTROLS\n"
        "Output Level Control=-7\n"
        "=5\n"
        "[controls]\n"
        "AGC Decay Control=12\n"
        "Nonsense Key=3\n"
        "\n[Parametric EQ Section 9]\nRange=3\n");
    DspParameters p;
    SettingsLoadParameters(path.c_str(), 44100, &p);
    EXPECT_EQ(p.agcDecayShift, 12);         // section names compare without case
    EXPECT_EQ(p.outputLevel, 2147483647);   // the key above stood in no section
    EXPECT_EQ(p.agcBypass, 0);              // no "SWITCHES": every stage in use
    EXPECT_EQ(p.limiterBypass, 0);
    // A missing equaliser section loads as range 0, 0 dB, Q 1.0, 80 Hz.
    for (int i = 0; i < EQ_SECTIONS; ++i) {
        // These are not the first-start values, which have Q 5.0 and, in sections 2 and 3, 15 Hz.
        ExpectSection(p.eqSections[i], 0, {-6084680, 1061572462, 2135175581}, "default section");
    }
}

// An empty file is valid input. Controls and switches end up as on a first start, while the
// equaliser takes the fallbacks for missing sections.
TEST_F(SettingsLoad, EmptyFileLoadsEveryDefault) {
    const std::string path = Write("empty.set", "");
    DspParameters p;
    SettingsLoadParameters(path.c_str(), 48000, &p);
    ExpectDefaultControlsAndSwitches(p);
    ExpectSection(p.eqSections[1], 0, {-5592865, 1062556091, 2136180780}, "80 Hz Q 1.0 at 48000");
}

TEST_F(SettingsLoad, SavedDefaultsLoadBackToTheFirstStartBlock) {
    // What the program writes after a first start, loaded again, changes nothing audible
    // except the unselected sections, whose "Freq" 15 in range 0 is limited to 50 Hz.
    std::string text = "[CONTROLS]\n";
    // Keys come from the table itself, so a row added later is part of this round trip without a
    // change here.
    for (const ParameterRow& row : PARAMETER_TABLE) text += std::string(row.key) + "=" + std::to_string(row.defaultPosition) + "\n";
    text += "[SWITCHES]\nEQ Bypass=FALSE\nAGC Bypass=FALSE\nComp Bypass=FALSE\nLimit Bypass=FALSE\n";
    text += "[Parametric EQ Section 1]\nRange=0\nAmp=0\nQ=50\nFreq=80\n";
    text += "[Parametric EQ Section 2]\nRange=0\nAmp=0\nQ=50\nFreq=15\n";
    text += "[Parametric EQ Section 3]\nRange=0\nAmp=0\nQ=50\nFreq=15\n";
    const std::string path = Write("saved.set", text);
    DspParameters first, loaded;
    SettingsDefaultParameters(44100, &first);
    SettingsLoadParameters(path.c_str(), 44100, &loaded);
    // Two comparisons, one up to eqSections and one from agcInputLevel to the end, step around the
    // equaliser, whose sections 2 and 3 are expected to differ.
    EXPECT_EQ(std::memcmp(&first, &loaded, offsetof(DspParameters, eqSections)), 0);
    EXPECT_EQ(std::memcmp(&first.agcInputLevel, &loaded.agcInputLevel,
                          sizeof(DspParameters) - offsetof(DspParameters, agcInputLevel)), 0);
    // Section 1 can match bit for bit because 80 Hz and Q 5.0 lie within the limits, so both ways
    // compute from the same inputs.
    EXPECT_EQ(std::memcmp(&first.eqSections[0], &loaded.eqSections[0], sizeof(EqSectionCoefficients)), 0);
    for (int i = 1; i < EQ_SECTIONS; ++i) {
        // Moving from 15 to 50 Hz at the same Q widens the band in proportion: alphaNeg goes from
        // -229424 to -764367, about 50/15 times as much.
        ExpectSection(loaded.eqSections[i], 0, {-764367, 1072213089, 2145900461}, "50 Hz Q 5.0");
    }
}

TEST_F(SettingsLoad, CheckFileTellsTextFromTheRest) {
    // Carriage returns and bytes above 0x7F, here a two-byte UTF-8 character, still count as text.
    EXPECT_EQ(SettingsCheckFile(Write("ok.set", "[CONTROLS]\r\nAGC Decay Control=12\r\n\xC3\xA9\n").c_str()),
              SETTINGS_FILE_OK);
    EXPECT_EQ(SettingsCheckFile(Write("empty.set", "").c_str()), SETTINGS_FILE_OK);
    // The length of 12 is needed: without it the string would end at the first NUL, and the file
    // would hold only "RIFF", which is plain text.
    EXPECT_EQ(SettingsCheckFile(Write("bin.set", std::string("RIFF\0\0\0\0WAVE", 12)).c_str()),
              SETTINGS_FILE_NOT_TEXT);
    // One control byte is enough to refuse a file that otherwise looks right.
    EXPECT_EQ(SettingsCheckFile(Write("ctl.set", "[CONTROLS]\x01\n").c_str()), SETTINGS_FILE_NOT_TEXT);
    EXPECT_EQ(SettingsCheckFile((dir_ + "/none.set").c_str()), SETTINGS_FILE_MISSING);
    // A directory exists, so it is reported as unreadable and not as missing.
    EXPECT_EQ(SettingsCheckFile(dir_.c_str()), SETTINGS_FILE_UNREADABLE);
    // A FIFO nobody writes to is refused at once rather than waited on.
    const std::string fifo = dir_ + "/fifo.set";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // An ordinary blocking open of a FIFO for reading waits until a writer appears, so a check
    // that did that would hang the test here instead of failing it.
    EXPECT_EQ(SettingsCheckFile(fifo.c_str()), SETTINGS_FILE_UNREADABLE);
}

}  // namespace
