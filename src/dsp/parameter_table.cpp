#include "dsp/parameter_table.h"

#include <strings.h>

#include "dsp/value_mapping.h"

namespace {

constexpr size_t CELL = sizeof(int32_t);

constexpr size_t BandDriveField(int band) { return offsetof(DspParameters, bandDrive) + band * CELL; }
constexpr size_t BandGainField(int band) { return offsetof(DspParameters, bandGain) + band * CELL; }
constexpr size_t TimingField(int band, size_t member) {
    return offsetof(DspParameters, bandTiming) + band * sizeof(BandTiming) + member;
}
constexpr size_t PRIMARY_ATTACK = offsetof(BandTiming, primaryAttackShift);
constexpr size_t PRIMARY_DECAY = offsetof(BandTiming, primaryDecayShift);
constexpr size_t SECONDARY_ATTACK = offsetof(BandTiming, secondaryAttackShift);
constexpr size_t SECONDARY_DECAY = offsetof(BandTiming, secondaryDecayShift);

#define FIELD(name) offsetof(DspParameters, name)

// Columns and rows of the slider grid.
constexpr int C0 = 0, C1 = 125, C2 = 250, C3 = 375;
constexpr int R0 = 0, R1 = 210;

}  // namespace

const PanelInfo PANEL_TABLE[PANEL_COUNT] = {
    {"popup1", "Input", 255, 235, -1, 100, 100},
    {"popup3", "AGC", 505, 445, -1, 100, 100},
    {"popup4", "VORA", 280, 235, -1, 100, 100},
    {"popup41", "Compressor Primary Time Constants", 505, 445, PANEL_COMPRESSOR, 40, 50},
    {"popup42", "Compressor Secondary Time Constants", 505, 445, PANEL_COMPRESSOR, 80, 50},
    {"popup43", "Compressor Drives & Gains", 505, 445, PANEL_COMPRESSOR, 160, 50},
    {"popup5", "Limiter", 380, 445, -1, 100, 100},
    {"popup6", "Output", 132, 235, -1, 100, 100},
};

