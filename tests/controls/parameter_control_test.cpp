// Parameter control registry: the mapping into the target cells, the CONTROLS section, the table.
#include "controls/parameter_control.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "dsp/value_mapping.h"
#include "platform/core/profile.h"

namespace {

// Builds parameter controls in one parent window and checks how slider positions reach the memory
// they are bound to. The tests cover the position-to-value mapping, the round trip through the
// CONTROLS section of a settings file, and the agreement of table-built controls with
// ParameterApply. Make and MakeAllRows create the controls, so both module initialisations in
// SetUp must come first. Saving, loading and Saved share the file at path_, which is removed
// before and after each test.
class Registry : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        ASSERT_EQ(SliderModuleInit(nullptr, nullptr, ""), 1);
        ASSERT_EQ(ControlModuleInit(nullptr, nullptr, ""), 1);
        // The process id keeps test processes running side by side in one directory out of each
        // other's file; the remove that follows clears one left by an earlier process with the
        // same id.
        std::snprintf(path_, sizeof path_, "controls_%d.set", static_cast<int>(getpid()));
        std::remove(path_);
    }
    void TearDown() override {
        std::remove(path_);
        ControlsTest::TearDown();
    }
    // The defaults describe a single 4-byte cell with scale 1 and offset 0. The target must
    // outlive every slider move and load, because both write through it.
    ParameterControl* Make(void* target, int32_t kind, const char* key, int32_t def, int32_t min, int32_t max,
                           int32_t scale = 1, int32_t offset = 0, int32_t width = 4, int32_t count = 1) {
        return ControlCreate(parent_, 0, 0, target, kind, key, key, def, min, max, scale, offset, width, count);
    }
    // Gives "(none)" for a key that is not in the file, so a missing entry cannot pass for a saved
    // number.
    std::string Saved(const char* key) {
        char text[64];
        ProfileGetString("CONTROLS", key, "(none)", text, sizeof text, path_);
        return text;
    }
    // Every row of the parameter table in its panel's place, all in the one parent.
    std::vector<ParameterControl*> MakeAllRows(DspParameters* parameters) {
        std::vector<ParameterControl*> controls;
        for (const ParameterRow& row : PARAMETER_TABLE) {
            ParameterControl* c = ControlCreateFromRow(parent_, 0, 0, row.key, parameters, row);
            EXPECT_NE(c, nullptr);
            // The null test lets a failed creation be reported as a failure here instead of
            // crashing the run.
            EXPECT_NE(c ? c->slider : nullptr, nullptr);
            controls.push_back(c);
        }
        return controls;
    }

    char path_[64];
};

TEST_F(Registry, DecibelPositionsBecomeQ15AndQ31GainsFrom0ToMinus60dB) {
    struct Row { int32_t v; int16_t q15; int32_t q31; };
    // Gains are the decibel factor times 32767 or 2147483647 with the fraction dropped: -1 dB is
    // 0.89125 * 32767 = 29203.6, stored as 29203. Full scale is thus the largest positive value
    // and never overflows.
    const Row rows[] = {{0, 32767, 2147483647}, {-1, 29203, 1913946815}, {-6, 16422, 1076291388},
                        {-10, 10361, 679093956}, {-20, 3276, 214748364}, {-40, 327, 21474836},
                        {-60, 32, 2147483}};
    for (const Row& r : rows) {
        int16_t narrow = -1;
        int32_t wide = -1;
        ASSERT_NE(Make(&narrow, KIND_DECIBEL, "n", r.v, -60, 0, 1, 0, 2, 1), nullptr);
        ASSERT_NE(Make(&wide, KIND_DECIBEL, "w", r.v, -60, 0, 1, 0, 4, 1), nullptr);
        EXPECT_EQ(narrow, r.q15) << r.v << " dB";
        EXPECT_EQ(wide, r.q31) << r.v << " dB";
    }
}

TEST_F(Registry, CreationAppliesTheDefaultAtOnce) {
    int32_t target = 0;
    // Position 0 with scale 1 and offset -10 means -10 dB, so the cell gets 679093956 without the
    // slider being touched.
    ParameterControl* c = Make(&target, KIND_DECIBEL, "Input Level Control Left", 0, -30, 10, 1, -10);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->slider, nullptr);
    EXPECT_EQ(target, 679093956);
    // Tenths of a decibel: -100 tenths is -10 dB.
    int32_t tenth = 0;
    Make(&tenth, KIND_DECIBEL_TENTH, "t", -100, -200, 0);
    EXPECT_EQ(tenth, 679093956);
}

