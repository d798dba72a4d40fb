// What a remote operator may change while audio runs: a settings file chosen by name from
// one directory, a bypass switch, one control by its key. The values go into the program
// processor one aligned store per field, as the window's sliders write them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/lock.h"

// The file a name picks in the directory: names only (no '/', no "." or "..", nothing
// hidden, printable ASCII, at most 128 characters), and the resolved file (symbolic links
// followed) a regular file directly inside the resolved directory. 1 with *path, or 0 with
// *why.
int LiveControlResolve(const char* directory, const char* name, std::string* path, const char** why);
// A bypass switch by its key ("EQ Bypass", "AGC Bypass", "Comp Bypass", "Limit Bypass";
// case-insensitive): 1, or 0 with *why.
int LiveControlBypass(const char* key, bool bypassed, const char** why);
// A "CONTROLS" key and a slider position (clamped to its track, as the slider holds it).
// 1 with *applied (the position used), or 0 with *why.
int LiveControlSet(const char* key, const char* position, int32_t* applied, const char** why);
// 1 while a switch is bypassed (the running value), by its index in the switch table.
int LiveControlBypassed(int index);
