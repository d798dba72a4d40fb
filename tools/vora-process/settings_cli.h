// Settings without the window: --write-settings, --set and the warnings about what a
// settings file holds (errors with --strict).
#pragma once

#include <vector>

#include "cli_options.h"
#include "files/settings_keys.h"

// Writes the default settings file named by --write-settings. The exit status.
int SettingsCliWriteDefaults(const char* path);

// Resolves every --set and checks the settings file and the --set values, printing each
// warning (or, with --strict, each error). 0, or the exit status.
int SettingsCliPrepare(const Options& o, std::vector<SettingsOverride>* overrides);
