/*
 * Looks up presets by name on disk, copies them for a program's first start and turns their
 * delivery keys into run options. Lookup, listing and copying all walk the same folder list in the
 * same order, so a name found in two folders means the file in the earlier one. PresetApply chains
 * the steps: find the file, read and check its delivery values, then fill only what the caller has
 * not set. Nothing is cached, so each call looks at the folders afresh.
 */
#include "files/preset.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/profile.h"

namespace {

bool IsFile(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// The name is joined into a file path, so '/' and '.' are refused: "../x" can never leave the
// preset folders. Empty names and those over 64 characters fail too.
bool GoodName(const char* name) {
    if (!*name || std::strlen(name) > 64) return false;
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    }
    return true;
}

// A key's number in [lo, hi]; 0 when missing, 1 when good, -1 when not a number in range.
int Number(const char* path, const char* key, double lo, double hi, double* value) {
    char text[64];
    ProfileGetString(PRESET_DELIVERY_SECTION, key, "", text, sizeof text, path);
    if (!*text) return 0;
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so a stale value would reject a good
    // number.
    errno = 0;
    const double v = std::strtod(text, &end);
    // The whole text must be the number: "-14" passes, "-14 LUFS" stops at the space and gives -1.
    // The range test is written negated so that NaN, which fails both comparisons, is refused.
    if (end == text || *end != '\0' || errno != 0 || !(v >= lo && v <= hi)) return -1;
    *value = v;
    return 1;
}

}  // namespace

std::vector<std::string> PresetFolders() {
    std::vector<std::string> folders;
    char exe[4096];
    // readlink adds no terminator, hence the byte kept back for it.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        std::string dir(exe);
        dir.erase(dir.rfind('/'));           // .../bin
        const size_t up = dir.rfind('/');
        // For /opt/vora/bin/vora-process this gives /opt/vora/share/vora/presets.
        if (up != std::string::npos) folders.push_back(dir.substr(0, up) + "/share/vora/presets");
    }
#ifdef VORA_PRESET_INSTALL_DIR
    folders.push_back(VORA_PRESET_INSTALL_DIR);
#endif
#ifdef VORA_PRESET_SOURCE_DIR
    folders.push_back(VORA_PRESET_SOURCE_DIR);
#endif
    return folders;
}

std::vector<std::string> PresetNames() {
    std::vector<std::string> names;
    for (const std::string& folder : PresetFolders()) {
        DIR* d = opendir(folder.c_str());
        if (!d) continue;
        while (const dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // A bare ".set" has no name left and is skipped.
            if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".set") != 0) continue;
            name.erase(name.size() - 4);
            if (GoodName(name.c_str()) && IsFile(folder + "/" + e->d_name)) names.push_back(name);
        }
        closedir(d);
    }
    // unique drops only adjacent repeats, so the sort must come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool PresetFind(const char* name, std::string* path, std::string* message) {
    // A malformed name skips the search and gets the same message as an unknown one.
    if (GoodName(name)) {
        for (const std::string& folder : PresetFolders()) {
            const std::string candidate = folder + "/" + name + ".set";
            if (IsFile(candidate)) {
                *path = candidate;
                return true;
            }
        }
    }
    std::string known;
    for (const std::string& n : PresetNames()) known += (known.empty() ? "" : ", ") + n;
    *message = std::string("no preset \"") + name + "\" (" + (known.empty() ? "none installed" : "presets: " + known) +
               "; --settings FILE takes a file)";
    return false;
}

namespace {

constexpr size_t PRESET_MAX_BYTES = 1 << 20;

bool ReadSmallFile(const std::string& path, std::string* text) {
    // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && text->size() <= PRESET_MAX_BYTES) text->append(buffer, n);
    close(fd);
    // Leaving the loop on the size limit or a read error also leaves n nonzero or the text too
    // long, so a partial text is never reported as good.
    return n == 0 && text->size() <= PRESET_MAX_BYTES;
}

// Made new (never over a file), written whole, closed; removed when any step fails.
bool WriteNewFile(const std::string& path, const std::string& text, int* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    size_t done = 0;
    *error = 0;
    while (done < text.size() && *error == 0) {
        // write may take only part of the text, so done advances by what was accepted; an
        // interrupted call is simply repeated.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            *error = n == 0 ? ENOSPC : errno;
        }
    }
    // close can report a delayed write error; an earlier error is kept as the cause.
    if (close(fd) != 0 && *error == 0) *error = errno;
    if (*error == 0) return true;
    // O_EXCL guarantees that this call made the file, so no one else's is removed.
    unlink(path.c_str());
    return false;
}

}  // namespace

int PresetCopyInto(const char* directory, std::string* message) {
    message->clear();
    int copied = 0;
    for (const std::string& name : PresetNames()) {
        std::string from, text, unused;
        const std::string to = std::string(directory) + "/" + name + ".set";
        // Only ENOENT lets the copy go on; any other access error skips the preset without a
        // message.
        if (access(to.c_str(), F_OK) == 0 || errno != ENOENT) continue;  // the user's file stays
        if (!PresetFind(name.c_str(), &from, &unused)) continue;
        int error = 0;
        if (!ReadSmallFile(from, &text)) {
            if (message->empty()) *message = "the preset " + from + " cannot be read";
        } else if (!WriteNewFile(to, text, &error)) {
            if (message->empty()) *message = to + ": " + std::strerror(error);
        } else {
            ++copied;
        }
    }
    return copied;
}

bool PresetReadDelivery(const char* path, PresetDelivery* delivery, std::string* message) {
    *delivery = PresetDelivery{};
    const int target = Number(path, "Target", -70, 0, &delivery->targetLufs);
    const int ceiling = Number(path, "Ceiling", -60, 0, &delivery->ceilingDbtp);
    if (target < 0 || ceiling < 0) {
        *message = std::string(path) + ": [Delivery] " + (target < 0 ? "Target needs LUFS from -70 to 0"
                                                                      : "Ceiling needs dBTP from -60 to 0");
        return false;
    }
    delivery->hasTarget = target > 0;
    delivery->hasCeiling = ceiling > 0;
    char exact[16];
    ProfileGetString(PRESET_DELIVERY_SECTION, "Exact", "FALSE", exact, sizeof exact, path);
    // Exact counts only with a Target, so PresetApply can test exact alone.
    delivery->exact = delivery->hasTarget && strcasecmp(exact, "TRUE") == 0;
    return true;
}

bool PresetApply(const char* name, bool offline, std::string* storage, PresetRun* run, std::string* message) {
    if (!PresetFind(name, storage, message)) return false;
    PresetDelivery d;
    if (!PresetReadDelivery(storage->c_str(), &d, message)) return false;
    // Points into *storage, which must outlive run and stay unmodified.
    run->settings = storage->c_str();
    if (!run->ceiling && d.hasCeiling) {
        run->ceiling = true;
        run->ceilingDbtp = d.ceilingDbtp;
    }
    // With Target=-14 and Exact=TRUE, an offline run gets -14 and a live run gets no target.
    if (offline && !run->target && d.exact) {
        run->target = true;
        run->targetLufs = d.targetLufs;
    }
    return true;
}
