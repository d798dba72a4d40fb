// Bar meters: stereo peak meters, single gain-reduction bars and a text lamp. The window
// paints its scale; the update primitives draw the bars straight into the window's private
// context from the audio thread, with the audio lock held by the caller. Every display lags
// its input by METER_DELAY_BLOCKS updates.
#pragma once

#include <cstdint>

#include "platform/core/handle.h"
#include "platform/core/lock.h"
#include "platform/ui/draw.h"

constexpr int MAX_METERS = 20;
constexpr int METER_DELAY_BLOCKS = 16;

enum MeterKind : int32_t { METER_STEREO = 1, METER_BAR = 3, METER_LAMP = 5 };

// Indexed by amplitude 1..32768 (32768 = full scale): 32767 * (1 + dB / 90), rounded.
// Entry 0 repeats entry 1; readings below 1 count as 1.
constexpr int DECIBEL_TABLE_SIZE = 32769;
extern int32_t DECIBEL_TABLE[DECIBEL_TABLE_SIZE];

struct MeterSettings {
    int32_t x, y;           // parent client coordinates
    int32_t width, height;  // window size in pixels
    int32_t range;          // dB covered by the scale, a multiple of 10
    int32_t kind;           // MeterKind
    int32_t decibelScale;   // 1
    int32_t sampleRate;     // frames per second at creation
    int32_t fallRate;       // thousandths of the bar height per second
    int32_t blockBytes;     // bytes per AudioBlock
    int32_t hold;           // lamp hold figure
    char label[32];
    Color backgroundColor;
    Color barBackgroundColor;  // unlit bar; unlit lamp
    Color barColor;            // lit bar; lit lamp
    Color textColor;
    Color graticuleColor;
};

struct LevelMeter {
    MeterSettings settings;
    WindowHandle window;  // null: record free; cleared under the audio lock
    DcHandle context;     // the window's private context
    int32_t decibelOffset;
    int32_t barHeight;
    int32_t barWidth;
    int32_t barX, barBottom;              // kind 5: the lamp text's position
    int32_t secondBarX, secondBarBottom;  // kind 1
    int32_t leftPeak, rightPeak;          // kind 1, 1/65536 pixel
    int32_t fallStep;                     // kind 1, 1/65536 pixel per update
    int32_t labelLength;                  // kind 5
    int32_t holdCounter, holdBlocks;      // kind 5
    Rect clientRect;
    Brush* backgroundBrush;
    Brush* barBackgroundBrush;
    Brush* barBrush;
    Pen* graticulePen;
    int32_t delayPosition, delayLength;
    int32_t delayLine[64];
};

int MeterModuleInit(InstanceHandle instance, AudioLock* lock, const char* iniPath);
LevelMeter* MeterCreate(WindowHandle parent, const MeterSettings* settings);

// Audio thread, audio lock held, one call per block. Each does nothing for a meter without
// a window.
// left, right: 0..32768; both set to 0 after reading.
void MeterShowStereoPeak(LevelMeter* meter, int32_t* left, int32_t* right);
// gain: Q31; set to 0x7FFFFFFF after reading.
void MeterShowGain(LevelMeter* meter, int32_t* gain);
// peak: 32-bit sample scale, set to 0 after reading; threshold >= 65536.
void MeterShowLimiterGain(LevelMeter* meter, int32_t* peak, int32_t threshold);
void MeterShowLamp(LevelMeter* meter, int32_t flag);

// The reading of an amplitude on a scale of range dB: about 32768 * (1 + dB / range).
int32_t MeterScaledReading(int32_t amplitude, int32_t range);
