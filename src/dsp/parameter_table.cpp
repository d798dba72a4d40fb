/*
 * Binds settings keys to int32 fields of DspParameters by byte offset, so a slider or a settings
 * reader can work on a row without naming the field. A text key goes through ParameterFind to a
 * row index, the number through ParameterClamp, and ParameterApply writes the mapped value at the
 * row's offset; a switch row leads to a flag that the caller sets. The tables are constant and the
 * functions keep no state, so what is shared is the DspParameters block passed in.
 */
#include "dsp/parameter_table.h"

#include <strings.h>

#include <cstring>

#include "dsp/value_mapping.h"

namespace {

constexpr size_t CELL = sizeof(int32_t);

// Steps by 4 bytes per band: band 2 lies 8 bytes past the start of bandDrive. The rows count bands
// from 0, so "Comp Drive3" uses band 2. Nothing checks the index; one outside the array would
// reach a neighbouring field.
constexpr size_t BandDriveField(int band) { return offsetof(DspParameters, bandDrive) + band * CELL; }
constexpr size_t BandGainField(int band) { return offsetof(DspParameters, bandGain) + band * CELL; }
// Timing is an array of structs, so a cell needs two steps: whole BandTiming records for the bands
// before it, then the member's offset inside the record. Bands run HF, Mid1, Mid2, Bass as 0 to 3.
constexpr size_t TimingField(int band, size_t member) {
    return offsetof(DspParameters, bandTiming) + band * sizeof(BandTiming) + member;
}
// These offsets count from the start of a BandTiming, not of DspParameters, so they belong in
// TimingField and must not stand in a row by themselves.
constexpr size_t PRIMARY_ATTACK = offsetof(BandTiming, primaryAttackShift);
constexpr size_t PRIMARY_DECAY = offsetof(BandTiming, primaryDecayShift);
constexpr size_t SECONDARY_ATTACK = offsetof(BandTiming, secondaryAttackShift);
constexpr size_t SECONDARY_DECAY = offsetof(BandTiming, secondaryDecayShift);

#define FIELD(name) offsetof(DspParameters, name)

}  // namespace

// clang-format off
const ParameterRow PARAMETER_TABLE[PARAMETER_ROWS] = {
    // key, kind, default, min, max, scale, offset, target, width, count
    {"Input Level Control Left", KIND_DECIBEL, 0, -30, 10, 1, -10, FIELD(inputLevelLeft), 4, 1},
    {"Input Level Control Right", KIND_DECIBEL, 0, -30, 10, 1, -10, FIELD(inputLevelRight), 4, 1},

    {"AGC Level Control", KIND_DECIBEL, 0, -40, 0, 1, 0, FIELD(agcInputLevel), 4, 1},
    {"AGC Attack Control", KIND_INTEGER, 16, 5, 20, 1, 0, FIELD(agcAttackShift), 4, 1},
    {"AGC Decay Control", KIND_INTEGER, 20, 10, 25, 1, 0, FIELD(agcDecayShift), 4, 1},
    {"AGC Gate Thresh Control", KIND_DECIBEL, -40, -60, -20, 1, 0, FIELD(gateThreshold), 4, 1},
    {"AGC Gate Attack Control", KIND_INTEGER, 6, 0, 10, 1, 0, FIELD(gateAttackShift), 4, 1},
    {"AGC Gate Decay Control", KIND_INTEGER, 13, 10, 20, 1, 0, FIELD(gateDecayShift), 4, 1},
    // Runs the other way: the minimum (-30) stores 0 dB, the maximum (0) stores -30 dB.
    {"AGC Resting Gain", KIND_DECIBEL, -10, -30, 0, -1, -30, FIELD(agcRestingLevel), 4, 1},
    {"AGC Gated Decay Control", KIND_INTEGER, 20, 10, 30, 1, 0, FIELD(gatedDriftShift), 4, 1},

    {"Compressor Drive Control", KIND_DECIBEL, 15, 0, 20, 1, -20, FIELD(compressorDrive), 4, 1},

    {"Comp Primary Attack HF", KIND_INTEGER, 4, 0, 10, 1, 0, TimingField(0, PRIMARY_ATTACK), 4, 1},
    {"Comp Primary Attack Mid1", KIND_INTEGER, 4, 0, 10, 1, 0, TimingField(1, PRIMARY_ATTACK), 4, 1},
    {"Comp Primary Attack Mid2", KIND_INTEGER, 4, 0, 10, 1, 0, TimingField(2, PRIMARY_ATTACK), 4, 1},
    {"Comp Primary Attack Bass", KIND_INTEGER, 4, 0, 10, 1, 0, TimingField(3, PRIMARY_ATTACK), 4, 1},
    {"Comp Primary Decay HF", KIND_INTEGER, 13, 10, 20, 1, 0, TimingField(0, PRIMARY_DECAY), 4, 1},
    {"Comp Primary Decay Mid1", KIND_INTEGER, 13, 10, 20, 1, 0, TimingField(1, PRIMARY_DECAY), 4, 1},
    {"Comp Primary Decay Mid2", KIND_INTEGER, 13, 10, 20, 1, 0, TimingField(2, PRIMARY_DECAY), 4, 1},
    {"Comp Primary Decay Bass", KIND_INTEGER, 13, 10, 20, 1, 0, TimingField(3, PRIMARY_DECAY), 4, 1},

    {"Comp Secondary Attack HF", KIND_INTEGER, 13, 5, 15, 1, 0, TimingField(0, SECONDARY_ATTACK), 4, 1},
    {"Comp Secondary Attack Mid1", KIND_INTEGER, 13, 5, 15, 1, 0, TimingField(1, SECONDARY_ATTACK), 4, 1},
    {"Comp Secondary Attack Mid2", KIND_INTEGER, 13, 5, 15, 1, 0, TimingField(2, SECONDARY_ATTACK), 4, 1},
    {"Comp Secondary Attack Bass", KIND_INTEGER, 13, 5, 15, 1, 0, TimingField(3, SECONDARY_ATTACK), 4, 1},
    {"Comp Secondary Decay HF", KIND_INTEGER, 16, 10, 20, 1, 0, TimingField(0, SECONDARY_DECAY), 4, 1},
    {"Comp Secondary Decay Mid1", KIND_INTEGER, 16, 10, 20, 1, 0, TimingField(1, SECONDARY_DECAY), 4, 1},
    {"Comp Secondary Decay Mid2", KIND_INTEGER, 16, 10, 20, 1, 0, TimingField(2, SECONDARY_DECAY), 4, 1},
    {"Comp Secondary Decay Bass", KIND_INTEGER, 16, 10, 20, 1, 0, TimingField(3, SECONDARY_DECAY), 4, 1},

    {"Comp Drive1", KIND_DECIBEL, 4, -10, 10, 1, -10, BandDriveField(0), 4, 1},
    {"Comp Drive2", KIND_DECIBEL, 4, -10, 10, 1, -10, BandDriveField(1), 4, 1},
    {"Comp Drive3", KIND_DECIBEL, 4, -10, 10, 1, -10, BandDriveField(2), 4, 1},
    {"Comp Drive4", KIND_DECIBEL, 4, -10, 10, 1, -10, BandDriveField(3), 4, 1},
    {"Comp Gain1", KIND_DECIBEL, 0, -10, 10, 1, -10, BandGainField(0), 4, 1},
    {"Comp Gain2", KIND_DECIBEL, 0, -10, 10, 1, -10, BandGainField(1), 4, 1},
    {"Comp Gain3", KIND_DECIBEL, 0, -10, 10, 1, -10, BandGainField(2), 4, 1},
    {"Comp Gain4", KIND_DECIBEL, 0, -10, 10, 1, -10, BandGainField(3), 4, 1},

    {"Limiter Drive Control", KIND_DECIBEL, 0, -10, 10, 1, -10, FIELD(limiterDrive), 4, 1},
    {"Limiter Primary Attack Control", KIND_INTEGER, 6, 0, 10, 1, 0, FIELD(limiterPrimaryAttackShift), 4, 1},
    {"Limiter Primary Decay Control", KIND_INTEGER, 13, 5, 15, 1, 0, FIELD(limiterPrimaryDecayShift), 4, 1},
    // The key is kept to 31 characters like every key, so settings files carry this
    // one as "Limiter Secondary Attack Contro".
    {"Limiter Secondary Attack Contro", KIND_INTEGER, 13, 5, 20, 1, 0, FIELD(limiterSecondaryAttackShift), 4, 1},
    {"Limiter Secondary Decay Control", KIND_INTEGER, 16, 10, 20, 1, 0, FIELD(limiterSecondaryDecayShift), 4, 1},

    {"Output Level Control", KIND_DECIBEL, 0, -20, 0, 1, 0, FIELD(outputLevel), 4, 1},
};

