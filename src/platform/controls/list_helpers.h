// Directory and file lists of the selector dialogs.
#pragma once

#include "platform/ui/window.h"

// Empties the list, then adds every sub-directory of the path except "." and ".."; with an
// empty path, every mounted volume instead ("/" first, each with its trailing '/'; none:
// "Cant Find Drive Info"). Sets the horizontal extent to 8 pixels per character of the
// longest entry. A refused entry stops the filling with "List Box Load Error". Messages are
// OK boxes with the given caption, owned by the list's dialog. Returns 1, or 0 after a message.
int FillDirectoryList(WindowHandle list, const char* path, const char* caption);
// The same for the non-directory entries of the path named "*." + extension.
int FillFileList(WindowHandle list, const char* path, const char* extension, const char* caption);
