/*
 * Joins, tests and edits path strings, and converts between decimal text and 32-bit integers.
 * Results are written into caller-owned buffers, mostly through AppendBounded, which cuts text at
 * the bound and keeps it terminated. PathJoin and ForceExtension assemble their result in a local
 * buffer and copy it out last, so inputs may overlap the output. There is no shared state; only
 * the existence tests and the relative-path resolving consult the file system.
 */
#include "platform/core/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {

// Appends src to out (holding len characters) within the bound n; returns the new length.
size_t AppendBounded(char* out, size_t len, const char* src, size_t n) {
    while (*src && len + 1 < n) out[len++] = *src++;
    // Written even when nothing was appended, so len must be below n on entry; callers therefore
    // return early for n = 0.
    out[len] = '\0';
    return len;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void PathJoin(char* out, const char* directory, const char* name, size_t n) {
    if (n == 0) return;
    // The inputs may overlap the output; build in a local buffer first.
    char joined[2 * MAX_PATH_CHARS + 2];
    size_t len = 0;
    joined[0] = '\0';
    len = AppendBounded(joined, len, directory, sizeof joined);
    // "a" and "a/" both give "a/b" for the name "b" or "/b".
    if (len > 0 && joined[len - 1] != '/') len = AppendBounded(joined, len, "/", sizeof joined);
    // Onto an empty directory the name is kept whole, so a drive-list entry keeps its '/'.
    if (len > 0 && name[0] == '/') ++name;
    AppendBounded(joined, len, name, sizeof joined);
    out[0] = '\0';
    AppendBounded(out, 0, joined, n);
}

void PathJoinForDisplay(char* out, const char* directory, const char* name, size_t n) {
    char resolved[PATH_MAX];
    const char* dir = directory ? directory : "";
    // An empty directory counts as "." here, so a bare name is shown under the current directory;
    // PathAbsolute keeps "" empty.
    if (dir[0] != '/' && realpath(dir[0] ? dir : ".", resolved)) dir = resolved;
    PathJoin(out, dir, name, n);
}

void PathAbsolute(char* out, const char* directory, size_t n) {
    if (n == 0) return;
    char resolved[PATH_MAX];
    const char* dir = directory ? directory : "";
    if (dir[0] != '\0' && dir[0] != '/' && realpath(dir, resolved)) dir = resolved;
    std::snprintf(out, n, "%s", dir);
}

int DirectoryExists(const char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    struct stat st;
    // stat follows symbolic links, so a link to a directory passes and a dangling one fails.
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    // A directory can be entered when it may be searched.
    return access(path, X_OK) == 0 ? 1 : 0;
}

int FileExists(const char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

int32_t TextToInt(const char* text) {
    const char* runStart = nullptr;
    const char* runEnd = nullptr;
    for (const char* p = text; *p; ++p) {
        // Each new run moves runStart while runEnd follows every digit, so both finish on the last
        // run: "12-34" gives -34. Testing p == text first avoids reading before the text.
        if (IsDigit(*p) && (p == text || !IsDigit(p[-1]))) runStart = p;
        if (IsDigit(*p)) runEnd = p + 1;
    }
    if (runStart == nullptr) return 0;
    uint32_t value = 0;
    // Unsigned arithmetic wraps without undefined behaviour: "4294967297" gives 1.
    for (const char* p = runStart; p < runEnd; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
    if (runStart > text && runStart[-1] == '-') value = 0u - value;
    return static_cast<int32_t>(value);
}

void UIntToText(char* out, uint32_t value) {
    char digits[11];
    int count = 0;
    // Digits come out lowest first (305 is stored as 5, 0, 3) and are reversed below. The body
    // runs once even for 0, giving "0".
    do {
        digits[count++] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    int i = 0;
    while (count > 0) out[i++] = digits[--count];
    out[i] = '\0';
}

void IntToText(char* out, int32_t value, size_t n) {
    if (n == 0) return;
    char text[12];
    uint32_t magnitude = static_cast<uint32_t>(value);
    size_t len = 0;
    if (value < 0) {
        text[len++] = '-';
        // Negating as unsigned also handles the lowest value, whose magnitude 2147483648 does not
        // fit int32_t; its 11 characters and terminator exactly fill text.
        magnitude = 0u - magnitude;
    }
    UIntToText(text + len, magnitude);
    out[0] = '\0';
    AppendBounded(out, 0, text, n);
}

uint32_t DigitsToUInt(const char* text) {
    if (text[0] == '\0') return 0;
    uint32_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (!IsDigit(*p)) return 0;
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    }
    return value;
}

void TextCopyCut(char* out, const char* text, size_t n) {
    if (n == 0) return;
    AppendBounded(out, 0, text ? text : "", n);
}

char* TrimSpaces(char* text) {
    size_t len = std::strlen(text);
    while (len > 0 && text[len - 1] == ' ') text[--len] = '\0';
    while (*text == ' ') ++text;
    // May point inside the caller's buffer, so it must not be freed in place of the original
    // pointer.
    return text;
}

void ForceExtension(char* name, const char* extension, size_t n) {
    if (n == 0) return;
    char result[2 * MAX_PATH_CHARS + 2];
    size_t len = 0;
    result[0] = '\0';
    len = AppendBounded(result, len, name, sizeof result);
    while (len > 0 && result[len - 1] == ' ') result[--len] = '\0';
    // Stops at index 1: with "ini", "a.b.wav" becomes "a.b.ini", but ".wav" becomes ".wav.ini".
    for (size_t i = len; i > 1; --i) {
        if (result[i - 1] == '.') {
            len = i - 1;
            result[len] = '\0';
            break;
        }
    }
    len = AppendBounded(result, len, ".", sizeof result);
    AppendBounded(result, len, extension, sizeof result);
    name[0] = '\0';
    AppendBounded(name, 0, result, n);
}

void PathUp(char* path) {
    size_t len = std::strlen(path);
    while (len > 0 && (path[len - 1] == ' ' || path[len - 1] == '\t')) --len;
    // Dropped first so that "/a/b/" goes up to "/a", not merely to "/a/b".
    if (len > 0 && path[len - 1] == '/') --len;
    size_t cut = 0;
    for (size_t i = len; i > 1; --i) {
        if (path[i - 1] == '/') {
            cut = i - 1;
            break;
        }
    }
    // No separator after the first character: the drive list.
    path[cut] = '\0';
}
