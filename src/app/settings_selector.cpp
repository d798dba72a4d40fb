/*
 * Gathers the save and load functions of the controls, switches and equaliser into one table and
 * hands it, with the program's ini path, to the settings dialog, which works on those modules
 * through it.
 */
#include "app/settings_selector.h"

#include "app/general_settings.h"
#include "controls/bypass_switch.h"
#include "controls/parameter_control.h"
#include "eq/eq_window.h"
#include "files/settings_dialog.h"

WindowHandle SettingsSelectorCreate(WindowHandle mainWindow) {
    SettingsOperations operations{};
    operations.controlsSave = ControlsSave;
    operations.switchesSave = SwitchesSave;
    operations.controlsLoad = ControlsLoad;
    operations.switchesLoad = SwitchesLoad;
    operations.eqSave = EqSave;
    operations.eqLoad = EqLoad;
    operations.eqSelectSection = EqSelectSection;
    return SettingsDialogCreate(mainWindow, ProgramIniPath(), &operations);
}
