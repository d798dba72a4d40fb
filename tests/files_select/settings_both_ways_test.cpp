// One settings file, loaded by the program's own loaders (the parameter controls, the
// bypass switches and the equaliser) and by the offline tool's path (files/settings_load):
// the same parameter block, bit for bit. And a file the program writes reads back the same
// offline.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "../platform/test_dir.h"
#include "files/settings_load.h"
#include "program_controls.h"

namespace {

// The program's side lives in program_.parameters and is changed through the window controls; the
// offline side is built anew in ExpectSameBlock for one path at a time. A test therefore brings
// the program to a state first, by loading or saving a file, and compares second.
class SettingsBothWays : public ScratchDirectory {
protected:
    // The scratch directory comes first because Path names the INI inside it, and the UI must be
    // up before a class is registered and the parent window for the controls is made. A failed
    // ASSERT here makes the test body be skipped.
    void SetUp() override {
        ScratchDirectory::SetUp();
        ASSERT_EQ(UiInit("headless"), 1);
        WindowClassInfo info{};
        info.procedure = WindowDefaultProc;
        info.name = "BothWaysMain";
        WindowClassRegister(&info);
        WindowHandle main = WindowCreate(0, "BothWaysMain", "VORA", STYLE_POPUP, 0, 0, 800, 600, nullptr, 0,
                                         nullptr, nullptr);
        program_.Create(main, Path("VORA.INI").c_str());
    }
    void TearDown() override {
        UiShutdown();
        ScratchDirectory::TearDown();
    }
    std::string WriteSettings(const std::string& text) {
        Write("s.set", text);
        return Path("s.set");
    }
    void ProgramLoad(const std::string& path) {
        ControlsLoad(path.c_str());
        SwitchesLoad(path.c_str());
        EqLoad(path.c_str());
    }
    void ProgramSave(const std::string& path) {
        ControlsSave(path.c_str());
        SwitchesSave(path.c_str());
        EqSave(path.c_str());
    }
    // The comparisons by section and by table row come first because they can name what differs;
    // they use EXPECT, so one run reports several mismatches. The final byte comparison covers
    // members that no row or section field reaches, and it is stricter: 0.0 and -0.0 are equal to
    // EXPECT_EQ but differ in their bytes.
    void ExpectSameBlock(const std::string& path) {
        DspParameters offline;
        SettingsLoadParameters(path.c_str(), 44100, &offline);
        for (int i = 0; i < EQ_SECTIONS; ++i) {
            SCOPED_TRACE(EQ_SECTION_NAMES[i]);
            const EqSectionCoefficients &a = program_.parameters.eqSections[i], &b = offline.eqSections[i];
            EXPECT_EQ(a.boost, b.boost);
            EXPECT_EQ(a.alphaNeg, b.alphaNeg);
            EXPECT_EQ(a.beta, b.beta);
            EXPECT_EQ(a.gamma, b.gamma);
        }
        for (int i = 0; i < PARAMETER_ROWS; ++i)
            EXPECT_EQ(*ParameterTarget(&program_.parameters, PARAMETER_TABLE[i]),
                      *ParameterTarget(&offline, PARAMETER_TABLE[i]))
                << PARAMETER_TABLE[i].key;
        EXPECT_EQ(std::memcmp(&offline, &program_.parameters, sizeof offline), 0);
    }

    ProgramControls program_;
};

}  // namespace

