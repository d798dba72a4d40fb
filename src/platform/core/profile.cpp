#include "platform/core/profile.h"

#include "platform/core/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A file larger than this is not a settings file; it reads as empty rather than
// taking the program's memory, and is not written over.
constexpr size_t MAX_PROFILE_BYTES = 16u << 20;

enum ReadResult {
    READ_OK,
    READ_MISSING,      // no such file: an empty one
    READ_REFUSED,      // there, but unreadable: reads as empty, never replaced
    READ_NOT_REGULAR,  // a FIFO, device or directory: never opened for reading, never replaced
    READ_TOO_LARGE,    // over the limit: reads as empty, never replaced
};

// Without blocking: a FIFO put in the file's place must not hold the program in open().
ReadResult ReadWholeFile(const char* path, std::string* text, int* error = nullptr) {
    text->clear();
    int ignored = 0;
    int& err = error ? *error : ignored;
    err = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        err = errno;
        return errno == ENOENT ? READ_MISSING : errno == ENXIO ? READ_NOT_REGULAR : READ_REFUSED;
    }
    struct stat info;
    ReadResult result = READ_OK;
    if (fstat(fd, &info) != 0) {
        err = errno;
        result = READ_REFUSED;
    } else if (!S_ISREG(info.st_mode)) {
        result = READ_NOT_REGULAR;
    } else if (static_cast<uint64_t>(info.st_size) > MAX_PROFILE_BYTES) {
        result = READ_TOO_LARGE;
    } else if (info.st_size > 0) {
        text->reserve(static_cast<size_t>(info.st_size));  // one allocation for the whole file
    }
    char chunk[8192];
    while (result == READ_OK) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            err = errno;
            result = READ_REFUSED;
        } else if (got == 0) {
            break;
        } else if (text->size() + static_cast<size_t>(got) > MAX_PROFILE_BYTES) {
            result = READ_TOO_LARGE;  // grew while being read
        } else {
            text->append(chunk, static_cast<size_t>(got));
        }
    }
    close(fd);
    if (result != READ_OK) text->clear();
    return result;
}

bool Refused(ReadResult r) { return r != READ_OK && r != READ_MISSING; }

std::string ReadProblem(ReadResult read, int error) {
    switch (read) {
        case READ_OK:
        case READ_MISSING: return "";
        case READ_NOT_REGULAR: return "it is not a regular file";
        case READ_TOO_LARGE: return "it is larger than 16 MiB, too large to be a settings file";
        case READ_REFUSED: break;
    }
    return std::string("it cannot be read: ") + std::strerror(error);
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

// ---- The parsed file -------------------------------------------------------------------

// One pass over the text: the first section of each name with the range of its lines, and
// an open-addressing table that finds a section by name and a key by (section, name).
// Slots hold references only; names are compared against the text itself.
struct ProfileIndex {
    std::string path;
    std::string text;
    struct Section {
        uint32_t nameBegin, nameLength;
        uint32_t bodyBegin, bodyEnd;  // byte range of the lines up to the next section line
    };
    std::vector<Section> sections;
    std::vector<uint32_t> slots;  // 0 empty; SECTION_REF | section index; else line offset + 1
};

namespace {

constexpr uint32_t SECTION_REF = 0x80000000u;
static_assert(MAX_PROFILE_BYTES < SECTION_REF, "line offsets and section references share a slot");

uint32_t NameHash(std::string_view name, uint32_t seed) {
    uint32_t h = 2166136261u ^ seed;
    for (char c : name) h = (h ^ static_cast<unsigned char>(Lower(c))) * 16777619u;
    return h ^ (h >> 15);
}
// Sections and keys share the table; a key's hash depends on its section.
uint32_t SectionHash(std::string_view name) { return NameHash(name, 0x5EC7u); }
uint32_t KeyHash(uint32_t section, std::string_view key) { return NameHash(key, (section + 1) * 0x9E3779B1u); }

// Calls f(offset, line) for every line, without its line end, until f returns false.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
    size_t start = 0;
    while (start < text.size()) {
        const void* hit = std::memchr(text.data() + start, '\n', text.size() - start);
        size_t end = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!f(start, line)) return;
        start = end + 1;
    }
}

