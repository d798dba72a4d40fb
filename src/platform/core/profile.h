// Private-profile (INI) files: "[section]" lines followed by "key=value" lines.
// Section and key names compare without regard to case; the first section of a name
// and the first key within it win. A missing file, section or key gives the default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct ProfileIndex;

// Keeps the file parsed while it lives. ProfileGetString on the same path (text equal) on
// this thread then looks keys up in the parsed copy instead of reading the file again, and
// ProfileWriteString keeps the copy up to date. A loader that reads many keys opens one
// for the whole load; a nested one for a path already open shares the outer one. Scopes
// end in the reverse order of their start.
struct ProfileReadScope {
    explicit ProfileReadScope(const char* path);
    // The keys of path looked up in this text instead of the file (a copy read and
    // checked by the caller): a load through it sees exactly what was checked.
    ProfileReadScope(const char* path, std::string_view text);
    ~ProfileReadScope();
    ProfileReadScope(const ProfileReadScope&) = delete;
    ProfileReadScope& operator=(const ProfileReadScope&) = delete;

    ProfileIndex* index;  // null for a null path
    ProfileReadScope* next;
    bool owner;
};

// Gathers every ProfileWriteString to the same path (text equal) on this thread and writes
// the file once, atomically, at Commit or at the end of the scope: a save of many keys is
// one read and one write, and a failure leaves the file as it was. A nested scope for a
// path already open shares the outer one. Reads through a ProfileReadScope see the writes;
// plain reads see the file. Scopes end in the reverse order of their start.
struct ProfileWriteScope {
    explicit ProfileWriteScope(const char* path);
    ~ProfileWriteScope();  // commits what is left
    ProfileWriteScope(const ProfileWriteScope&) = delete;
    ProfileWriteScope& operator=(const ProfileWriteScope&) = delete;
    // 1 when the file holds every write so far (or there was none), 0 when it could not be
    // written or read whole at the start (not a regular file, over 16 MiB); the writes are then
// lost, the file unchanged. Files are opened without blocking: a FIFO is refused, not waited on.
    int Commit();
    // Why the file was not or will not be written ("it is not a regular file", "it cannot
    // be written: No space left on device"); "" while nothing went wrong.
    const char* Problem() const;

    std::string path;
    std::string text;  // the file's text with the writes applied
    ProfileWriteScope* next = nullptr;
    bool owner = false;
    bool refused = false;
    bool dirty = false;
    bool failed = false;
    std::string problem;
};

// Copies the value (or the default) into out, bounded by n; returns the characters copied.
// Surrounding blanks are dropped and a value in matching double or single quotes loses them.
size_t ProfileGetString(const char* section, const char* key, const char* defaultValue,
                        char* out, size_t n, const char* path);

// A control position: the value read with TextToInt (the last run of digits, a minus sign
// directly before it negates it); a missing key or an empty value gives the default.
int32_t ProfileGetPosition(const char* section, const char* key, int32_t defaultValue, const char* path);

// Sets key=value in the section, creating the file, section and key as needed and keeping
// every other line as it was. The file is replaced atomically. Returns 1, or 0 on failure;
// a file that exists but cannot be read whole (unreadable, over 16 MiB) is not written.
int ProfileWriteString(const char* section, const char* key, const char* value, const char* path);

// 1 when the file can be read whole or is not there; 0 when it is there but reads as empty
// (not a regular file, unreadable, over 16 MiB), with why in *problem (may be null).
int ProfileReadable(const char* path, std::string* problem);
