/*
 * Writes a default settings file, and turns the --set strings into key and value pairs that are
 * then checked together with the settings file. The default file is built as a temporary and put
 * at its path once it has been written and closed without error. Problems found by the check are
 * printed and stop the run only when strict is set, while an unknown key stops it either way.
 */
#include "settings_cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli_conventions.h"
#include "files/settings_load.h"
#include "offline/output_target.h"

int SettingsCliWriteDefaults(const char* path) {
    int temp = -1;
    const int fd = OutputTempCreate(path, &temp);
    FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        // Printed before the cleanup, since close may change errno.
        std::fprintf(stderr, "vora-process: %s: cannot create: %s\n", path, std::strerror(errno));
        if (fd >= 0) close(fd);
        OutputTempsRemove();
        return CLI_EXIT_FAILED;
    }
    const bool written = SettingsKeysWriteDefaults(f);
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    if (!written || !flushed || !closed || !OutputTempPublish(temp, path)) {
        std::fprintf(stderr, "vora-process: %s: write error: %s\n", path, std::strerror(errno));
        // main returns straight after this function, so the temporary has to be removed here.
        OutputTempsRemove();
        return CLI_EXIT_FAILED;
    }
    return CLI_EXIT_OK;
}

int SettingsCliPrepare(const Options& o, std::vector<SettingsOverride>* overrides) {
    // main passes o's own overrides here; the loop reads o.sets, so clearing them loses nothing.
    overrides->clear();
    for (const char* set : o.sets) {
        const char* eq = std::strchr(set, '=');
        // The first '=' splits, so A=B=C gives the key A and the value B=C.
        const std::string name(set, static_cast<size_t>(eq - set));
        const SettingsKey* key = SettingsKeyFind(name.c_str());
        if (!key) {
            return CliBadUsage("vora-process", "--set %s: no such key (an equaliser key needs its section: "
                               "\"Parametric EQ Section 1/Amp\"; --write-settings lists them)", set);
        }
        // Spaces and tabs around the value are dropped, leaving an empty string if it holds
        // nothing else.
        std::string value = eq + 1;
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        overrides->push_back({key, value});
    }
    // A file that cannot be read is refused later, with the other names.
    if (o.settings && SettingsCheckFile(o.settings) != SETTINGS_FILE_OK) return CLI_EXIT_OK;
    const std::vector<std::string> problems = SettingsKeysCheck(o.settings, *overrides);
    for (const std::string& p : problems) {
        std::fprintf(stderr, "vora-process: %s%s: %s\n", o.strict ? "" : "warning: ", o.settings ? o.settings : "settings",
                     p.c_str());
    }
    if (o.strict && !problems.empty()) return CLI_EXIT_FAILED;
    return CLI_EXIT_OK;
}