TEST_F(Registry, IntegerKindStoresTheBarePosition) {
    int32_t plain = -1, scaled = -1;
    Make(&plain, KIND_INTEGER, "a", 13, 10, 20, 1, 0);
    // Scale, offset, width and count are all ignored for this kind. Starting from -1 shows that
    // the whole 32-bit cell is written: a 2-byte store would leave the upper half set.
    ParameterControl* c = Make(&scaled, KIND_INTEGER, "b", 13, 10, 20, -7, 55, 2, 4);
    EXPECT_EQ(plain, 13);
    EXPECT_EQ(scaled, 13);
    SliderSetValue(c->slider, 17);
    EXPECT_EQ(scaled, 17);
}

TEST_F(Registry, CountCellsOfTheWidthAreWrittenAndNothingElse) {
    int16_t cells[4] = {-1, -1, -1, -1};
    // Three 2-byte cells out of four are bound, so the last one guards against a write past the
    // count.
    Make(cells, KIND_DECIBEL, "c", -6, -20, 0, 1, 0, 2, 3);
    EXPECT_EQ(cells[0], 16422);
    EXPECT_EQ(cells[2], 16422);
    EXPECT_EQ(cells[3], -1);
    int32_t odd[2] = {-1, -1};
    Make(odd, KIND_DECIBEL, "d", -6, -20, 0, 1, 0, 3, 2);  // no such width
    Make(odd, 9, "e", -6, -20, 0);                          // no such kind
    EXPECT_EQ(odd[0], -1);
    EXPECT_EQ(odd[1], -1);
}

TEST_F(Registry, SliderMovesReachTheParameter) {
    int32_t target = 0;
    ParameterControl* c = Make(&target, KIND_DECIBEL, "o", 0, -20, 0);
    // The minimum lies at the bottom of the track, and -20 dB is a tenth of full scale.
    Click(c->slider->window, 50, 195);  // the bottom of the track: -20 dB
    EXPECT_EQ(SliderGetValue(c->slider), -20);
    EXPECT_EQ(target, 214748364);
}

TEST_F(Registry, LoadReadsSignedDigitsDefaultsAndClamps) {
    int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    ParameterControl* ca = Make(&a, KIND_INTEGER, "Minus", 0, -30, 10);
    ParameterControl* cb = Make(&b, KIND_INTEGER, "Letters", 15, 5, 20);
    ParameterControl* cc = Make(&c, KIND_INTEGER, "Absent", 12, 5, 20);
    ParameterControl* cd = Make(&d, KIND_INTEGER, "Mixed", 7, 0, 10);
    ParameterControl* ce = Make(&e, KIND_INTEGER, "Far", 7, 0, 10);
    ProfileWriteString("CONTROLS", "Minus", "-12", path_);
    ProfileWriteString("CONTROLS", "Letters", "abc", path_);
    ProfileWriteString("CONTROLS", "Mixed", "a1b2", path_);
    ProfileWriteString("CONTROLS", "Far", "-500", path_);
    // Moved off its default first, so that the 12 expected below can only come from the load.
    SliderSetValue(cc->slider, 20);
    EXPECT_EQ(ControlsLoad(path_), 1);
    EXPECT_EQ(SliderGetValue(ca->slider), -12);
    EXPECT_EQ(a, -12);
    EXPECT_EQ(SliderGetValue(cb->slider), 5);  // no digits: 0, clamped to the bottom
    EXPECT_EQ(b, 5);
    EXPECT_EQ(SliderGetValue(cc->slider), 12);  // absent key: the default
    EXPECT_EQ(c, 12);
    // The digits of "a1b2" are not joined: 12 would have been clamped to 10.
    EXPECT_EQ(SliderGetValue(cd->slider), 2);
    // Clamped to the minimum, not replaced by the default of 7.
    EXPECT_EQ(SliderGetValue(ce->slider), 0);
    EXPECT_EQ(e, 0);
    // A missing file gives every default.
    EXPECT_EQ(ControlsLoad("no/such/dir/x.set"), 1);
    // The -12 from the previous load does not survive, and the call still returns 1.
    EXPECT_EQ(SliderGetValue(ca->slider), 0);
    EXPECT_EQ(SliderGetValue(cb->slider), 15);
}

TEST_F(Registry, TableRowsGiveTheSameValuesAsTheSharedMapping) {
    // Static storage keeps the cells valid after the test body returns, while the controls bound
    // to them may still exist.
    static DspParameters viaSliders, viaRows;
    viaSliders = DSP_INITIAL_PARAMETERS;
    viaRows = DSP_INITIAL_PARAMETERS;
    MakeAllRows(&viaSliders);
    for (const ParameterRow& row : PARAMETER_TABLE) ParameterApply(&viaRows, row, row.defaultPosition);
    // Both structures began with the same contents, so the comparison also catches a write to a
    // field that no row should touch.
    EXPECT_EQ(std::memcmp(&viaSliders, &viaRows, sizeof viaRows), 0);
    // -40 dB: 0.01 * 2147483647, fraction dropped.
    EXPECT_EQ(viaSliders.gateThreshold, 21474836);
    EXPECT_EQ(viaSliders.agcAttackShift, 16);
    EXPECT_EQ(viaSliders.compressorDrive, ValueMapQ31(KIND_DECIBEL, 15, 1, -20));  // -5 dB
}

