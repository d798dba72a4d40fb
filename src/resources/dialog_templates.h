// Dialog templates 101 and 113 (wave file selector and its filter), 109 and 112 (settings
// file selector and its filter) and 110 (device selection), as data. Sizes in dialog units.
#pragma once

#include "platform/controls/dialog.h"

constexpr int RESOURCE_DIALOG_WAVE_FILE = 101;
constexpr int RESOURCE_DIALOG_SETTINGS_FILE = 109;
constexpr int RESOURCE_DIALOG_DEVICES = 110;
constexpr int RESOURCE_DIALOG_SETTINGS_FILTER = 112;
constexpr int RESOURCE_DIALOG_WAVE_FILTER = 113;

extern const DialogTemplate DIALOG_TEMPLATE_101;  // wave file selector
extern const DialogTemplate DIALOG_TEMPLATE_109;  // settings file selector (created hidden)
extern const DialogTemplate DIALOG_TEMPLATE_110;  // device selection
extern const DialogTemplate DIALOG_TEMPLATE_112;  // settings extension filter
extern const DialogTemplate DIALOG_TEMPLATE_113;  // wave file extension filter

// The template of a dialog resource, or null for an unknown id.
const DialogTemplate* ResourceDialog(int id);
