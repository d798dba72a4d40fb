#include "app/settings_selector.h"

#include "app/general_settings.h"
#include "controls/bypass_switch.h"
#include "controls/parameter_control.h"
#include "files/settings_dialog.h"

WindowHandle SettingsSelectorCreate(WindowHandle mainWindow) {
    SettingsOperations operations{};
    operations.controlsSave = ControlsSave;
    operations.switchesSave = SwitchesSave;
    operations.controlsLoad = ControlsLoad;
    operations.switchesLoad = SwitchesLoad;
    return SettingsDialogCreate(mainWindow, ProgramIniPath(), &operations);
}
