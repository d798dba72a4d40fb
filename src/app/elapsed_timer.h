// Elapsed-time displays: a progress bar and an HHH:MM:SS text bound to a WAVE file.
// Kind 1 counts the input's played time up; kind 2 counts the output's recording space down.
// TimerUpdate runs on the audio thread with the audio lock held and draws straight into the
// window's own context; everything else runs on the user interface thread.
#pragma once

#include <cstdint>

#include "files/wave_file.h"
#include "platform/core/handle.h"
#include "platform/core/lock.h"
#include "platform/ui/draw.h"

constexpr int MAX_TIMERS = 10;
constexpr int TIMER_KIND_INPUT = 1;
constexpr int TIMER_KIND_OUTPUT = 2;

struct ElapsedTimer {
    char label[32];
    int32_t countsUp;    // 1 for kind 1
    int32_t style;       // 0 text, 1 bar, 2 both; always 2
    Brush* restBrush;
    Brush* barBrush;
    Brush* backgroundBrush;
    WindowHandle window;  // null: record free
    Rect clientRect;
    DcHandle context;
    WaveFile* file;
    int32_t kind;
    int32_t textX;
    int32_t textY;
    int32_t lastSeconds;  // -1 forces the next update to draw
    Color restColor, barColor, textColor, backgroundColor;
};

int TimersModuleInit(InstanceHandle instance, AudioLock* lock, const char* iniPath, const int32_t* sampleRate);
ElapsedTimer* TimerCreate(int x, int y, int width, int height, const char* label, WindowHandle parent, int kind);
void TimerBind(ElapsedTimer* timer, WaveFile* file);
void TimerUnbind(ElapsedTimer* timer);
void TimerUpdate(ElapsedTimer* timer);

// "HHH:MM:SS" for a count of seconds; out needs 10 bytes.
void TimerFormatSeconds(uint32_t seconds, char* out);
