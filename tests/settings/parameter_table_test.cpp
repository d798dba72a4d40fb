/*
 * Checks the tables that map named controls to fields of DspParameters by byte offset. A slider
 * position is converted by its row's kind, offset and scale, then stored as a 32-bit integer at
 * the row's target. The tests check the rows themselves, apply every default to a copy of the
 * initial block, and confirm that the slider rows, switch rows and equaliser sections together
 * account for every byte.
 */
#include "dsp/parameter_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "dsp/value_mapping.h"

namespace {

// Fields without a slider row, such as the bypass flags and equaliser sections, keep their values
// from DSP_INITIAL_PARAMETERS.
DspParameters DefaultsApplied() {
    DspParameters p = DSP_INITIAL_PARAMETERS;
    for (const ParameterRow& row : PARAMETER_TABLE) ParameterApply(&p, row, row.defaultPosition);
    return p;
}

TEST(ParameterTable, RowsAreConsistent) {
    std::set<std::string> keys;
    std::set<size_t> targets;
    for (const ParameterRow& row : PARAMETER_TABLE) {
        SCOPED_TRACE(row.key);
        EXPECT_LE(std::strlen(row.key), 31u);
        EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key";
        // Targets are byte offsets, so a repeated one means that two sliders would overwrite each
        // other.
        EXPECT_TRUE(targets.insert(row.target).second) << "two rows write one field";
        EXPECT_LE(row.minimum, row.defaultPosition);
        EXPECT_GE(row.maximum, row.defaultPosition);
        EXPECT_LT(row.maximum - row.minimum, 150);
        EXPECT_EQ(row.width, 4);
        EXPECT_EQ(row.count, 1);
        EXPECT_EQ(row.target % sizeof(int32_t), 0u);
        // With the alignment check above, this also guarantees that all four bytes of the field
        // lie inside the block.
        EXPECT_LT(row.target, sizeof(DspParameters));
        // The level is offset + position * scale, a straight line, so checking both ends covers
        // every position between. Scale may be negative, which puts the loudest point at the
        // minimum.
        if (row.kind == KIND_DECIBEL) {
            // Both ends of the track stay at or below 0 dB, so the gain fits Q31.
            EXPECT_LE(row.offset + row.minimum * row.scale, 0);
            EXPECT_LE(row.offset + row.maximum * row.scale, 0);
        } else {
            EXPECT_EQ(row.kind, KIND_INTEGER);
        }
    }
}

TEST(ParameterTable, DefaultsGiveTheStartGainsThresholdsAndShifts) {
    const DspParameters p = DefaultsApplied();
    EXPECT_EQ(p.compressorDrive, 1207618799);  // -5 dB
    // Gains are 10^(dB / 20) of full scale with the fraction dropped: a tenth of 2^31 is
    // 214748364.8, stored as 214748364.
    EXPECT_EQ(p.agcRestingLevel, 214748364);   // -20 dB
    EXPECT_EQ(p.gateThreshold, 21474836);      // -40 dB
    EXPECT_EQ(p.agcAttackShift, 16);
    EXPECT_EQ(p.inputLevelLeft, 679093956);  // default 0 with offset -10
    EXPECT_EQ(p.inputLevelRight, 679093956);
    // 0 dB would be 2^31, one more than int32_t can hold, so full scale is stored as 2147483647.
    EXPECT_EQ(p.agcInputLevel, 2147483647);
    EXPECT_EQ(p.outputLevel, 2147483647);
    EXPECT_EQ(p.limiterDrive, 679093956);
    EXPECT_EQ(p.gatedDriftShift, 20);
    EXPECT_EQ(p.limiterPrimaryAttackShift, 6);
    EXPECT_EQ(p.limiterSecondaryDecayShift, 16);
    for (int band = 0; band < BANDS; ++band) {
        EXPECT_EQ(p.bandDrive[band], 1076291388);  // -6 dB
        EXPECT_EQ(p.bandGain[band], 679093956);    // -10 dB
        EXPECT_EQ(p.bandTiming[band].primaryAttackShift, 4);
        EXPECT_EQ(p.bandTiming[band].primaryDecayShift, 13);
        EXPECT_EQ(p.bandTiming[band].secondaryAttackShift, 13);
        EXPECT_EQ(p.bandTiming[band].secondaryDecayShift, 16);
    }
}

// Raising this slider lowers the gain, from 0 dB down to -30 dB, where 0.0316228 * 2^31 is cut to
// 67909395.
TEST(ParameterTable, RestingGainRunsTheOtherWay) {
    const ParameterRow& row = PARAMETER_TABLE[ParameterFind("AGC Resting Gain")];
    EXPECT_EQ(ParameterValue(row, row.minimum), 2147483647);  // bottom: 0 dB
    EXPECT_EQ(ParameterValue(row, row.maximum), 67909395);    // top: -30 dB
}

TEST(ParameterTable, EachTimeConstantSliderChangesOnlyItsOwnBand) {
    const char* kinds[] = {"Comp Primary Attack ", "Comp Primary Decay ", "Comp Secondary Attack ",
                           "Comp Secondary Decay "};
    // The order must match the indices of bandTiming, with HF at 0 and Bass at 3, just as kinds
    // must match the order of fields below.
    const char* bands[] = {"HF", "Mid1", "Mid2", "Bass"};
    for (int k = 0; k < 4; ++k) {
        for (int band = 0; band < BANDS; ++band) {
            const std::string key = std::string(kinds[k]) + bands[band];
            const int index = ParameterFind(key.c_str());
            // A missing key gives -1, so the test has to stop here before the index is used.
            ASSERT_GE(index, 0) << key;
            DspParameters p = DefaultsApplied();
            const DspParameters before = p;
            // 7 differs from all the default shifts (4, 13, 13 and 16), so a write to the wrong
            // field cannot go unnoticed.
            ParameterApply(&p, PARAMETER_TABLE[index], 7);
            const BandTiming& t = p.bandTiming[band];
            const int32_t fields[4] = {t.primaryAttackShift, t.primaryDecayShift,
                                       t.secondaryAttackShift, t.secondaryDecayShift};
            EXPECT_EQ(fields[k], 7) << key;
            *ParameterTarget(&p, PARAMETER_TABLE[index]) = *ParameterTarget(&before, PARAMETER_TABLE[index]);
            // The intended field has just been put back, so any remaining difference is a stray
            // write. Comparing raw bytes works because the block has no padding, as the coverage
            // test below shows.
            EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0) << key << " wrote another field";
        }
    }
}