// clang-format off
const ParameterRow PARAMETER_TABLE[PARAMETER_ROWS] = {
    // panel, x, y, label, key, kind, default, min, max, scale, offset, target, width, count
    {PANEL_INPUT, C0, R0, "Attn Left(dB)", "Input Level Control Left", KIND_DECIBEL, 0, -30, 10, 1, -10, FIELD(inputLevelLeft), 4, 1},
    {PANEL_INPUT, C1, R0, "Attn Right(dB)", "Input Level Control Right", KIND_DECIBEL, 0, -30, 10, 1, -10, FIELD(inputLevelRight), 4, 1},

    {PANEL_AGC, C0, R0, "Attn (dB)", "AGC Level Control", KIND_DECIBEL, 0, -40, 0, 1, 0, FIELD(agcInputLevel), 4, 1},
    {PANEL_AGC, C1, R0, "Attack", "AGC Attack Control", KIND_INTEGER, 16, 5, 20, 1, 0, FIELD(agcAttackShift), 4, 1},
    {PANEL_AGC, C2, R0, "Decay", "AGC Decay Control", KIND_INTEGER, 20, 10, 25, 1, 0, FIELD(agcDecayShift), 4, 1},
    {PANEL_AGC, C0, R1, "Gate Thresh", "AGC Gate Thresh Control", KIND_DECIBEL, -40, -60, -20, 1, 0, FIELD(gateThreshold), 4, 1},
    {PANEL_AGC, C1, R1, "Gate Attack", "AGC Gate Attack Control", KIND_INTEGER, 6, 0, 10, 1, 0, FIELD(gateAttackShift), 4, 1},
    {PANEL_AGC, C2, R1, "Gate Decay", "AGC Gate Decay Control", KIND_INTEGER, 13, 10, 20, 1, 0, FIELD(gateDecayShift), 4, 1},
    // Runs the other way: bottom (-30) stores 0 dB, top (0) stores -30 dB.
    {PANEL_AGC, C3, R1, "Resting Gain", "AGC Resting Gain", KIND_DECIBEL, -10, -30, 0, -1, -30, FIELD(agcRestingLevel), 4, 1},
    {PANEL_AGC, C3, R0, "Gating Speed", "AGC Gated Decay Control", KIND_INTEGER, 20, 10, 30, 1, 0, FIELD(gatedDriftShift), 4, 1},

    {PANEL_COMPRESSOR, C0, R0, "Drive (dB)", "Compressor Drive Control", KIND_DECIBEL, 15, 0, 20, 1, -20, FIELD(compressorDrive), 4, 1},

    {PANEL_COMP_PRIMARY, C0, R0, "HF Attack", "Comp Primary Attack HF", KIND_INTEGER, 4, 0, 10, 1, 0, TimingField(0, PRIMARY_ATTACK), 4, 1},
    {PANEL_COMP_PRIMARY, C1, R0, "Mid1 Attack", "Comp Primary Attack Mid1", KIND_INTEGER, 4, 0, 10, 1, 0, TimingField(1, PRIMARY_ATTACK), 4, 1},
    {PANEL_COMP_PRIMARY, C2, R0, "Mid2 Attack", "Comp Primary Attack Mid2", KIND_INTEGER, 4, 0, 10, 1, 0, TimingField(2, PRIMARY_ATTACK), 4, 1},
    {PANEL_COMP_PRIMARY, C3, R0, "Bass Attack", "Comp Primary Attack Bass", KIND_INTEGER, 4, 0, 10, 1, 0, TimingField(3, PRIMARY_ATTACK), 4, 1},
    {PANEL_COMP_PRIMARY, C0, R1, "HF Decay", "Comp Primary Decay HF", KIND_INTEGER, 13, 10, 20, 1, 0, TimingField(0, PRIMARY_DECAY), 4, 1},
    {PANEL_COMP_PRIMARY, C1, R1, "Mid1 Decay", "Comp Primary Decay Mid1", KIND_INTEGER, 13, 10, 20, 1, 0, TimingField(1, PRIMARY_DECAY), 4, 1},
    {PANEL_COMP_PRIMARY, C2, R1, "Mid2 Decay", "Comp Primary Decay Mid2", KIND_INTEGER, 13, 10, 20, 1, 0, TimingField(2, PRIMARY_DECAY), 4, 1},
    {PANEL_COMP_PRIMARY, C3, R1, "Bass Decay", "Comp Primary Decay Bass", KIND_INTEGER, 13, 10, 20, 1, 0, TimingField(3, PRIMARY_DECAY), 4, 1},

    {PANEL_COMP_SECONDARY, C0, R0, "HF Attack", "Comp Secondary Attack HF", KIND_INTEGER, 13, 5, 15, 1, 0, TimingField(0, SECONDARY_ATTACK), 4, 1},
    {PANEL_COMP_SECONDARY, C1, R0, "Mid1 Attack", "Comp Secondary Attack Mid1", KIND_INTEGER, 13, 5, 15, 1, 0, TimingField(1, SECONDARY_ATTACK), 4, 1},
    {PANEL_COMP_SECONDARY, C2, R0, "Mid2 Attack", "Comp Secondary Attack Mid2", KIND_INTEGER, 13, 5, 15, 1, 0, TimingField(2, SECONDARY_ATTACK), 4, 1},
    {PANEL_COMP_SECONDARY, C3, R0, "Bass Attack", "Comp Secondary Attack Bass", KIND_INTEGER, 13, 5, 15, 1, 0, TimingField(3, SECONDARY_ATTACK), 4, 1},
    {PANEL_COMP_SECONDARY, C0, R1, "HF Decay", "Comp Secondary Decay HF", KIND_INTEGER, 16, 10, 20, 1, 0, TimingField(0, SECONDARY_DECAY), 4, 1},
    {PANEL_COMP_SECONDARY, C1, R1, "Mid1 Decay", "Comp Secondary Decay Mid1", KIND_INTEGER, 16, 10, 20, 1, 0, TimingField(1, SECONDARY_DECAY), 4, 1},
    {PANEL_COMP_SECONDARY, C2, R1, "Mid2 Decay", "Comp Secondary Decay Mid2", KIND_INTEGER, 16, 10, 20, 1, 0, TimingField(2, SECONDARY_DECAY), 4, 1},
    {PANEL_COMP_SECONDARY, C3, R1, "Bass Decay", "Comp Secondary Decay Bass", KIND_INTEGER, 16, 10, 20, 1, 0, TimingField(3, SECONDARY_DECAY), 4, 1},

    {PANEL_COMP_DRIVES, C0, R0, "HF Drive", "Comp Drive1", KIND_DECIBEL, 4, -10, 10, 1, -10, BandDriveField(0), 4, 1},
    {PANEL_COMP_DRIVES, C1, R0, "Mid1 Drive", "Comp Drive2", KIND_DECIBEL, 4, -10, 10, 1, -10, BandDriveField(1), 4, 1},
    {PANEL_COMP_DRIVES, C2, R0, "Mid2 Drive", "Comp Drive3", KIND_DECIBEL, 4, -10, 10, 1, -10, BandDriveField(2), 4, 1},
    {PANEL_COMP_DRIVES, C3, R0, "Bass Drive", "Comp Drive4", KIND_DECIBEL, 4, -10, 10, 1, -10, BandDriveField(3), 4, 1},
    {PANEL_COMP_DRIVES, C0, R1, "HF Gain", "Comp Gain1", KIND_DECIBEL, 0, -10, 10, 1, -10, BandGainField(0), 4, 1},
    {PANEL_COMP_DRIVES, C1, R1, "Mid1 Gain", "Comp Gain2", KIND_DECIBEL, 0, -10, 10, 1, -10, BandGainField(1), 4, 1},
    {PANEL_COMP_DRIVES, C2, R1, "Mid2 Gain", "Comp Gain3", KIND_DECIBEL, 0, -10, 10, 1, -10, BandGainField(2), 4, 1},
    {PANEL_COMP_DRIVES, C3, R1, "Bass Gain", "Comp Gain4", KIND_DECIBEL, 0, -10, 10, 1, -10, BandGainField(3), 4, 1},

    // The place (0, 210) stays empty.
    {PANEL_LIMITER, C0, R0, "Drive (dB)", "Limiter Drive Control", KIND_DECIBEL, 0, -10, 10, 1, -10, FIELD(limiterDrive), 4, 1},
    {PANEL_LIMITER, C1, R0, "Pri Attack", "Limiter Primary Attack Control", KIND_INTEGER, 6, 0, 10, 1, 0, FIELD(limiterPrimaryAttackShift), 4, 1},
    {PANEL_LIMITER, C2, R0, "Pri Decay", "Limiter Primary Decay Control", KIND_INTEGER, 13, 5, 15, 1, 0, FIELD(limiterPrimaryDecayShift), 4, 1},
    // The key is kept to 31 characters like every key, so settings files carry this
    // one as "Limiter Secondary Attack Contro".
    {PANEL_LIMITER, C1, R1, "Sec Attack", "Limiter Secondary Attack Contro", KIND_INTEGER, 13, 5, 20, 1, 0, FIELD(limiterSecondaryAttackShift), 4, 1},
    {PANEL_LIMITER, C2, R1, "Sec Decay", "Limiter Secondary Decay Control", KIND_INTEGER, 16, 10, 20, 1, 0, FIELD(limiterSecondaryDecayShift), 4, 1},

    {PANEL_OUTPUT, C0, R0, "Attn (dB)", "Output Level Control", KIND_DECIBEL, 0, -20, 0, 1, 0, FIELD(outputLevel), 4, 1},
};

