// Presets: settings files shipped with the programs (presets/NAME.set), each with a
// [Delivery] section the settings loader does not read: the loudness it is made for
// (Target, LUFS), its true-peak ceiling (Ceiling, dBTP) and whether vora-process measures
// and meets the target exactly (Exact TRUE) or leaves the level to the chain (FALSE).
#pragma once

#include <string>
#include <vector>

constexpr const char* PRESET_DELIVERY_SECTION = "Delivery";

struct PresetDelivery {
    bool hasTarget = false;
    double targetLufs = 0;   // -70..0
    bool hasCeiling = false;
    double ceilingDbtp = 0;  // -60..0
    bool exact = false;
};

// The folders searched, in order: share/vora/presets beside the program's bin folder (an
// installed tree, or the build tree, which gets a copy), the data folder the build was
// configured to install into, then the source tree's presets/.
std::vector<std::string> PresetFolders();

// A preset's file by its name (letters, digits, '-' and '_' only: a name, never a path).
// False with the message (naming the presets there are) in *message.
bool PresetFind(const char* name, std::string* path, std::string* message);

// The names of the presets found, sorted, without repeats.
std::vector<std::string> PresetNames();

// Copies every preset into directory as NAME.set, for a program whose settings live there
// (the window's first start). A file of that name already there is left as it is; a copy
// that cannot be written whole is removed. Returns the number copied; *message names the
// first failure ("" when none).
int PresetCopyInto(const char* directory, std::string* message);

// The [Delivery] section of a settings file; a missing section gives no target nor ceiling.
// False with the message when a value is not a number in its range.
bool PresetReadDelivery(const char* path, PresetDelivery* delivery, std::string* message);

// What a run takes from a preset; fields given on the command line are left as they are.
struct PresetRun {
    const char* settings = nullptr;  // the preset's file (points into storage); set
    bool target = false;             // offline only: an Exact preset's Target, unless given
    double targetLufs = 0;
    bool ceiling = false;            // the preset's Ceiling, unless given
    double ceilingDbtp = 0;
};

// Finds preset `name`, reads its delivery and fills run for a program that can measure
// (offline) or cannot (live: no target). storage keeps the path. False with the message.
bool PresetApply(const char* name, bool offline, std::string* storage, PresetRun* run, std::string* message);
