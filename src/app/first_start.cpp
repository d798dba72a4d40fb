/*
 * Takes a missing program INI file as the sign to copy the presets; a copy problem is reported but
 * does not stop the start.
 */
#include "app/first_start.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/general_settings.h"
#include "files/preset.h"
#include "platform/core/text.h"

int FirstStartListPresets() {
    char directory[MAX_PATH_CHARS];
    if (!getcwd(directory, sizeof directory)) return 0;
    char ini[MAX_PATH_CHARS];
    PathJoin(ini, directory, PROGRAM_INI_NAME, sizeof ini);
    // Only ENOENT counts as missing: a file that cannot be checked for another reason sets off no
    // copy.
    if (access(ini, F_OK) == 0 || errno != ENOENT) return 0;
    std::string message;
    const int copied = PresetCopyInto(directory, &message);
    if (!message.empty()) std::fprintf(stderr, "vora: the presets were not all copied: %s\n", message.c_str());
    return copied;
}
