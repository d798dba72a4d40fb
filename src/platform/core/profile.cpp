#include "platform/core/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A file larger than this is not a settings file; it reads as empty rather than
// taking the program's memory.
constexpr size_t MAX_PROFILE_BYTES = 16u << 20;

bool ReadWholeFile(const char* path, std::string* text) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    text->clear();
    char chunk[8192];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (text->size() + got > MAX_PROFILE_BYTES) {
            text->clear();
            break;
        }
        text->append(chunk, got);
    }
    std::fclose(f);
    return true;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// "[name]" (blanks allowed around) gives the name; anything else is not a section line.
bool SectionName(std::string_view line, std::string_view* name) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    *name = Trim(line.substr(1, close - 1));
    return true;
}

bool KeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = Trim(line.substr(0, eq));
    *value = Trim(line.substr(eq + 1));
    return true;
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

size_t CopyBounded(std::string_view src, char* out, size_t n) {
    if (n == 0) return 0;
    size_t len = src.size() < n - 1 ? src.size() : n - 1;
    std::memcpy(out, src.data(), len);
    out[len] = '\0';
    return len;
}

// A written name or value stays on its own line.
std::string OneLine(const char* text) {
    std::string s(text ? text : "");
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

}  // namespace

size_t ProfileGetString(const char* section, const char* key, const char* defaultValue,
                        char* out, size_t n, const char* path) {
    std::string_view fallback = defaultValue ? defaultValue : "";
    std::string text;
    if (section == nullptr || key == nullptr || !ReadWholeFile(path, &text))
        return CopyBounded(fallback, out, n);

    bool inSection = false;
    bool seenSection = false;
    for (std::string_view line : SplitLines(text)) {
        std::string_view name;
        if (SectionName(line, &name)) {
            if (inSection) break;  // only the first section of the name counts
            inSection = !seenSection && SameName(name, section);
            seenSection = seenSection || inSection;
            continue;
        }
        std::string_view k, v;
        if (inSection && KeyLine(line, &k, &v) && SameName(k, key)) return CopyBounded(Unquote(v), out, n);
    }
    return CopyBounded(fallback, out, n);
}

int ProfileWriteString(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr || path[0] == '\0') return 0;
    const std::string sectionText = OneLine(section);
    const std::string keyText = OneLine(key);
    const std::string valueText = OneLine(value);

    std::string text;
    ReadWholeFile(path, &text);  // a missing file is an empty one
    std::vector<std::string_view> lines = SplitLines(text);
    const char* eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string newLine = keyText + "=" + valueText;

    // Locate the first section of the name, its first key of the name, and its last key line.
    long sectionLine = -1, keyLine = -1, lastEntry = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (SectionName(lines[i], &name)) {
            if (sectionLine >= 0) break;
            if (SameName(name, sectionText)) sectionLine = lastEntry = static_cast<long>(i);
            continue;
        }
        std::string_view k, v;
        if (sectionLine >= 0 && KeyLine(lines[i], &k, &v)) {
            lastEntry = static_cast<long>(i);
            if (SameName(k, keyText)) {
                keyLine = static_cast<long>(i);
                break;
            }
        }
    }

    std::string result;
    result.reserve(text.size() + newLine.size() + sectionText.size() + 8);
    auto emit = [&](std::string_view line) {
        result.append(line);
        result.append(eol);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (static_cast<long>(i) == keyLine) {
            emit(newLine);
            continue;
        }
        emit(lines[i]);
        if (keyLine < 0 && static_cast<long>(i) == lastEntry) emit(newLine);
    }
    if (sectionLine < 0) {
        emit("[" + sectionText + "]");
        emit(newLine);
    }

    // Write beside the file and rename over it, so a crash never leaves half a file.
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat st;
    bool existing = lstat(path, &st) == 0;
    if (existing && S_ISLNK(st.st_mode) && realpath(path, resolved) != nullptr) {
        target = resolved;
        existing = stat(resolved, &st) == 0;
    }
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return 0;
    fchmod(fd, existing ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    bool ok = true;
    while (done < result.size()) {
        ssize_t put = write(fd, result.data() + done, result.size() - done);
        if (put <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(put);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return 0;
    }
    return 1;
}
