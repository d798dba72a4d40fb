// What the chain collects for the meters during a block and hands over at its end.
#pragma once

#include <cstdint>

struct DspMeterValues {
    int32_t inputLanePeaks[4];  // |DC-free input| per lane L(t), L(t+1), R(t), R(t+1); 0..32767
    int32_t inputLeft;          // combined at hand-over from the lanes
    int32_t inputRight;
    int32_t eqPeakLeft;         // largest |32-bit| equaliser output; >> 16 at hand-over
    int32_t eqPeakRight;
    int32_t outputPeakLeft;     // largest |32-bit| output stage result; >> 16 at hand-over
    int32_t outputPeakRight;
    int32_t agcMinGain;         // Q31
    int32_t bandMinGain[4];     // Q31, HF, Mid1, Mid2, Bass
    int32_t limiterLevel;
    int32_t gateFlag;
};

// The meters of the main window, in hand-over order.
enum DspMeterId {
    DSP_METER_INPUT = 0,
    DSP_METER_EQ,
    DSP_METER_OUTPUT,
    DSP_METER_AGC,
    DSP_METER_HF,
    DSP_METER_MID1,
    DSP_METER_MID2,
    DSP_METER_BASS,
    DSP_METER_LIMITER,
    DSP_METER_GATE,
    DSP_METER_COUNT,
};

// Receiver of the hand-over. The show operations take the values by reference and set them
// back as a meter does (peaks and limiter level to 0, gains to 0x7FFFFFFF); a receiver that
// leaves them alone lets the chain keep collecting across blocks.
struct DspMeterSink {
    void (*showStereoPeak)(void* user, DspMeterId meter, int32_t* left, int32_t* right);
    void (*showGain)(void* user, DspMeterId meter, int32_t* gain);
    void (*showLimiterGain)(void* user, DspMeterId meter, int32_t* level, int32_t threshold);
    void (*showLamp)(void* user, DspMeterId meter, int32_t flag);
    void* user;
    // Around one hand-over (null: none): lets a receiver show the block's values as one.
    void (*handOverBegin)(void* user);
    void (*handOverEnd)(void* user);
};
