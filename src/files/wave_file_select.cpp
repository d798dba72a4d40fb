/*
 * Runs a modal dialog in which the user swaps, closes or keeps a wave file, and returns the file
 * that is current when it ends. The state of one run sits in a struct on the caller's stack; its
 * address travels through the dialog's init parameter into the window's user data, where the
 * handlers find it. Commands go first to the shared browse code, which handles the lists, and then
 * to the handlers here. The module's default path and extension buffers are edited in place, so
 * they carry over to the next run.
 */
#include "files/wave_file_select.h"

#include <cstring>

#include "files/file_browse.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog.h"
#include "platform/core/message_box.h"
#include "platform/core/text.h"
#include "resources/dialog_templates.h"

namespace {

constexpr const char* CAPTION = "Wave File Module";

enum : int {
    ID_QUIT = 103,
    ID_OPEN = 1006,
    ID_CLOSE = 1007,
    ID_FILTER = 1008,
};

// Lives for one modal run. name and path point into the caller's buffers, so a handler's write to
// them is visible to the caller at once; current must never be left pointing at a closed file,
// because it becomes the return value.
struct Selection {
    WaveFile* current;
    char* name;
    char* path;
    int output;
    const char* caption;
};

void Say(WindowHandle owner, const char* text) { MessageBoxShow(owner, text, CAPTION, MB_OK_ONLY); }

BrowseContext Browsing() { return {WaveFileExtension(), CAPTION}; }

void OnInit(WindowHandle dialog, Selection* s) {
    WindowSetPosition(dialog, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE);
    if (s->path[0] == '\0') {
        std::strncpy(s->path, WaveFileDefaultPath(), MAX_PATH_CHARS - 1);
        // strncpy leaves no terminator when the source fills the count.
        s->path[MAX_PATH_CHARS - 1] = '\0';
    }
    if (!DirectoryExists(s->path)) s->path[0] = '\0';
    // Shown absolute, so that Up climbs from where the program stands ("." has no parent).
    char shown[MAX_PATH_CHARS];
    PathAbsolute(shown, s->path, sizeof shown);
    BrowseRefill(dialog, shown, Browsing());
    DialogSetItemText(dialog, BROWSE_PATH, shown);
    DialogSetItemText(dialog, BROWSE_NAME, s->name);
    WindowSetText(dialog, s->caption);
}

// The directory it started in keeps the form it was given in (a relative one stays so).
bool StillWhereStarted(const Selection* s, const char* shown) {
    char started[MAX_PATH_CHARS];
    PathAbsolute(started, s->path, sizeof started);
    return std::strcmp(started, shown) == 0;
}

// Leaves the caller's path and file alone and only updates the module's default directory. If the
// run began at "." and the user did not move, "." is stored again and not its absolute form.
void OnQuit(WindowHandle dialog, const Selection* s) {
    char shown[MAX_PATH_CHARS];
    BrowseItemText(dialog, BROWSE_PATH, shown);
    std::memcpy(WaveFileDefaultPath(), StillWhereStarted(s, shown) ? s->path : shown, MAX_PATH_CHARS);
    DialogEnd(dialog, DIALOG_OK);
}

void OnOpen(WindowHandle dialog, Selection* s) {
    // Room for a join longer than a path may be: the open refuses it with its message,
    // instead of opening a cut name that would be another file.
    char path[MAX_PATH_CHARS], name[MAX_PATH_CHARS], full[2 * MAX_PATH_CHARS];
    BrowseItemText(dialog, BROWSE_PATH, path);
    if (path[0] == '\0') {
        Say(dialog, "Error: No Path");
        return;
    }
    BrowseItemText(dialog, BROWSE_NAME, name);
    if (name[0] == '\0') {
        Say(dialog, "Error.No File Specified");
        return;
    }
    // Done before the join, so the name handed back to the caller at the end carries the extension
    // too.
    ForceExtension(name, WaveFileExtension(), sizeof name);
    PathJoin(full, path, name, sizeof full);
    WaveFile* opened = s->output ? WaveFileOpenOutput(full, dialog) : WaveFileOpenInput(full, dialog);
    if (opened == nullptr) return;  // the module has said why
    // The old file is closed only once the new one is open, so a failed open leaves the current
    // file usable. For a moment both occupy a slot.
    if (s->current != nullptr) WaveFileClose(s->current, dialog);
    s->current = opened;
    if (!StillWhereStarted(s, path)) std::memcpy(s->path, path, MAX_PATH_CHARS);
    std::memcpy(s->name, name, MAX_PATH_CHARS);
    DialogEnd(dialog, DIALOG_OK);
}

void OnClose(WindowHandle dialog, Selection* s) {
    if (s->current != nullptr) {
        WaveFileClose(s->current, dialog);
        s->name[0] = '\0';
        DialogSetItemText(dialog, BROWSE_NAME, "");
        // The close frees the slot even when it reports an error, so the pointer is dropped
        // whatever the result.
        s->current = nullptr;
    }
    DialogEnd(dialog, 0);
}

void OnFilter(WindowHandle dialog) {
    // The filter dialog is given the module's own extension buffer; the file list is refilled only
    // after OK.
    if (BrowseFilterRun(&DIALOG_TEMPLATE_113, dialog, WaveFileExtension(), CAPTION, false) == DIALOG_OK)
        BrowseRefillFiles(dialog, Browsing());
}

Selection* SelectionOf(WindowHandle dialog) { return reinterpret_cast<Selection*>(WindowGetUserData(dialog)); }

intptr_t SelectorProcedure(WindowHandle dialog, unsigned message, uintptr_t wparam, intptr_t lparam) {
    if (message == MSG_DIALOG_INIT) {
        WindowSetUserData(dialog, lparam);
        OnInit(dialog, SelectionOf(dialog));
        return 1;
    }
    Selection* s = SelectionOf(dialog);
    // Messages that come before the init message find no selection stored and are left unhandled.
    if (s == nullptr) return 0;
    if (message == MSG_CLOSE) {
        OnQuit(dialog, s);
        return 1;
    }
    if (message != MSG_COMMAND) return 0;
    const unsigned id = CommandId(wparam);
    const unsigned code = CommandCode(wparam);
    if (BrowseCommand(dialog, static_cast<int>(id), code, Browsing())) return 1;
    switch (id) {
        case ID_QUIT: OnQuit(dialog, s); break;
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
