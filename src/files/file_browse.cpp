/*
 * Keeps a path box, a directory list, a file list and a name box in step, for dialogs that pass
 * their commands to BrowseCommand. No directory is stored here: the path box holds it, and the
 * handlers read it back and refill the lists from it. A separate modal dialog edits the extension
 * in the caller's buffer, after which the caller can refill the file list with BrowseRefillFiles.
 */
#include "files/file_browse.h"

#include <cstring>

#include "platform/controls/controls.h"
#include "platform/controls/list_helpers.h"
#include "platform/core/message_box.h"
#include "platform/core/text.h"

namespace {

enum : int {
    ID_FILTER_OK = 103,
    ID_FILTER_TEXT = 1001,
    ID_FILTER_CANCEL = 1013,
};

void Up(WindowHandle dialog, const BrowseContext& c) {
    char path[MAX_PATH_CHARS];
    BrowseItemText(dialog, BROWSE_PATH, path);
    PathUp(path);
    FillDirectoryList(DialogGetItem(dialog, BROWSE_DIRECTORIES), path, c.caption);
    DialogSetItemText(dialog, BROWSE_PATH, path);
    FillFileList(DialogGetItem(dialog, BROWSE_FILES), path, c.extension, c.caption);
    // Emptied because the name belonged to the directory just left.
    DialogSetItemText(dialog, BROWSE_NAME, "");
}

// The entry is copied out of the list before BrowseRefill replaces the list's contents. Without a
// selection the index is negative and nothing changes. Unlike Up, this leaves the name box as it
// was.
void DirectoryChosen(WindowHandle dialog, const BrowseContext& c) {
    WindowHandle list = DialogGetItem(dialog, BROWSE_DIRECTORIES);
    const int index = ListBoxGetSelection(list);
    if (index < 0) return;
    char entry[MAX_PATH_CHARS], path[MAX_PATH_CHARS], joined[MAX_PATH_CHARS];
    if (ListBoxGetText(list, index, entry, sizeof entry) < 0) return;
    BrowseItemText(dialog, BROWSE_PATH, path);
    PathJoin(joined, path, entry, sizeof joined);
    DialogSetItemText(dialog, BROWSE_PATH, joined);
    BrowseRefill(dialog, joined, c);
}

void FileChosen(WindowHandle dialog) {
    WindowHandle list = DialogGetItem(dialog, BROWSE_FILES);
    const int index = ListBoxGetSelection(list);
    char entry[MAX_PATH_CHARS];
    if (index < 0 || ListBoxGetText(list, index, entry, sizeof entry) < 0) return;
    DialogSetItemText(dialog, BROWSE_NAME, entry);
}

struct Filter {
    char* extension;
    const char* caption;
    bool topMost;
};

// The dialog's user data points at the Filter on BrowseFilterRun's stack. The pointer stays valid
// because the modal run ends before that function returns.
intptr_t FilterProcedure(WindowHandle dialog, unsigned message, uintptr_t wparam, intptr_t lparam) {
    if (message == MSG_DIALOG_INIT) {
        WindowSetUserData(dialog, lparam);
        auto* f = reinterpret_cast<Filter*>(lparam);
        if (f->topMost) WindowSetPosition(dialog, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE);
        DialogSetItemText(dialog, ID_FILTER_TEXT, f->extension);
        return 1;
    }
    auto* f = reinterpret_cast<Filter*>(WindowGetUserData(dialog));
    // Messages can arrive before MSG_DIALOG_INIT has stored the pointer; they get the default
    // handling.
    if (f == nullptr) return 0;
    if (message == MSG_CLOSE) return 1;  // only OK and Cancel end it
    if (message != MSG_COMMAND) return 0;
    switch (CommandId(wparam)) {
        case ID_FILTER_OK: {
            char text[MAX_PATH_CHARS];
            BrowseItemText(dialog, ID_FILTER_TEXT, text);
            // Tested first, so the strcpy below copies at most three characters and the
            // terminator: "abc" passes, "abcd" is refused and the dialog stays open.
            if (std::strlen(text) >= 4) {
                MessageBoxShow(dialog, "Extension Too Long", f->caption, MB_OK_ONLY);
            } else if (text[0] == '\0') {
                MessageBoxShow(dialog, "No Extension", f->caption, MB_OK_ONLY);
            } else if (std::strcmp(text, f->extension) != 0) {
                std::strcpy(f->extension, text);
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

}  // namespace

void BrowseItemText(WindowHandle dialog, int id, char* out) {
    // Set first, so the caller reads an empty string if the call below writes nothing.
    out[0] = '\0';
    DialogGetItemText(dialog, id, out, MAX_PATH_CHARS);
}

void BrowseRefill(WindowHandle dialog, const char* path, const BrowseContext& c) {
    FillDirectoryList(DialogGetItem(dialog, BROWSE_DIRECTORIES), path, c.caption);
    FillFileList(DialogGetItem(dialog, BROWSE_FILES), path, c.extension, c.caption);
}

void BrowseRefillFiles(WindowHandle dialog, const BrowseContext& c) {
    char path[MAX_PATH_CHARS];
    BrowseItemText(dialog, BROWSE_PATH, path);
    FillFileList(DialogGetItem(dialog, BROWSE_FILES), path, c.extension, c.caption);
    DialogSetItemText(dialog, BROWSE_NAME, "");
}

// Other notifications from the two lists also return 1, so the caller does not handle these
// identifiers again.
int BrowseCommand(WindowHandle dialog, int id, unsigned code, const BrowseContext& c) {
    switch (id) {
        case BROWSE_UP: Up(dialog, c); return 1;
        case BROWSE_DIRECTORIES:
            if (code == LIST_SELECTION_CHANGED) DirectoryChosen(dialog, c);
            return 1;
        case BROWSE_FILES:
            if (code == LIST_SELECTION_CHANGED) FileChosen(dialog);
            return 1;
        default: return 0;
    }
}

intptr_t BrowseFilterRun(const DialogTemplate* filterTemplate, WindowHandle owner, char* extension,
                         const char* caption, bool topMost) {
    Filter f{extension, caption, topMost};
    return DialogRunModal(filterTemplate, owner, FilterProcedure, reinterpret_cast<intptr_t>(&f));
}