const SwitchRow SWITCH_TABLE[SWITCH_ROWS] = {
    {"EQ Bypass", FIELD(eqBypass)},
    {"AGC Bypass", FIELD(agcBypass)},
    {"Comp Bypass", FIELD(compressorBypass)},
    {"Limit Bypass", FIELD(limiterBypass)},
};
// clang-format on

#undef FIELD

// The offset is in bytes, so the pointer goes through char* before the addition; adding to an
// int32_t* would step four times too far.
int32_t* ParameterTarget(DspParameters* parameters, const ParameterRow& row) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(parameters) + row.target);
}

const int32_t* ParameterTarget(const DspParameters* parameters, const ParameterRow& row) {
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(parameters) + row.target);
}

// A KIND_INTEGER row gives the position itself and ignores scale and offset. For decibels, "AGC
// Resting Gain" at -10 gives v = -30 + (-10)(-1) = -20 dB, a gain of 0.1 and a cell of 214748364.
// In each decibel row the offset puts the loudest end of the track at 0 dB, so positions inside
// the track fit Q31.
int32_t ParameterValue(const ParameterRow& row, int32_t position) {
    return ValueMapQ31(row.kind, position, row.scale, row.offset);
}

int32_t ParameterClamp(const ParameterRow& row, int32_t position) {
    if (position < row.minimum) return row.minimum;
    if (position > row.maximum) return row.maximum;
    return position;
}

// Stores whatever position it is given, so a number from a file must pass ParameterClamp first, or
// an out-of-range shift count would land in the field unchanged.
void ParameterApply(DspParameters* parameters, const ParameterRow& row, int32_t position) {
    ValueMapApply(row.kind, row.width, row.count, position, row.scale, row.offset,
                  ParameterTarget(parameters, row));
}

// Matches whole keys, not prefixes: the 32-character "Limiter Secondary Attack Control" finds
// nothing and gives -1.
int ParameterFind(const char* key) {
    for (int i = 0; i < PARAMETER_ROWS; ++i) {
        if (strcasecmp(PARAMETER_TABLE[i].key, key) == 0) return i;
    }
    return -1;
}

int32_t* SwitchFlag(DspParameters* parameters, const SwitchRow& row) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(parameters) + row.flag);
}

// "TRUE" gives 1 merely by differing from "FALSE"; SWITCH_TEXT_BYPASSED is not compared here.
int32_t SwitchFlagFromText(const char* text) { return std::strcmp(text, SWITCH_TEXT_IN_USE) == 0 ? 0 : 1; }