// The cases share one running program, so each starts from the values the previous one left. The
// third text has no CONTROLS section, for instance: had the loaders left absent keys alone,
// positions from "odd values" would survive and could differ from the offline block, which starts
// fresh.
TEST_F(SettingsBothWays, HandMadeFilesLoadTheSameBothWays) {
    struct Case {
        const char* what;
        std::string text;
    };
    // No expected numbers are listed, since the two paths are judged against each other. The zero
    // byte is added as its own string because the const char* constructor would stop at it and
    // drop the rest of the text.
    const Case cases[] = {
        {"empty", ""},
        {"odd values",
         "[CONTROLS]\n"
         "Input Level Control Left=-3\nInput Level Control Right=25\nAGC Level Control=-12\n"
         "AGC Attack Control=abc\nAGC Decay Control= 22\nAGC Gate Thresh Control=x-50\n"
         "AGC Resting Gain=-30\nCompressor Drive Control=\ncomp primary attack mid2=9\n"
         "Comp Secondary Decay Bass=99\nComp Gain3=-10\nLimiter Drive Control=10\n"
         "Limiter Secondary Attack Contro=7\nOutput Level Control=\"-7\"\n"
         "[SWITCHES]\nEQ Bypass=TRUE\nAGC Bypass=FALSE\nComp Bypass=false\nLimit Bypass=\n"
         "[Parametric EQ Section 1]\nRange=5\nAmp=3\nQ=70\nFreq=25\n"
         "[Parametric EQ Section 2]\nRange=1\nAmp=-25\nQ=5\nFreq=5\n"
         "[Parametric EQ Section 3]\nRange=9\nAmp=10\nQ=150\nFreq=99\n"},
        {"equaliser keys missing or empty",
         "[Parametric EQ Section 1]\nRange=4\nAmp=6\n[parametric eq section 2]\nQ=\nFreq=\nAmp=x\n"
         "[Parametric EQ Section 3]\nRange=-3\nFreq=300\n"},
        {"names in other cases, repeated sections and keys",
         "[controls]\r\nagc level control=-5\r\nAGC LEVEL CONTROL=-9\r\n"
         "[Switches]\r\neq bypass=TRUE\r\n[CONTROLS]\r\nOutput Level Control=-20\r\n"
         "[SWITCHES]\r\nAGC Bypass=TRUE\r\n"},
        {"garbled", std::string("\x01[CONTROLS\n=\n") + std::string(1, '\0') +
                        "[CONTROLS]\nAGC Decay Control\n\xff\xfe=3\nComp Gain1=-6 dB\n[SWITCHES\nLimit Bypass=TRUE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteSettings(c.text);
        ProgramLoad(path);
        ExpectSameBlock(path);
    }
}

TEST_F(SettingsBothWays, WhatTheProgramSavesReadsBackTheSameOffline) {
    // A fixed seed repeats the same engine sequence on each run, so a failing round can be run
    // again.
    std::mt19937 random(17);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < PARAMETER_ROWS; ++i) {
            const ParameterRow& row = PARAMETER_TABLE[i];
            program_.Move(i, std::uniform_int_distribution<int32_t>(row.minimum, row.maximum)(random));
        }
        for (int i = 0; i < SWITCH_ROWS; ++i) program_.SetFlag(i, static_cast<int32_t>(random() & 1));
        // The equaliser through a file of random sections, as its sliders and buttons leave them.
        std::string eq;
        for (const char* name : EQ_SECTION_NAMES) {
            const auto pick = [&](int lo, int hi) { return std::to_string(std::uniform_int_distribution<int>(lo, hi)(random)); };
            eq += std::string("[") + name + "]\nRange=" + pick(0, 7) + "\nAmp=" + pick(-10, 10) + "\nQ=" + pick(10, 100) +
                  "\nFreq=" + pick(10, 100) + "\n";
        }
        EqLoad(WriteSettings(eq).c_str());
        // Taken before the save, so the last comparison catches a change made by saving as well as
        // by loading.
        const DspParameters before = program_.parameters;
        // Each round gets a file of its own, saved0.set to saved4.set, so no key left by an
        // earlier round can hide one that was not written.
        const std::string path = dir_ + "/saved" + std::to_string(round) + ".set";
        ProgramSave(path);
        ExpectSameBlock(path);
        // Loading it again changes nothing in the program either.
        ProgramLoad(path);
        EXPECT_EQ(std::memcmp(&before, &program_.parameters, sizeof before), 0);
    }
}
