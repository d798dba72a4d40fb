// Byte-string helpers. A result bounded by n holds at most n - 1 characters and a
// terminator; n = 0 writes nothing. Paths use '/' between components.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MAX_PATH_CHARS = 260;  // every path and name buffer

// directory + '/' (when directory is non-empty and does not end in one) + name
// without one leading '/'.
void PathJoin(char* out, const char* directory, const char* name, size_t n);
// PathJoin with a relative directory made absolute (symbolic links and "." resolved), the
// one form the program shows a file's path in; a directory that cannot be resolved is
// joined as it stands.
void PathJoinForDisplay(char* out, const char* directory, const char* name, size_t n);
// The directory as PathJoinForDisplay shows it, bounded by n: a relative one made absolute;
// "" and one that cannot be resolved as they stand.
void PathAbsolute(char* out, const char* directory, size_t n);

// 1 when the path can be made the current directory (which is restored), else 0.
int DirectoryExists(const char* path);
// 1 when a file (not a directory) of that path exists.
int FileExists(const char* path);

// Value of the last run of decimal digits, negative when '-' stands directly before
// it, 0 without digits. Wraps at 32 bits like the digit parser below.
int32_t TextToInt(const char* text);
void IntToText(char* out, int32_t value, size_t n);
// Needs room for 11 bytes.
void UIntToText(char* out, uint32_t value);
// Decimal value of a text of digits only, wrapping at 32 bits; 0 for "" or any other character.
uint32_t DigitsToUInt(const char* text);
// The text (null counts as "") cut to fit the bound n.
void TextCopyCut(char* out, const char* text, size_t n);
// Cuts trailing spaces in place; returns the text after its leading spaces.
char* TrimSpaces(char* text);
// Cuts the name at its last dot (trailing spaces ignored, a dot in the first position does
// not count) and appends "." and the extension, bounded by n. Works in place (out == name).
void ForceExtension(char* name, const char* extension, size_t n);
// Removes the last component in place; a path with no separator after its first
// character becomes empty (shown as the drive list).
void PathUp(char* path);
