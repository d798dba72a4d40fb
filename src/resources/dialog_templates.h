// Dialog templates 101 and 113 (wave file selector and its filter), 109 and 112 (settings
// file selector and its filter) and 110 (device selection), as data. Sizes in dialog units.
#pragma once

#include "platform/controls/dialog.h"

constexpr int RESOURCE_DIALOG_WAVE_FILE = 101;
constexpr int RESOURCE_DIALOG_SETTINGS_FILE = 109;
constexpr int RESOURCE_DIALOG_DEVICES = 110;
constexpr int RESOURCE_DIALOG_SETTINGS_FILTER = 112;
constexpr int RESOURCE_DIALOG_WAVE_FILTER = 113;

// The template of a dialog resource, or null for an unknown id.
const DialogTemplate* ResourceDialog(int id);
