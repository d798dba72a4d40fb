// The web page's files, built into the program from tools/vora-live/web/.
#pragma once

#include <cstddef>

struct LiveWebFile {
    const char* path;  // "/index.html"
    const char* type;  // its Content-Type
    const char* data;
    size_t size;
};

// The file served at this path, or null.
const LiveWebFile* LiveWebFind(const char* path);
