/*
 * Binds toggle buttons to integer flags that the processor reads, with button on meaning flag 0.
 * SwitchCreate takes a free record from a fixed table, SwitchPressed turns each press into a flag
 * value, and SwitchesSave and SwitchesLoad carry the flags to and from a settings file as text.
 * SwitchModuleInit has to come first, since it clears the table.
 */
#include "controls/bypass_switch.h"

#include <cstring>

#include "dsp/parameter_table.h"
#include "platform/core/profile.h"
#include "platform/core/table.h"
#include "platform/core/text.h"

namespace {

constexpr const char* SECTION = SETTINGS_SWITCHES_SECTION;

struct SwitchModule {
    BypassSwitch table[MAX_SWITCHES];
    InstanceHandle instance;  // kept, not used
    AudioLock* lock;          // kept, not used
    char iniPath[MAX_PATH_CHARS];
};
SwitchModule g_switches;

// The processor reads the flag without a lock: one aligned store.
void StoreFlag(int32_t* flag, int32_t value) { __atomic_store_n(flag, value, __ATOMIC_RELAXED); }

}  // namespace

int SwitchModuleInit(InstanceHandle instance, AudioLock* lock, const char* iniPath) {
    std::memset(g_switches.table, 0, sizeof g_switches.table);
    g_switches.instance = instance;
    g_switches.lock = lock;
    g_switches.iniPath[0] = '\0';
    if (iniPath) {
        std::strncpy(g_switches.iniPath, iniPath, MAX_PATH_CHARS - 1);
        g_switches.iniPath[MAX_PATH_CHARS - 1] = '\0';
    }
    return 1;
}

BypassSwitch* SwitchCreate(WindowHandle parent, int x, int y, int width, int height, int32_t* flag,
                           const char* label) {
    BypassSwitch* s = TableFirstFree(g_switches.table, &BypassSwitch::button);
    if (!s) return nullptr;
    s->flag = flag;
    // The label is cut to 31 characters, so labels that differ only after that would share one key
    // in the file.
    std::strncpy(s->key, label ? label : "", sizeof s->key - 1);
    s->key[sizeof s->key - 1] = '\0';

    ButtonSettings settings{};
    settings.x = x;
    settings.y = y;
    settings.width = width;
    settings.height = height;
    // Copies as many bytes as spareText holds, so spareText must not be larger than the 32 bytes
    // of key.
    std::memcpy(settings.spareText, s->key, sizeof settings.spareText);
    std::strcpy(settings.text, "Out");
    std::strcpy(settings.activeText, "In");
    settings.lampColor = Rgb(0, 255, 0);
    settings.lamp = 1;
    settings.type = BUTTON_TOGGLE;
    settings.callbackMode = BUTTON_CALL_ON_PRESS;
    settings.autoRepeat = 0;
    settings.repeatPeriod = 0;
    settings.callback = SwitchPressed;
    settings.userData = s;
    PushButton* button = ButtonCreate(parent, &settings);
    if (!button) {
        // The button member is still null here, so the record stays free for the next call.
        s->flag = nullptr;
        return nullptr;
    }
    s->button = button;
    ButtonSetState(button, BUTTON_ON);
    if (s->flag) StoreFlag(s->flag, 0);
    return s;
}

int SwitchPressed(PushButton* button, void* userData) {
    auto* s = static_cast<BypassSwitch*>(userData);
    if (!s || !s->flag) return 1;
    // Pressed while on takes the stage out; pressed while up puts it back.
    StoreFlag(s->flag, ButtonGetState(button) == BUTTON_PRESSED_ON ? 1 : 0);
    return 1;
}

int SwitchesSave(const char* settingsPath) {
    for (BypassSwitch& s : g_switches.table) {
        // Stops at the first free record, so the table has to be filled from the front without
        // gaps.
        if (!s.button) break;
        // A switch without a flag is saved as in use, as is one whose flag is neither 0 nor 1.
        const bool bypassed = s.flag && *s.flag == 1;
        ProfileWriteString(SECTION, s.key, bypassed ? SWITCH_TEXT_BYPASSED : SWITCH_TEXT_IN_USE, settingsPath);
    }
    return 1;
}

int SwitchesLoad(const char* settingsPath) {
    const ProfileReadScope file(settingsPath);  // read once, not once per key
    for (BypassSwitch& s : g_switches.table) {
        if (!s.button) break;
        char text[MAX_PATH_CHARS];
        // A key that is not in the file reads as the in-use text.
        ProfileGetString(SECTION, s.key, SWITCH_TEXT_IN_USE, text, sizeof text, settingsPath);
        const bool inUse = SwitchFlagFromText(text) == 0;
        if (s.flag) StoreFlag(s.flag, inUse ? 0 : 1);
        ButtonSetState(s.button, inUse ? BUTTON_ON : BUTTON_UP);
    }
    return 1;
}