std::string_view LineAt(const ProfileIndex& index, uint32_t offset) {
    std::string_view rest = std::string_view(index.text).substr(offset);
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string_view SectionNameOf(const ProfileIndex& index, uint32_t section) {
    const ProfileIndex::Section& s = index.sections[section];
    return std::string_view(index.text).substr(s.nameBegin, s.nameLength);
}

// The slot holding the section, or the empty slot where it would go.
uint32_t* FindSection(ProfileIndex& index, std::string_view name) {
    const size_t mask = index.slots.size() - 1;
    for (size_t i = SectionHash(name) & mask;; i = (i + 1) & mask) {
        uint32_t& slot = index.slots[i];
        if (slot == 0) return &slot;
        if ((slot & SECTION_REF) && SameName(SectionNameOf(index, slot & ~SECTION_REF), name)) return &slot;
    }
}

uint32_t* FindKey(ProfileIndex& index, uint32_t section, std::string_view key) {
    const ProfileIndex::Section& s = index.sections[section];
    const size_t mask = index.slots.size() - 1;
    for (size_t i = KeyHash(section, key) & mask;; i = (i + 1) & mask) {
        uint32_t& slot = index.slots[i];
        if (slot == 0) return &slot;
        if (slot & SECTION_REF) continue;
        const uint32_t offset = slot - 1;
        std::string_view k, v;
        if (offset >= s.bodyBegin && offset < s.bodyEnd && KeyLine(LineAt(index, offset), &k, &v) &&
            SameName(k, key))
            return &slot;
    }
}

void IndexText(ProfileIndex* index) {
    index->sections.clear();
    index->slots.clear();
    const std::string_view text = index->text;
    // Every slot holds one line at most: half full at worst.
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    size_t size = 16;
    while (size < 2 * lines) size *= 2;
    index->slots.assign(size, 0);

    long current = -1;  // section whose keys count; -1 before the first and in repeated ones
    ForEachLine(text, [&](size_t offset, std::string_view line) {
        std::string_view name;
        if (SectionName(line, &name)) {
            if (current >= 0) index->sections[static_cast<size_t>(current)].bodyEnd = static_cast<uint32_t>(offset);
            current = -1;
            uint32_t* slot = FindSection(*index, name);
            if (*slot != 0) return true;  // a repeated section: only the first of a name counts
            current = static_cast<long>(index->sections.size());
            *slot = SECTION_REF | static_cast<uint32_t>(current);
            index->sections.push_back({static_cast<uint32_t>(name.data() - text.data()),
                                       static_cast<uint32_t>(name.size()), static_cast<uint32_t>(offset + 1),
                                       static_cast<uint32_t>(text.size())});
            return true;
        }
        std::string_view k, v;
        if (current < 0 || !KeyLine(line, &k, &v)) return true;
        uint32_t* slot = FindKey(*index, static_cast<uint32_t>(current), k);
        if (*slot == 0) *slot = static_cast<uint32_t>(offset) + 1;  // the first key of a name wins
        return true;
    });
}

// Scopes open on this thread, innermost first.
thread_local ProfileReadScope* t_scopes = nullptr;

ProfileIndex* OpenIndex(const char* path) {
    for (ProfileReadScope* s = t_scopes; s; s = s->next)
        if (s->index && s->index->path == path) return s->index;
    return nullptr;
}

bool Lookup(ProfileIndex& index, const char* section, const char* key, std::string_view* value) {
    const uint32_t* s = FindSection(index, section);
    if (*s == 0) return false;
    const uint32_t* k = FindKey(index, *s & ~SECTION_REF, key);
    if (*k == 0) return false;
    std::string_view name;
    KeyLine(LineAt(index, *k - 1), &name, value);
    return true;
}

bool ScanLookup(std::string_view text, const char* section, const char* key, std::string_view* value) {
    bool inSection = false, found = false;
    ForEachLine(text, [&](size_t, std::string_view line) {
        std::string_view name, k, v;
        if (SectionName(line, &name)) {
            if (inSection) return false;  // only the first section of the name counts
            inSection = SameName(name, section);
            return true;
        }
        if (inSection && KeyLine(line, &k, &v) && SameName(k, key)) {
            *value = v;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

}  // namespace

namespace {

thread_local ProfileWriteScope* t_writeScopes = nullptr;

ProfileWriteScope* OpenWriteScope(const char* path) {
    for (ProfileWriteScope* s = t_writeScopes; s; s = s->next)
        if (s->path == path) return s;
    return nullptr;
}

}  // namespace

ProfileReadScope::ProfileReadScope(const char* path) : index(nullptr), next(nullptr), owner(false) {
    if (path == nullptr) return;
    index = OpenIndex(path);
    if (index) return;  // an outer scope of this thread has the file already
    index = new ProfileIndex;
    owner = true;
    index->path = path;
    if (const ProfileWriteScope* writes = OpenWriteScope(path))
        index->text = writes->text;  // what the file will hold
    else
        ReadWholeFile(path, &index->text);  // empty unless read whole
    IndexText(index);
    next = t_scopes;
    t_scopes = this;
}

ProfileReadScope::ProfileReadScope(const char* path, std::string_view text)
    : index(nullptr), next(nullptr), owner(false) {
    if (path == nullptr) return;
    index = new ProfileIndex;
    owner = true;
    index->path = path;
    index->text.assign(text.substr(0, std::min(text.size(), MAX_PROFILE_BYTES)));
    IndexText(index);
    next = t_scopes;
    t_scopes = this;
}

ProfileReadScope::~ProfileReadScope() {
    if (!owner) return;
    // Scopes end in the reverse order of their start on one thread.
    t_scopes = next;
    delete index;
}

size_t ProfileGetString(const char* section, const char* key, const char* defaultValue,
                        char* out, size_t n, const char* path) {
    std::string_view fallback = defaultValue ? defaultValue : "";
    if (section == nullptr || key == nullptr || path == nullptr) return CopyBounded(fallback, out, n);
    std::string_view value;
    if (ProfileIndex* open = OpenIndex(path)) {
        if (Lookup(*open, section, key, &value)) return CopyBounded(Unquote(value), out, n);
        return CopyBounded(fallback, out, n);
    }
    // One key: a single pass over the file under the same rules, without an index.
    std::string text;
    if (ReadWholeFile(path, &text) != READ_OK || !ScanLookup(text, section, key, &value))
        return CopyBounded(fallback, out, n);
    return CopyBounded(Unquote(value), out, n);
}

int32_t ProfileGetPosition(const char* section, const char* key, int32_t defaultValue, const char* path) {
    char text[MAX_PATH_CHARS];
    ProfileGetString(section, key, "", text, sizeof text, path);
    return text[0] == '\0' ? defaultValue : TextToInt(text);
}

namespace {

// The text with key=value set in the section, every other line kept.
std::string ApplyWrite(const std::string& text, const std::string& sectionText, const std::string& keyText,
                       const std::string& valueText) {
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
    return result;
}

// Writes beside the file and renames over it, so a crash never leaves half a file.
bool WriteAtomically(const char* path, const std::string& result) {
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
    if (fd < 0) return false;
    fchmod(fd, existing ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    bool ok = true;
    while (done < result.size()) {
        ssize_t put = write(fd, result.data() + done, result.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            ok = false;
            break;
        }
        done += static_cast<size_t>(put);
    }
    ok = ok && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = error;  // the cause, for the caller's message
        return false;
    }
    return true;
}

// A read scope on the path follows what was written.
void RefreshIndex(const char* path, const std::string& text) {
    if (ProfileIndex* open = OpenIndex(path)) {
        open->text = text;
        IndexText(open);
    }
}

}  // namespace

ProfileWriteScope::ProfileWriteScope(const char* filePath) : path(filePath ? filePath : "") {
    if (path.empty() || OpenWriteScope(filePath)) return;  // an outer scope gathers the writes
    // A missing file is an empty one; one that cannot be read whole is not written.
    int error = 0;
    const ReadResult read = ReadWholeFile(filePath, &text, &error);
    refused = Refused(read);
    problem = ReadProblem(read, error);
    owner = true;
    next = t_writeScopes;
    t_writeScopes = this;
}

const char* ProfileWriteScope::Problem() const {
    if (!owner) {
        const ProfileWriteScope* outer = OpenWriteScope(path.c_str());
        return outer && outer != this ? outer->Problem() : "";
    }
    return problem.c_str();
}

int ProfileWriteScope::Commit() {
    if (!owner) return 1;
    if (refused || failed) return 0;
    if (!dirty) return 1;
    if (!WriteAtomically(path.c_str(), text)) {
        problem = std::string("it cannot be written: ") + std::strerror(errno);
        failed = true;
        return 0;
    }
    dirty = false;
    return 1;
}

ProfileWriteScope::~ProfileWriteScope() {
    if (!owner) return;
    Commit();
    t_writeScopes = next;
}

int ProfileWriteString(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr || path[0] == '\0') return 0;
    const std::string sectionText = OneLine(section);
    const std::string keyText = OneLine(key);
    const std::string valueText = OneLine(value);

    if (ProfileWriteScope* scope = OpenWriteScope(path)) {
        if (scope->refused) return 0;
        std::string result = ApplyWrite(scope->text, sectionText, keyText, valueText);
        if (result.size() > MAX_PROFILE_BYTES) {  // it could not be read back
            scope->failed = true;
            scope->problem = "it would grow larger than 16 MiB";
            return 0;
        }
        scope->text = std::move(result);
        scope->dirty = true;
        RefreshIndex(path, scope->text);
        return 1;
    }
    std::string text;
    // A missing file is an empty one; one that cannot be read whole is left as it is.
    if (Refused(ReadWholeFile(path, &text))) return 0;
    std::string result = ApplyWrite(text, sectionText, keyText, valueText);
    if (result.size() > MAX_PROFILE_BYTES || !WriteAtomically(path, result)) return 0;
    RefreshIndex(path, result);
    return 1;
}

int ProfileReadable(const char* path, std::string* problem) {
    std::string text;
    int error = 0;
    const ReadResult read = path ? ReadWholeFile(path, &text, &error) : READ_MISSING;
    if (problem) *problem = ReadProblem(read, error);
    return Refused(read) ? 0 : 1;
}
