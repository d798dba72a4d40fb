/*
 * Connects the callbacks of a meter sink to the level meters of one bank, and builds that bank
 * from a table of rows. The bank's own address travels as the sink's user pointer, which a
 * callback turns back into a meter with the help of the id. The value pointers are passed straight
 * on, so the meter itself reads and resets the caller's cells.
 */
#include "controls/meter_sink.h"

#include <cstring>

#include "dsp/audio_block.h"
#include "platform/ui/draw.h"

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
// One block's meters reach the screen together, with one hand-over to the thread presenting.
void HandOverBegin(void*) { DrawBatchBegin(); }
void HandOverEnd(void*) { DrawBatchEnd(); }

}  // namespace

// The sink stores the bank's address, so a bank that is copied or moved afterwards must be bound
// again.
void MeterBankBind(MeterBank* bank) {
    bank->sink.showStereoPeak = ShowStereoPeak;
    bank->sink.showGain = ShowGain;
    bank->sink.showLimiterGain = ShowLimiterGain;
    bank->sink.showLamp = ShowLamp;
    bank->sink.handOverBegin = HandOverBegin;
    bank->sink.handOverEnd = HandOverEnd;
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
    // The copy stops one byte short of a zeroed field, so a label cut at 31 characters still ends
    // in a null.
    std::strncpy(s.label, row.label, sizeof s.label - 1);
    s.backgroundColor = Rgb(192, 192, 192);
    s.barBackgroundColor = Rgb(255, 255, 255);
    s.barColor = Rgb(255, 0, 0);
    s.textColor = Rgb(0, 0, 0);
    s.graticuleColor = Rgb(0, 0, 0);
    return s;
}

int MeterBankCreate(WindowHandle parent, const MeterSetRow* rows, int count, int32_t sampleRate, MeterBank* bank) {
    std::memset(bank->meters, 0, sizeof bank->meters);
    MeterBankBind(bank);
    for (int i = 0; i < count; ++i) {
        const MeterSetRow& row = rows[i];
        // Tested before the meter is made, because the id indexes bank->meters below. On failure
        // the meters of earlier rows stay in the bank.
        if (row.id < 0 || row.id >= DSP_METER_COUNT) return 0;
        const MeterSettings settings = MeterSettingsOfRow(row, sampleRate);
        LevelMeter* meter = MeterCreate(parent, &settings);
        if (!meter) return 0;
        bank->meters[row.id] = meter;
    }
    return 1;
}
