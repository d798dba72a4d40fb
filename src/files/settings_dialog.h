// The settings file selector: a modeless dialog (template 109, created hidden, owned by the
// main window) in which the user opens, saves, creates and saves under a new name the files
// that hold every slider, switch and equaliser setting. The current file is kept in
// "GENERAL" of the program INI file: loaded when the dialog is created, written back at the
// end of the program. User interface thread only.
#pragma once

#include <string>

#include "platform/core/handle.h"

// How a settings file is saved and loaded: controls, switches, equaliser, in this order,
// each with the file's path. The program hands in its modules' operations; a null entry is
// skipped.
struct SettingsOperations {
    int (*controlsSave)(const char* path);
    int (*switchesSave)(const char* path);
    int (*eqSave)(const char* path);
    int (*controlsLoad)(const char* path);
    int (*switchesLoad)(const char* path);
    int (*eqLoad)(const char* path);
    int (*eqSelectSection)(int index);  // -1: the stored current section
};

constexpr const char* SETTINGS_DIALOG_CAPTION = "VORA";
constexpr const char* SETTINGS_DEFAULT_EXTENSION = "set";

// Creates the dialog, hidden, and initialises it: reads the current file's keys from the
// program INI file and loads that file when it exists, else selects the stored equaliser
// section. The operations are copied. Returns the dialog's window, or null.
WindowHandle SettingsDialogCreate(WindowHandle mainWindow, const char* iniPath,
                                  const SettingsOperations* operations);
// The end of the program: writes "Settings Path", "Settings File" and "Settings Extension"
// and saves into the current file, which the profile writer creates again if it was
// removed. Without a current file nothing is saved. Does nothing when the dialog was never
// initialised; its window may already be gone. When the current file cannot be written
// (full disk, read-only directory, not a regular file) the settings go into a recovery
// file beside the program INI ("NAME.set.unsaved") and 0 is returned with the message
// for the user in *message (may be null); 1 otherwise.
int SettingsDialogSaveAtExit(std::string* message = nullptr);
// The current file, the settings path joined to the settings file; "" when there is none.
const char* SettingsDialogCurrentFile();