const SwitchRow SWITCH_TABLE[SWITCH_ROWS] = {
    {92, 170, 80, 25, "EQ Bypass", FIELD(eqBypass)},
    {179, 170, 80, 25, "AGC Bypass", FIELD(agcBypass)},
    {399, 170, 80, 25, "Comp Bypass", FIELD(compressorBypass)},
    {619, 170, 80, 25, "Limit Bypass", FIELD(limiterBypass)},
};
// clang-format on

#undef FIELD

int32_t* ParameterTarget(DspParameters* parameters, const ParameterRow& row) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(parameters) + row.target);
}

const int32_t* ParameterTarget(const DspParameters* parameters, const ParameterRow& row) {
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(parameters) + row.target);
}

int32_t ParameterValue(const ParameterRow& row, int32_t position) {
    return ValueMapQ31(row.kind, position, row.scale, row.offset);
}

int32_t ParameterClamp(const ParameterRow& row, int32_t position) {
    if (position < row.minimum) return row.minimum;
    if (position > row.maximum) return row.maximum;
    return position;
}

void ParameterApply(DspParameters* parameters, const ParameterRow& row, int32_t position) {
    ValueMapApply(row.kind, row.width, row.count, position, row.scale, row.offset,
                  ParameterTarget(parameters, row));
}

int ParameterFind(const char* key) {
    for (int i = 0; i < PARAMETER_ROWS; ++i) {
        if (strcasecmp(PARAMETER_TABLE[i].key, key) == 0) return i;
    }
    return -1;
}

int32_t* SwitchFlag(DspParameters* parameters, const SwitchRow& row) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(parameters) + row.flag);
}

int32_t SwitchFlagFromText(const char* text) {
    const char* in = SWITCH_TEXT_IN_USE;
    while (*text && *text == *in) ++text, ++in;
    return *text == '\0' && *in == '\0' ? 0 : 1;
}
