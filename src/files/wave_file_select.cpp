#include "files/wave_file_select.h"

#include <cstring>

#include "platform/controls/controls.h"
#include "platform/controls/dialog.h"
#include "platform/controls/list_helpers.h"
#include "platform/core/message_box.h"
#include "platform/core/text.h"
#include "resources/dialog_templates.h"

namespace {

constexpr const char* CAPTION = "Wave File Module";

enum : int {
    ID_QUIT = 103,
    ID_UP = 1000,
    ID_PATH = 1001,
    ID_DIRECTORIES = 1002,
    ID_NAME = 1004,
    ID_FILES = 1005,
    ID_OPEN = 1006,
    ID_CLOSE = 1007,
    ID_FILTER = 1008,
    ID_FILTER_TEXT = 1001,
    ID_FILTER_OK = 103,
    ID_FILTER_CANCEL = 1013,
};

struct Selection {
    WaveFile* current;
    char* name;
    char* path;
    int output;
    const char* caption;
};

void Say(WindowHandle owner, const char* text) { MessageBoxShow(owner, text, CAPTION, MB_OK_ONLY); }

void ItemText(WindowHandle dialog, int id, char* out) {
    out[0] = '\0';
    DialogGetItemText(dialog, id, out, MAX_PATH_CHARS);
}

// Both lists for a path; an empty path shows the drive list.
void Refill(WindowHandle dialog, const char* path) {
    FillDirectoryList(DialogGetItem(dialog, ID_DIRECTORIES), path, CAPTION);
    FillFileList(DialogGetItem(dialog, ID_FILES), path, WaveFileExtension(), CAPTION);
}

void OnInit(WindowHandle dialog, Selection* s) {
    WindowSetPosition(dialog, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE);
    if (s->path[0] == '\0') {
        std::strncpy(s->path, WaveFileDefaultPath(), MAX_PATH_CHARS - 1);
        s->path[MAX_PATH_CHARS - 1] = '\0';
    }
    if (!DirectoryExists(s->path)) s->path[0] = '\0';
    Refill(dialog, s->path);
    DialogSetItemText(dialog, ID_PATH, s->path);
    DialogSetItemText(dialog, ID_NAME, s->name);
    WindowSetText(dialog, s->caption);
}

void OnQuit(WindowHandle dialog) {
    ItemText(dialog, ID_PATH, WaveFileDefaultPath());
    DialogEnd(dialog, DIALOG_OK);
}

void OnUp(WindowHandle dialog) {
    char path[MAX_PATH_CHARS];
    ItemText(dialog, ID_PATH, path);
    PathUp(path);
    FillDirectoryList(DialogGetItem(dialog, ID_DIRECTORIES), path, CAPTION);
    DialogSetItemText(dialog, ID_PATH, path);
    FillFileList(DialogGetItem(dialog, ID_FILES), path, WaveFileExtension(), CAPTION);
    DialogSetItemText(dialog, ID_NAME, "");
}

void OnDirectoryChosen(WindowHandle dialog) {
    WindowHandle list = DialogGetItem(dialog, ID_DIRECTORIES);
    const int index = ListBoxGetSelection(list);
    if (index < 0) return;
    char entry[MAX_PATH_CHARS], path[MAX_PATH_CHARS], joined[MAX_PATH_CHARS];
    if (ListBoxGetText(list, index, entry, sizeof entry) < 0) return;
    ItemText(dialog, ID_PATH, path);
    PathJoin(joined, path, entry, sizeof joined);
    DialogSetItemText(dialog, ID_PATH, joined);
    Refill(dialog, joined);
}

void OnFileChosen(WindowHandle dialog) {
    WindowHandle list = DialogGetItem(dialog, ID_FILES);
    const int index = ListBoxGetSelection(list);
    char entry[MAX_PATH_CHARS];
    if (index < 0 || ListBoxGetText(list, index, entry, sizeof entry) < 0) return;
    DialogSetItemText(dialog, ID_NAME, entry);
}

void OnOpen(WindowHandle dialog, Selection* s) {
    // Room for a join longer than a path may be: the open refuses it with its message,
    // instead of opening a cut name that would be another file.
    char path[MAX_PATH_CHARS], name[MAX_PATH_CHARS], full[2 * MAX_PATH_CHARS];
    ItemText(dialog, ID_PATH, path);
    if (path[0] == '\0') {
        Say(dialog, "Error: No Path");
        return;
    }
    ItemText(dialog, ID_NAME, name);
    if (name[0] == '\0') {
        Say(dialog, "Error.No File Specified");
        return;
    }
    ForceExtension(name, WaveFileExtension(), sizeof name);
    PathJoin(full, path, name, sizeof full);
    WaveFile* opened = s->output ? WaveFileOpenOutput(full, dialog) : WaveFileOpenInput(full, dialog);
    if (opened == nullptr) return;  // the module has said why
    if (s->current != nullptr) WaveFileClose(s->current, dialog);
    s->current = opened;
    std::memcpy(s->path, path, MAX_PATH_CHARS);
    std::memcpy(s->name, name, MAX_PATH_CHARS);
    DialogEnd(dialog, DIALOG_OK);
}

void OnClose(WindowHandle dialog, Selection* s) {
    if (s->current != nullptr) {
        WaveFileClose(s->current, dialog);
        s->name[0] = '\0';
        DialogSetItemText(dialog, ID_NAME, "");
        s->current = nullptr;
    }
    DialogEnd(dialog, 0);
}

intptr_t FilterProcedure(WindowHandle dialog, unsigned message, uintptr_t wparam, intptr_t) {
    if (message == MSG_DIALOG_INIT) {
        DialogSetItemText(dialog, ID_FILTER_TEXT, WaveFileExtension());
        return 1;
    }
    if (message == MSG_CLOSE) return 1;  // only OK and Cancel end it
    if (message != MSG_COMMAND) return 0;
    switch (CommandId(wparam)) {
        case ID_FILTER_OK: {
            char text[MAX_PATH_CHARS];
            ItemText(dialog, ID_FILTER_TEXT, text);
            if (std::strlen(text) >= 4) {
                Say(dialog, "Extension Too Long");
            } else if (text[0] == '\0') {
                Say(dialog, "No Extension");
            } else if (std::strcmp(text, WaveFileExtension()) != 0) {
                std::strcpy(WaveFileExtension(), text);
                DialogEnd(dialog, DIALOG_OK);
            } else {
                DialogEnd(dialog, DIALOG_CANCEL);
            }
            return 1;
        }
        case ID_FILTER_CANCEL:
            DialogEnd(dialog, DIALOG_CANCEL);
            return 1;
        default:
            return 1;  // Esc and everything else are ignored
    }
}

void OnFilter(WindowHandle dialog) {
    if (DialogRunModal(&DIALOG_TEMPLATE_113, dialog, FilterProcedure, 0) != DIALOG_OK) return;
    char path[MAX_PATH_CHARS];
    ItemText(dialog, ID_PATH, path);
    FillFileList(DialogGetItem(dialog, ID_FILES), path, WaveFileExtension(), CAPTION);
    DialogSetItemText(dialog, ID_NAME, "");
}

Selection* SelectionOf(WindowHandle dialog) { return reinterpret_cast<Selection*>(WindowGetUserData(dialog)); }

intptr_t SelectorProcedure(WindowHandle dialog, unsigned message, uintptr_t wparam, intptr_t lparam) {
    if (message == MSG_DIALOG_INIT) {
        WindowSetUserData(dialog, lparam);
        OnInit(dialog, SelectionOf(dialog));
        return 1;
    }
    Selection* s = SelectionOf(dialog);
    if (s == nullptr) return 0;
    if (message == MSG_CLOSE) {
        OnQuit(dialog);
        return 1;
    }
    if (message != MSG_COMMAND) return 0;
    const unsigned id = CommandId(wparam);
    const unsigned code = CommandCode(wparam);
    switch (id) {
        case ID_QUIT: OnQuit(dialog); break;
        case ID_UP: OnUp(dialog); break;
        case ID_DIRECTORIES:
            if (code == LIST_SELECTION_CHANGED) OnDirectoryChosen(dialog);
            break;
        case ID_FILES:
            if (code == LIST_SELECTION_CHANGED) OnFileChosen(dialog);
            break;
        case ID_OPEN: OnOpen(dialog, s); break;
        case ID_CLOSE: OnClose(dialog, s); break;
        case ID_FILTER: OnFilter(dialog); break;
        default: break;  // Esc included: the dialog stays
    }
    return 1;
}

}  // namespace

WaveFile* WaveFileSelect(WaveFile* current, char* name, char* path, int output, WindowHandle owner,
                         const char* caption) {
    Selection s{current, name, path, output, caption};
    // The dialog's result is the file it ends with; one that could not be shown changes nothing.
    DialogRunModal(&DIALOG_TEMPLATE_101, owner, SelectorProcedure, reinterpret_cast<intptr_t>(&s));
    return s.current;
}
