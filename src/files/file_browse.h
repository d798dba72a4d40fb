// What the two file selectors share: the path box, the directory and file lists and the
// name box with their identifiers, Up and the choice of a directory or a file, and the
// dialog that changes the extension filter.
#pragma once

#include "platform/controls/dialog.h"

enum : int {
    BROWSE_UP = 1000,
    BROWSE_PATH = 1001,  // read-only: the directory shown
    BROWSE_DIRECTORIES = 1002,
    BROWSE_NAME = 1004,  // the file name typed or chosen
    BROWSE_FILES = 1005,
};

// The lists' messages carry the caption; files are listed by the extension.
struct BrowseContext {
    const char* extension;
    const char* caption;
};

// Text of an item, at most MAX_PATH_CHARS - 1 characters.
void BrowseItemText(WindowHandle dialog, int id, char* out);
// Both lists for a path; an empty path shows the drive list.
void BrowseRefill(WindowHandle dialog, const char* path, const BrowseContext& context);
// The file list for the path box, the name box emptied (after the extension changed).
void BrowseRefillFiles(WindowHandle dialog, const BrowseContext& context);
// Up, a selection change in either list: 1 when the command was one of these.
int BrowseCommand(WindowHandle dialog, int id, unsigned code, const BrowseContext& context);

// Runs the filter dialog modally over the owner; extension is a MAX_PATH_CHARS buffer. OK
// with one to three characters that differ from it (case counts) stores them and returns
// DIALOG_OK; the same text or Cancel returns DIALOG_CANCEL. Its messages carry the caption.
intptr_t BrowseFilterRun(const DialogTemplate* filterTemplate, WindowHandle owner, char* extension,
                         const char* caption, bool topMost);
