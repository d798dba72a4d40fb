// The settings file selector wired to the program's modules: what a settings file holds is
// saved and loaded through the parameter controls, the bypass switches and the equaliser.
#pragma once

#include "platform/core/handle.h"

// Creates the selector hidden, owned by the main window (after the panels and the
// equaliser sections exist); it loads the last settings file at once. Null when refused.
WindowHandle SettingsSelectorCreate(WindowHandle mainWindow);
