// Every key a settings file can hold, from the parameter table, the switch table and the
// equaliser's limits: its section, range, unit and default. The default file, the checks of
// a file (unknown keys, values outside their range, no known section) and the key list of
// the manual all come from here, so none of them can drift from what the loader reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct SettingsKey {
    const char* section;
    const char* key;
    bool isSwitch;  // TRUE (bypassed) or FALSE (in use); the numbers below are unused
    int32_t minimum, maximum, defaultValue;
    std::string unit;     // what the number means, for people
    std::string comment;  // range and unit as written beside the key
};

// In the order a written file holds them: CONTROLS, SWITCHES, the equaliser sections.
const std::vector<SettingsKey>& SettingsKeysAll();

// The key for "KEY" (unique in CONTROLS and SWITCHES) or "SECTION/KEY", case-insensitive.
const SettingsKey* SettingsKeyFind(const char* name);

// A settings file with every key at its default and its range as a comment line above it
// (comment lines hold no '=', so the loader skips them). False when a write failed.
bool SettingsKeysWriteDefaults(FILE* f);

// The key list as the KEYS section of the vora-settings(5) page, between these two comment
// lines (the rest of the page is written by hand), or as a Markdown table.
constexpr const char* SETTINGS_KEYS_MANUAL_BEGIN = ".\\\" KEYS: made by settings-doc from the parameter table; do not edit";
constexpr const char* SETTINGS_KEYS_MANUAL_END = ".\\\" KEYS end";
void SettingsKeysWriteManual(FILE* f);
void SettingsKeysWriteMarkdown(FILE* f);

// One --set: the key it names and its value as text.
struct SettingsOverride {
    const SettingsKey* key;
    std::string value;
};

// What a settings file and the overrides would be taken as, in words: keys not known,
// values moved into their range or read as something else, a file without any known
// section. Empty when everything is read as written. path may be null.
std::vector<std::string> SettingsKeysCheck(const char* path, const std::vector<SettingsOverride>& overrides);
