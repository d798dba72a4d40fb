/*
 * Fills a list box from a directory or volume listing and sets its horizontal scroll range. Both
 * fill functions empty the list, hand AddOne to a listing call with a Filling on the stack as
 * shared state, and let Finish turn that state into the extent, the error box and the return
 * value.
 */
#include "platform/controls/list_helpers.h"

#include <algorithm>
#include <cstring>

#include "platform/controls/controls.h"
#include "platform/core/file.h"
#include "platform/core/message_box.h"

namespace {

constexpr int PIXELS_PER_CHARACTER = 8;

struct Filling {
    WindowHandle list;
    // Counted in bytes by strlen. A longest name of 20 bytes gives an extent of 160 pixels in
    // Finish.
    size_t longest = 0;
    int entries = 0;
    bool refused = false;
};

// Returning 0 stops at the first refused name; the names added before it stay in the list and
// still set the extent.
int AddOne(const char* name, void* userData) {
    auto* f = static_cast<Filling*>(userData);
    if (ListBoxAddString(f->list, name) < 0) {
        f->refused = true;
        return 0;
    }
    ++f->entries;
    f->longest = std::max(f->longest, std::strlen(name));
    return 1;
}

int Finish(const Filling& f, const char* caption) {
    ListBoxSetHorizontalExtent(f.list, static_cast<int>(f.longest) * PIXELS_PER_CHARACTER);
    if (f.refused) {
        MessageBoxShow(WindowGetRoot(f.list), "List Box Load Error", caption, MB_OK_ONLY);
        return 0;
    }
    return 1;
}

}  // namespace

int FillDirectoryList(WindowHandle list, const char* path, const char* caption) {
    if (!WindowIsAlive(list)) return 0;
    ListBoxReset(list);
    Filling f{list};
    if (!path || !path[0]) {
        VolumeList(AddOne, &f);
        // No entries after a refusal is a different case: volumes were found but the list took
        // none, so Finish reports it.
        if (f.entries == 0 && !f.refused) {
            ListBoxSetHorizontalExtent(list, 0);
            MessageBoxShow(WindowGetRoot(list), "Cant Find Drive Info", caption, MB_OK_ONLY);
            return 0;
        }
        return Finish(f, caption);
    }
    DirectoryListSubdirectories(path, AddOne, &f);  // an unreadable directory lists nothing
    return Finish(f, caption);
}

int FillFileList(WindowHandle list, const char* path, const char* extension, const char* caption) {
    if (!WindowIsAlive(list)) return 0;
    ListBoxReset(list);
    Filling f{list};
    // With the drive list shown there is no directory, so no files.
    if (path && path[0]) DirectoryListFiles(path, extension ? extension : "", AddOne, &f);
    return Finish(f, caption);
}
