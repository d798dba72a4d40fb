// Every file a run writes compared, as files (whatever the spelling), with every other it
// writes and with every file it reads, before the first byte is written.
#pragma once

#include <vector>

struct NamedFile {
    const char* role;  // "output", "report", "meters file", "input file", "settings file"
    const char* path;
};

// 1 when no two name one file and no output names an existing file that is not a regular
// file; else 0 with the message (after the file's name) in text.
int NameCheckClashes(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs, char* text,
                     unsigned long n);
