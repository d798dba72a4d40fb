/*
 * Loads a settings file into a running DSP chain without stopping the audio. LiveSettingsReload
 * reads the whole file into a string, has the text checked, lets the loader parse that same string
 * into a separate parameter block, and then copies the block into the program processor. Nothing
 * that is running is touched before this last step, so a refusal leaves the old values in force.
 * The copy has two parts: plain fields go over one by one without the lock, and the equaliser
 * coefficients follow under it.
 */
#include "live_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "dsp/dsp_processor.h"
#include "dsp/parameter_table.h"
#include "eq/eq_coefficients.h"
#include "files/settings_load.h"
#include "platform/core/profile.h"

namespace {

static_assert(std::is_standard_layout_v<DspParameters> && sizeof(DspParameters) % sizeof(int32_t) == 0,
              "the parameter block is a run of 32-bit fields");
constexpr size_t FIELDS = sizeof(DspParameters) / sizeof(int32_t);
// These positions count 32-bit fields, not bytes, to match the index that Field and InTriple take.
constexpr size_t EQ_FIRST = offsetof(DspParameters, eqSections) / sizeof(int32_t);
constexpr size_t EQ_FIELDS = sizeof(EqSectionCoefficients) / sizeof(int32_t);
// Everything from alphaNeg to the end of a section counts as its triple. A field added there would
// be skipped by the plain copy and would need its own store in LiveSettingsReload.
constexpr size_t EQ_TRIPLE = offsetof(EqSectionCoefficients, alphaNeg) / sizeof(int32_t);
constexpr off_t MAX_SETTINGS_BYTES = 1 << 20;  // settings are a few kB

int32_t* Field(DspParameters* p, size_t i) { return reinterpret_cast<int32_t*>(p) + i; }

bool InTriple(size_t i) {
    // The remainder is the field's place within its section; places before EQ_TRIPLE are copied
    // like other plain fields.
    return i >= EQ_FIRST && i < EQ_FIRST + EQ_SECTIONS * EQ_FIELDS && (i - EQ_FIRST) % EQ_FIELDS >= EQ_TRIPLE;
}

bool SameName(std::string_view a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Folds only the ASCII letters, whatever the locale: 'A' is 65 and becomes 97, 'a'.
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
    }
    return true;
}

// The result still points into the caller's text. '\r' is dropped only at the end, where it is
// left over when a line ending in "\r\n" is split at '\n'.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool KnownSection(std::string_view line) {
    line = Trim(line);
    // The size test comes first, because front and back need a character. Blanks inside the
    // brackets and the case of letters do not matter, so "[ controls ]" is accepted.
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    const std::string_view name = Trim(line.substr(1, line.size() - 2));
    if (SameName(name, SETTINGS_CONTROLS_SECTION) || SameName(name, SETTINGS_SWITCHES_SECTION)) return true;
    for (const char* section : EQ_SECTION_NAMES)
        if (SameName(name, section)) return true;
    return false;
}

// Same size and modification time: nobody wrote to the file while it was read.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ino == b.st_ino;
}

}  // namespace

int LiveSettingsCheckText(std::string_view text, const char** why) {
    // This test has to stay first: past it the text has at least one character, which text.back()
    // below needs.
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) {
        *why = "the file is empty";
        return 0;
    }
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 text is accepted; a zero byte is refused.
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != '\v') {
            *why = "is not a text file";
            return 0;
        }
    }
    // Every line a program or an editor writes ends; a last line without its end is one
    // that is still being written or was cut off.
    if (text.back() != '\n' && text.back() != '\r') {
        *why = "the file ends in the middle of a line (cut short or still being written)";
        return 0;
    }
    bool known = false;
    for (size_t start = 0; start < text.size() && !known;) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        known = KnownSection(text.substr(start, end - start));
        // When no '\n' is left, end is the text's size and this start lies past it, which ends the
        // loop.
        start = end + 1;
    }
    if (!known) {
        *why = "not a settings file (no [CONTROLS], [SWITCHES] or equaliser section)";
        return 0;
    }
    return 1;
}

int LiveSettingsRead(const char* path, std::string* text, const char** why) {
    text->clear();
    // Non-blocking: a FIFO without a writer is refused instead of hanging the caller.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = errno == ENOENT || errno == ENOTDIR ? "no such file" : "cannot be read";
        return 0;
    }
    struct stat before, after;
    // Asks the open descriptor and not the path, so type and size belong to the very file that is
    // read, even if the path is replaced meanwhile.
    if (fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) || before.st_size > MAX_SETTINGS_BYTES) {
        close(fd);
        *why = "cannot be read as a settings file";
        return 0;
    }
    char chunk[8192];
    bool failed = false;
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        text->append(chunk, static_cast<size_t>(got));
        // The size is tested again here because the file can grow after fstat; this bounds the
        // memory a growing file can take.
        if (static_cast<off_t>(text->size()) > MAX_SETTINGS_BYTES) failed = true;
        if (failed) break;
    }
    // The number of bytes read must match as well, so a write that leaves size and time looking
    // equal but gave a shorter or longer read is still noticed.
    const bool changed = fstat(fd, &after) != 0 || !SameFile(before, after) ||
                         static_cast<off_t>(text->size()) != before.st_size;
    close(fd);
    if (failed) {
        *why = "cannot be read";
    } else if (changed) {
        *why = "the file changed while it was read (still being written?)";
    } else if (LiveSettingsCheckText(*text, why)) {
        // The only way out that keeps the text; the failures below leave it empty. When the check
        // refuses, it has already set *why.
        return 1;
    }
    text->clear();
    return 0;
}

void LiveSettingsParameters(const char* path, std::string_view text, int32_t sampleRate, DspParameters* out) {
    const ProfileReadScope copy(path, text);  // the load below reads this, not the file again
    SettingsLoadParameters(path, sampleRate, out);
}

int LiveSettingsReload(const char* path, int32_t sampleRate, AudioLock* lock, const char** why) {
    std::string text;
    if (!LiveSettingsRead(path, &text, why)) return 0;
    static DspParameters loaded;  // the main thread's alone
    LiveSettingsParameters(path, text, sampleRate, &loaded);
    DspParameters* running = &DspProgramProcessor()->parameters;
    // A block that runs during this loop may see some new fields beside old ones; each single
    // value is whole.
    for (size_t i = 0; i < FIELDS; ++i)
        if (!InTriple(i)) DspParamStore(*Field(running, i), *Field(&loaded, i));
    // Held over all sections and released on return, and taken only now so that reading and
    // parsing the file do not hold up the audio.
    AudioLockGuard guard(lock);
    for (int s = 0; s < EQ_SECTIONS; ++s) {
        EqSectionCoefficients& to = running->eqSections[s];
        const EqSectionCoefficients& from = loaded.eqSections[s];
        DspParamStore(to.alphaNeg, from.alphaNeg);
        DspParamStore(to.beta, from.beta);
        DspParamStore(to.gamma, from.gamma);
    }
    return 1;
}
