// Which file a name stands for, whatever its spelling: an existing file by device and
// inode; a file still to be made by its nearest existing folder's device and inode and the
// rest of the path below it, as the kernel will resolve it ("./od/x.wav", "od//x.wav" and
// "od/x.wav" are one file, made or not, and so is a name through a link to its folder).
#pragma once

#include <sys/types.h>

#include <string>

struct PathId {
    bool known = false;   // false when not even a folder of it could be found
    bool exists = false;  // the file itself exists
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;   // of the file, when it exists
    std::string rest;  // below the existing folder; empty when the file exists
};

PathId PathIdentify(const char* path);
bool PathSame(const PathId& a, const PathId& b);