TEST_F(Registry, SaveThenLoadLeavesEverySliderAndParameterAsItWas) {
    static DspParameters parameters, before;
    parameters = DSP_INITIAL_PARAMETERS;
    const std::vector<ParameterControl*> controls = MakeAllRows(&parameters);
    ASSERT_EQ(controls.size(), static_cast<size_t>(PARAMETER_ROWS));
    // Every control away from its default; the minimum where it is negative.
    std::vector<int32_t> positions;
    for (ParameterControl* c : controls) {
        // Negative minimums put a minus sign through the file. A range of 5 to 20 gives 6, the
        // value checked below for the AGC attack.
        SliderSetValue(c->slider, c->minimum < 0 ? c->minimum : c->minimum + 1);
        // Read back from the slider, so the later comparison uses the position it really took.
        positions.push_back(SliderGetValue(c->slider));
    }
    before = parameters;
    EXPECT_EQ(ControlsSave(path_), 1);
    EXPECT_EQ(Saved("Input Level Control Left"), "-30");
    EXPECT_EQ(Saved("AGC Attack Control"), "6");
    // Disturb everything, then load.
    for (ParameterControl* c : controls) SliderSetValue(c->slider, c->maximum);
    EXPECT_EQ(ControlsLoad(path_), 1);
    for (size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(SliderGetValue(controls[i]->slider), positions[i]) << controls[i]->key;
    // Loading must rewrite the parameters too, not just move the sliders.
    EXPECT_EQ(std::memcmp(&parameters, &before, sizeof before), 0);
    // Keys come out in creation order.
    FILE* f = std::fopen(path_, "r");
    ASSERT_NE(f, nullptr);
    char line[128];
    std::vector<std::string> keys;
    while (std::fgets(line, sizeof line, f)) {
        std::string text = line;
        const size_t equals = text.find('=');
        // Lines without an equals sign, such as the section header, are skipped.
        if (equals != std::string::npos) keys.push_back(text.substr(0, equals));
    }
    std::fclose(f);
    // The exact count also rules out a key written twice.
    ASSERT_EQ(keys.size(), static_cast<size_t>(PARAMETER_ROWS));
    for (int i = 0; i < PARAMETER_ROWS; ++i) EXPECT_EQ(keys[i], PARAMETER_TABLE[i].key);
}

TEST_F(Registry, SeventyFirstControlIsRefusedAndChangesNothing) {
    int32_t cells[MAX_PARAMETER_CONTROLS + 1] = {};
    // All the controls share one key, so duplicates are accepted and only the table's size limits
    // creation.
    for (int i = 0; i < MAX_PARAMETER_CONTROLS; ++i) ASSERT_NE(Make(&cells[i], KIND_INTEGER, "k", 3, 0, 10), nullptr);
    // A value other than the default 3 reveals any write by the refused creation.
    cells[MAX_PARAMETER_CONTROLS] = -5;
    EXPECT_EQ(Make(&cells[MAX_PARAMETER_CONTROLS], KIND_INTEGER, "k", 3, 0, 10), nullptr);
    EXPECT_EQ(cells[MAX_PARAMETER_CONTROLS], -5);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(Registry, EntryWithoutASliderStaysFreeForTheNextCreation) {
    int32_t target = 0;
    std::vector<SliderControl*> others;
    // Uses up every slider, so that the next control gets an entry but no slider.
    for (int i = 0; i < MAX_SLIDERS; ++i) others.push_back(SliderCreate(parent_, 0, 0, "s", 0, 0, 1, 0, nullptr, nullptr, ""));
    ParameterControl* failed = Make(&target, KIND_INTEGER, "k", 3, 0, 10);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->slider, nullptr);
    // Without a slider the default is not applied: the target keeps its 0 instead of 3.
    EXPECT_EQ(target, 0);
    // Destroying the window gives one slider back.
    WindowDestroy(others.back()->window);
    ParameterControl* again = Make(&target, KIND_INTEGER, "k", 3, 0, 10);
    // The same address shows that the entry was reused and not leaked.
    EXPECT_EQ(again, failed);
    EXPECT_NE(again->slider, nullptr);
    EXPECT_EQ(target, 3);
    EXPECT_EQ(ControlsSave(path_), 1);  // the walk stops at no free entry before it
    EXPECT_EQ(Saved("k"), "3");
}

}  // namespace
