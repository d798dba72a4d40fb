// The window program's first start in a directory (no program INI file there yet): the
// presets are copied beside the INI file, into the directory where the settings file
// selector saves a name given without a path, so that it lists them there. User interface
// thread, before the window exists.
#pragma once

// Returns the number of presets copied (0 when this is not a first start).
int FirstStartListPresets();
