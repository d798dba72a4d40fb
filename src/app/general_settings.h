// The program's general settings (section "GENERAL" of "VORA.INI" in the start-up
// directory) and the main window's placement, kept in percent of the screen.
// User interface thread only.
#pragma once

#include <cstdint>

#include "platform/core/text.h"
#include "platform/ui/window.h"

constexpr const char* PROGRAM_INI_NAME = "VORA.INI";
constexpr const char* GENERAL_SECTION = "GENERAL";

struct GeneralSettings {
    char inputPath[MAX_PATH_CHARS];   // directory of the input WAVE file
    char inputFile[MAX_PATH_CHARS];   // empty: the capture device is the input
    char outputPath[MAX_PATH_CHARS];
    char outputFile[MAX_PATH_CHARS];  // empty: no recording possible
    int32_t outputDevice;
    int32_t inputDevice;
    int32_t sampleRate;               // Hz; used as read, the device dialog limits it
    int32_t queueBlocks;              // output queue in blocks, key QueueBlocks (2..24, 1 on JACK; default 15)
};

// The one instance, for the life of the process. The sample rate is handed around by
// reference (&GeneralSettingsGet()->sampleRate).
GeneralSettings* GeneralSettingsGet();
// The INI path fixed by GeneralSettingsLoad; empty before.
const char* ProgramIniPath();
// The main window's placement record: read at start, kept up to date on every move.
WindowPlacement* MainWindowPlacement();

// Takes the current directory, reads every key (missing keys give their defaults) and the
// placement (left 0, top 0, 800 x 600, show state 9 when that cannot be read). Returns 1,
// or 0 when the current directory cannot be had (the INI path is then "VORA.INI").
int GeneralSettingsLoad();
// Placement of the main window (its present one when it still exists, else the kept
// record), then the file names, devices and rate. Returns 1, or 0 when a write failed.
int GeneralSettingsSave(WindowHandle mainWindow);

// Keys "X", "Y", "Width", "Height" (percent of the screen) and "Status" (show state).
// Load fills the show state and the normal rectangle; 0 when the screen size cannot be
// had or a value is empty after trimming. Save writes the five keys; 0 without a screen.
int PlacementLoad(const char* iniPath, const char* section, WindowPlacement* placement);
int PlacementSave(const char* iniPath, const char* section, WindowPlacement* placement);
