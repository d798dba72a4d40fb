#include "app/device_dialog.h"

#include "app/engine.h"
#include "app/general_settings.h"
#include "platform/audio/wave_device.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog.h"
#include "platform/core/message_box.h"
#include "resources/dialog_templates.h"

namespace {

constexpr const char* CAPTION = "VORA";

struct DeviceRun {
    WindowHandle owner;
    int opened;
};

DeviceRun* RunOf(WindowHandle dialog) { return reinterpret_cast<DeviceRun*>(WindowGetUserData(dialog)); }

// The edit box shows the list's selected entry (empty without one).
void ShowSelection(WindowHandle dialog, int listId, int editId) {
    WindowHandle list = DialogGetItem(dialog, listId);
    char text[WAVE_NAME_CHARS] = "";
    const int index = ListBoxGetSelection(list);
    if (index >= 0 && ListBoxGetText(list, index, text, sizeof text) < 0) text[0] = '\0';
    DialogSetItemText(dialog, editId, text);
}

// Names in device-number order; a number outside the list becomes 0, here and in the settings.
void FillList(WindowHandle dialog, int listId, int editId, int count, int (*name)(int, char*), int32_t* number) {
    WindowHandle list = DialogGetItem(dialog, listId);
    char text[WAVE_NAME_CHARS];
    for (int i = 0; i < count; ++i) {
        name(i, text);
        ListBoxAddString(list, text);
    }
    if (*number < 0 || *number >= count) *number = 0;
    ListBoxSetSelection(list, *number);
    ShowSelection(dialog, listId, editId);
}

void OnInit(WindowHandle dialog) {
    GeneralSettings* s = GeneralSettingsGet();
    WindowSetPosition(dialog, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE);
    // The engine's messages while the dialog is open are the dialog's: they stand above it
    // and it takes no input (a second Close) until they are answered.
    (void)EngineClose(dialog);
    // With every device closed the backends start afresh, so the lists show what the sound
    // server offers now (one that was not up when the program started, or was restarted).
    if (!EngineIsOpen()) WaveRestartBackends();
    const int rateId = s->sampleRate == 44100 ? DEVICE_DIALOG_RATE_44100 : DEVICE_DIALOG_RATE_48000;
    ButtonSetCheck(DialogGetItem(dialog, rateId), 1);
    const int inputs = WaveInGetNumDevs();
    const int outputs = WaveOutGetNumDevs();
    if (inputs == 0 && outputs == 0) {
        MessageBoxShow(dialog, DEVICE_DIALOG_NO_DEVICES, CAPTION, MB_OK_ONLY);
        DialogEnd(dialog, 0);
        return;
    }
    FillList(dialog, DEVICE_DIALOG_INPUT_LIST, DEVICE_DIALOG_INPUT_NAME, inputs, WaveInGetName, &s->inputDevice);
    FillList(dialog, DEVICE_DIALOG_OUTPUT_LIST, DEVICE_DIALOG_OUTPUT_NAME, outputs, WaveOutGetName,
             &s->outputDevice);
}

void OnClose(WindowHandle dialog, DeviceRun* run) {
    GeneralSettings* s = GeneralSettingsGet();
    s->sampleRate = ButtonGetCheck(DialogGetItem(dialog, DEVICE_DIALOG_RATE_44100)) ? 44100 : 48000;
    const int input = ListBoxGetSelection(DialogGetItem(dialog, DEVICE_DIALOG_INPUT_LIST));
    const int output = ListBoxGetSelection(DialogGetItem(dialog, DEVICE_DIALOG_OUTPUT_LIST));
    if (input >= 0) s->inputDevice = input;
    if (output >= 0) s->outputDevice = output;
    // A close that failed (here or before) left devices open: try once more. Opening over
    // them would leave them running, with their notifications on the new ring set-up.
    if (EngineIsOpen()) (void)EngineClose(dialog);
    run->opened = !EngineIsOpen() && EngineOpen(dialog);
    DialogEnd(dialog, DIALOG_OK);
}

intptr_t DeviceProcedure(WindowHandle dialog, unsigned message, uintptr_t wparam, intptr_t lparam) {
    if (message == MSG_DIALOG_INIT) {
        WindowSetUserData(dialog, lparam);
        OnInit(dialog);
        return 1;
    }
    DeviceRun* run = RunOf(dialog);
    if (!run) return 0;
    if (message == MSG_CLOSE) {
        OnClose(dialog, run);
        return 1;
    }
    if (message != MSG_COMMAND) return 0;
    const unsigned code = CommandCode(wparam);
    switch (CommandId(wparam)) {
        case DEVICE_DIALOG_CLOSE: OnClose(dialog, run); break;
        case DEVICE_DIALOG_INPUT_LIST:
            if (code == LIST_SELECTION_CHANGED)
                ShowSelection(dialog, DEVICE_DIALOG_INPUT_LIST, DEVICE_DIALOG_INPUT_NAME);
            break;
        case DEVICE_DIALOG_OUTPUT_LIST:
            if (code == LIST_SELECTION_CHANGED)
                ShowSelection(dialog, DEVICE_DIALOG_OUTPUT_LIST, DEVICE_DIALOG_OUTPUT_NAME);
            break;
        default: break;  // Esc included: the dialog stays
    }
    return 1;
}

}  // namespace

int DeviceDialogRun(WindowHandle owner) {
    DeviceRun run{owner, 0};
    DialogRunModal(&DIALOG_TEMPLATE_110, owner, DeviceProcedure, reinterpret_cast<intptr_t>(&run));
    return run.opened;
}