// Marks the bytes each table entry owns, then looks for gaps. A field added to DspParameters
// without a row or switch fails here, and so would padding.
TEST(ParameterTable, ControlsSwitchesAndEqualiserCoverTheWholeBlock) {
    unsigned char written[sizeof(DspParameters)] = {};
    for (const ParameterRow& row : PARAMETER_TABLE) std::memset(written + row.target, 1, 4);
    for (const SwitchRow& row : SWITCH_TABLE) std::memset(written + row.flag, 1, 4);
    std::memset(written + offsetof(DspParameters, eqSections), 1, sizeof(DspParameters::eqSections));
    for (size_t i = 0; i < sizeof written; ++i) EXPECT_EQ(written[i], 1) << "byte " << i << " unwritten";
}

TEST(ParameterTable, FindComparesKeysWithoutCase) {
    EXPECT_EQ(ParameterFind("Input Level Control Left"), 0);
    // The lower-case spelling must still find the last row, so this also fixes which row ends the
    // table.
    EXPECT_EQ(ParameterFind("output level control"), PARAMETER_ROWS - 1);
    EXPECT_EQ(ParameterFind("No Such Control"), -1);
}

// Each flag gets a different number, so two swapped bindings would show up, which writing 1 to all
// four would hide.
TEST(ParameterTable, SwitchesBindTheFourBypassFlags) {
    DspParameters p{};
    *SwitchFlag(&p, SWITCH_TABLE[0]) = 1;
    *SwitchFlag(&p, SWITCH_TABLE[1]) = 2;
    *SwitchFlag(&p, SWITCH_TABLE[2]) = 3;
    *SwitchFlag(&p, SWITCH_TABLE[3]) = 4;
    EXPECT_EQ(p.eqBypass, 1);
    EXPECT_EQ(p.agcBypass, 2);
    EXPECT_EQ(p.compressorBypass, 3);
    EXPECT_EQ(p.limiterBypass, 4);
    EXPECT_STREQ(SWITCH_TABLE[3].key, "Limit Bypass");
}

}  // namespace
