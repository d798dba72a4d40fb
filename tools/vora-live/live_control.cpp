/*
 * Checks requests that arrive as text and applies them to the running program processor. A change
 * is made on a copy of its parameters, and only the fields that then differ are stored back, one
 * at a time, so the audio can go on meanwhile. Every refusal returns 0 with a reason in *why and
 * changes nothing.
 */
#include "live_control.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dsp/dsp_parameters.h"
#include "dsp/dsp_processor.h"
#include "dsp/parameter_table.h"

namespace {

constexpr size_t MAX_NAME_CHARS = 128;
// DspParameters is walked as a plain array of 32-bit fields, so a member of another size would
// break StoreChanged.
constexpr size_t FIELDS = sizeof(DspParameters) / sizeof(int32_t);

bool NameAllowed(const char* name) {
    const size_t n = std::strlen(name);
    if (n == 0 || n > MAX_NAME_CHARS || name[0] == '.') return false;  // ".", "..", hidden files
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Refusing both slashes keeps the name to one path component; bytes above 0x7E go too, so
        // UTF-8 names with accents are refused.
        if (c < 0x20 || c > 0x7E || c == '/' || c == '\\') return false;
    }
    return true;
}

// Stores the fields of next that differ from the running values (the switches and controls
// touch no equaliser coefficient triple).
void StoreChanged(const DspParameters& next) {
    DspParameters* running = &DspProgramProcessor()->parameters;
    int32_t* to = reinterpret_cast<int32_t*>(running);
    const int32_t* from = reinterpret_cast<const int32_t*>(&next);
    for (size_t i = 0; i < FIELDS; ++i)
        if (to[i] != from[i]) DspParamStore(to[i], from[i]);
}

}  // namespace

int LiveControlResolve(const char* directory, const char* name, std::string* path, const char** why) {
    if (!directory || !*directory) {
        *why = "no settings directory (--settings-dir)";
        return 0;
    }
    if (!name || !NameAllowed(name)) {
        *why = "not a plain file name";
        return 0;
    }
    char base[PATH_MAX], file[PATH_MAX];
    // Both paths are resolved before they are compared, since a symbolic link in either would make
    // a comparison of the text meaningless.
    if (!realpath(directory, base)) {
        *why = "the settings directory cannot be resolved";
        return 0;
    }
    std::string joined = std::string(base) + "/" + name;
    if (!realpath(joined.c_str(), file)) {
        *why = errno == ENOENT ? "no such file" : "cannot be resolved";
        return 0;
    }
    // With base /srv/set (n = 8), /srv/set/a passes; /srv/set2/a fails because file[8] is '2', and
    // /srv/set/x/a fails on the further slash.
    const size_t n = std::strlen(base);
    // Inside: the resolved directory, then a '/' (the root directory ends in one already).
    const bool inside = std::strncmp(file, base, n) == 0 && (file[n] == '/' || (n == 1 && base[0] == '/')) &&
                        std::strchr(file + n + (n == 1 ? 0 : 1), '/') == nullptr;
    if (!inside) {
        *why = "outside the settings directory";
        return 0;
    }
    struct stat info;
    if (stat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = "not a regular file";
        return 0;
    }
    *path = file;
    return 1;
}

int LiveControlBypass(const char* key, bool bypassed, const char** why) {
    for (const SwitchRow& row : SWITCH_TABLE) {
        if (strcasecmp(row.key, key ? key : "") != 0) continue;
        // The copy starts from the running values, so the fields this switch does not touch
        // compare equal and are not written.
        DspParameters next = DspProgramProcessor()->parameters;
        *SwitchFlag(&next, row) = bypassed ? 1 : 0;
        StoreChanged(next);
        return 1;
    }
    *why = "no such switch";
    return 0;
}

int LiveControlSet(const char* key, const char* position, int32_t* applied, const char** why) {
    const int index = ParameterFind(key ? key : "");
    if (index < 0) {
        *why = "no such control";
        return 0;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long value = std::strtol(position ? position : "", &end, 10);
    // Text after the digits, as in "12x", leaves *end non-zero. The range test also makes the cast
    // to 32 bits below lossless; the control's own limits come from ParameterClamp.
    if (!position || end == position || *end || errno == ERANGE || value < -100000 || value > 100000) {
        *why = "the position must be a whole number";
        return 0;
    }
    const ParameterRow& row = PARAMETER_TABLE[index];
    const int32_t clamped = ParameterClamp(row, static_cast<int32_t>(value));
    DspParameters next = DspProgramProcessor()->parameters;
    ParameterApply(&next, row, clamped);
    StoreChanged(next);
    *applied = clamped;
    return 1;
}

// An index outside the switch table reads as not bypassed.
int LiveControlBypassed(int index) {
    if (index < 0 || index >= SWITCH_ROWS) return 0;
    return DspParamLoad(*SwitchFlag(&DspProgramProcessor()->parameters, SWITCH_TABLE[index])) != 0;
}
