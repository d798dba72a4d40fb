// Bypass switches: a toggle push button bound to a processor flag (1 bypassed, 0 in use),
// saved in the "SWITCHES" section of a settings file. User interface thread only.
#pragma once

#include <cstdint>

#include "controls/push_button.h"
#include "platform/core/lock.h"

constexpr int MAX_SWITCHES = 10;

struct BypassSwitch {
    PushButton* button;  // null: record free
    int32_t* flag;
    char key[32];        // the label; key in "SWITCHES"
};

int SwitchModuleInit(InstanceHandle instance, AudioLock* lock, const char* iniPath);
// Starts in use: button on ("In"), flag 0.
BypassSwitch* SwitchCreate(WindowHandle parent, int x, int y, int width, int height, int32_t* flag,
                           const char* label);
// The push-button callback of every switch (on press).
int SwitchPressed(PushButton* button, void* userData);
int SwitchesSave(const char* settingsPath);
int SwitchesLoad(const char* settingsPath);
