// Private-profile (INI) files: "[section]" lines followed by "key=value" lines.
// Section and key names compare without regard to case; the first section of a name
// and the first key within it win. A missing file, section or key gives the default.
#pragma once

#include <cstddef>

// Copies the value (or the default) into out, bounded by n; returns the characters copied.
// Surrounding blanks are dropped and a value in matching double or single quotes loses them.
size_t ProfileGetString(const char* section, const char* key, const char* defaultValue,
                        char* out, size_t n, const char* path);

// Sets key=value in the section, creating the file, section and key as needed and keeping
// every other line as it was. The file is replaced atomically. Returns 1, or 0 on failure.
int ProfileWriteString(const char* section, const char* key, const char* value, const char* path);
