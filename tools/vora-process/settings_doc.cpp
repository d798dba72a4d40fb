// settings-doc man|markdown: the settings file keys from the parameter table, as the
// vora-settings(5) manual page or as a Markdown table.
#include <cstdio>
#include <cstring>

#include "files/settings_keys.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "man") == 0) SettingsKeysWriteManual(stdout);
    else if (argc == 2 && std::strcmp(argv[1], "markdown") == 0) SettingsKeysWriteMarkdown(stdout);
    else {
        std::fputs("usage: settings-doc man|markdown\n", stderr);
        return 2;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
