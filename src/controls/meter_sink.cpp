#include "controls/meter_sink.h"

#include <cstring>

#include "dsp/audio_block.h"

const MeterSetRow METER_SET[DSP_METER_COUNT] = {
    {DSP_METER_INPUT, "Level", 5, 248, 80, 300, METER_STEREO, 70},
    {DSP_METER_EQ, "Level", 91, 248, 80, 300, METER_STEREO, 70},
    {DSP_METER_AGC, "GR", 188, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_GATE, "Gate", 188, 215, 60, 25, METER_LAMP, 100},
    {DSP_METER_HF, "HF", 286, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_MID1, "Mid1", 368, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_MID2, "Mid2", 450, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_BASS, "Bass", 532, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_LIMITER, "Limiter", 628, 248, 60, 300, METER_BAR, 70},
    {DSP_METER_OUTPUT, "Output", 706, 248, 80, 300, METER_STEREO, 70},
};

namespace {

LevelMeter* MeterOf(void* user, DspMeterId id) {
    auto* bank = static_cast<MeterBank*>(user);
    return id >= 0 && id < DSP_METER_COUNT ? bank->meters[id] : nullptr;
}

void ShowStereoPeak(void* user, DspMeterId id, int32_t* left, int32_t* right) {
    MeterShowStereoPeak(MeterOf(user, id), left, right);
}
void ShowGain(void* user, DspMeterId id, int32_t* gain) { MeterShowGain(MeterOf(user, id), gain); }
void ShowLimiterGain(void* user, DspMeterId id, int32_t* level, int32_t threshold) {
    MeterShowLimiterGain(MeterOf(user, id), level, threshold);
}
void ShowLamp(void* user, DspMeterId id, int32_t flag) { MeterShowLamp(MeterOf(user, id), flag); }

}  // namespace

void MeterBankBind(MeterBank* bank) {
    bank->sink.showStereoPeak = ShowStereoPeak;
    bank->sink.showGain = ShowGain;
    bank->sink.showLimiterGain = ShowLimiterGain;
    bank->sink.showLamp = ShowLamp;
    bank->sink.user = bank;
}

MeterSettings MeterSettingsOfRow(const MeterSetRow& row, int32_t sampleRate) {
    MeterSettings s{};
    s.x = row.x;
    s.y = row.y;
    s.width = row.width;
    s.height = row.height;
    s.range = 40;
    s.kind = row.kind;
    s.decibelScale = 1;
    s.sampleRate = sampleRate;
    s.fallRate = 200;
    s.blockBytes = BLOCK_BYTES;
    s.hold = row.hold;
    std::strncpy(s.label, row.label, sizeof s.label - 1);
    s.backgroundColor = Rgb(192, 192, 192);
    s.barBackgroundColor = Rgb(255, 255, 255);
    s.barColor = Rgb(255, 0, 0);
    s.textColor = Rgb(0, 0, 0);
    s.graticuleColor = Rgb(0, 0, 0);
    return s;
}

int DspMetersCreate(WindowHandle mainWindow, int32_t sampleRate, MeterBank* bank) {
    std::memset(bank->meters, 0, sizeof bank->meters);
    MeterBankBind(bank);
    for (const MeterSetRow& row : METER_SET) {
        const MeterSettings settings = MeterSettingsOfRow(row, sampleRate);
        LevelMeter* meter = MeterCreate(mainWindow, &settings);
        if (!meter) return 0;
        bank->meters[row.id] = meter;
    }
    return 1;
}
