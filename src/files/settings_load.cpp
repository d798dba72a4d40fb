/*
 * Turns a settings file into a DspParameters block by replaying what the sliders and switches
 * would do. Text comes from the overrides or the profile reader, becomes a number, is brought into
 * range and kept in SettingsState as a slider position, then is written through to the parameter
 * block. SettingsStateLoad works on top of whatever the state already holds, so a state has to go
 * through SettingsStateDefault first. Equaliser sections need the most care, because their
 * coefficients depend on several sliders at once. SettingsCheckFile stands apart and looks at a
 * file's kind, size and bytes without parsing any setting.
 */
#include "files/settings_load.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/settings_keys.h"
#include "platform/core/profile.h"
#include "platform/core/text.h"

namespace {

constexpr size_t VALUE_CHARS = 260;
constexpr int64_t MAX_SETTINGS_BYTES = 16 * 1024 * 1024;

void StoreBoost(SettingsState* state, int index, int32_t boost) {
    DspParamStore(state->parameters.eqSections[index].boost, boost);
}

// The section's coefficient triple, written together (under the audio lock in the program).
void StoreTriple(SettingsState* state, int index, const EqCoefficientTriple& t) {
    EqSectionCoefficients& c = state->parameters.eqSections[index];
    DspParamStore(c.alphaNeg, t.alphaNeg);
    DspParamStore(c.beta, t.beta);
    DspParamStore(c.gamma, t.gamma);
}

// The section's slider callbacks.
void EqAmpCallback(SettingsState* state, int index, int32_t value) {
    // Only the boost follows the Amp slider; the coefficient triple is left as it was.
    StoreBoost(state, index, EqAmpChanged(&state->eq[index].values, value));
}

void EqFreqCallback(SettingsState* state, int index, int32_t value, int32_t sampleRate) {
    EqSectionValues& v = state->eq[index].values;
    v.freqValue = value;
    StoreTriple(state, index, EqComputeCoefficients(&v, sampleRate));
}

void EqQCallback(SettingsState* state, int index, int32_t value, int32_t sampleRate) {
    EqSectionValues& v = state->eq[index].values;
    v.qTenths = value;
    StoreTriple(state, index, EqComputeCoefficients(&v, sampleRate));
}

// Section creation: each slider calls its callback once while it is made. The Freq sliders
// call before the Q slider exists (q 0), all of them with range 0.
void EqSectionCreate(SettingsState* state, int index, int32_t sampleRate) {
    SettingsEqSection& s = state->eq[index];
    // The zeroed values supply the range 0 and Q 0 that the first Freq callbacks work with.
    std::memset(&s, 0, sizeof s);
    s.ampSlider = EQ_AMP_DEFAULT;
    EqAmpCallback(state, index, s.ampSlider);
    // Each pass overwrites values.freqValue, so the last range's default is the one stored last,
    // although the section's range is 0. Selecting or loading the section later stores the slider
    // that belongs to its own range.
    for (int r = 0; r < EQ_FREQ_RANGES; ++r) {
        s.freqSliders[r] = FREQ_RANGES[r].defaultValue;
        EqFreqCallback(state, index, s.freqSliders[r], sampleRate);
    }
    s.qSlider = EQ_Q_DEFAULT;
    EqQCallback(state, index, s.qSlider, sampleRate);
}

// Showing the section's three sliders calls their callbacks with their values.
void EqSelectSection(SettingsState* state, int index, int32_t sampleRate) {
    // A negative index keeps the selection and only repeats the callbacks for it.
    if (index >= 0) state->eqCurrent = index;
    const int current = state->eqCurrent;
    SettingsEqSection& s = state->eq[current];
    EqAmpCallback(state, current, s.ampSlider);
    // The range is limited before it indexes freqSliders, which has just EQ_FREQ_RANGES entries.
    EqFreqCallback(state, current, s.freqSliders[EqLimitRange(s.values.range)], sampleRate);
    EqQCallback(state, current, s.qSlider, sampleRate);
}

// The --set values of the load under way, the last of a key winning over the file.
const std::vector<SettingsOverride>* g_overrides = nullptr;

void GetString(const char* section, const char* key, const char* defaultValue, char* text, size_t n, const char* path) {
    if (g_overrides) {
        // Searched from the back, so with Amp=4 followed by Amp=6 for one section the 6 is met
        // first and returned. A match returns before the file is looked at.
        for (auto o = g_overrides->rbegin(); o != g_overrides->rend(); ++o) {
            if (strcasecmp(o->key->section, section) == 0 && strcasecmp(o->key->key, key) == 0) {
                std::snprintf(text, n, "%s", o->value.c_str());
                return;
            }
        }
    }
    // Without a path, what the overrides do not name takes its default.
    if (path) ProfileGetString(section, key, defaultValue, text, n, path);
    else std::snprintf(text, n, "%s", defaultValue);
}

// As ProfileGetPosition reads a control: an empty or missing value gives the default.
int32_t GetPosition(const char* section, const char* key, int32_t defaultValue, const char* path) {
    char text[VALUE_CHARS];
    GetString(section, key, "", text, sizeof text, path);
    // The empty default passed above makes a missing key and an empty value look alike, and both
    // give defaultValue. A stored "0" is not empty and stays 0.
    return text[0] == '\0' ? defaultValue : TextToInt(text);
}

// The default is text here and goes through the same TextToInt as a stored value.
int32_t ReadInt(const char* section, const char* key, const char* defaultValue, const char* path) {
    char text[VALUE_CHARS];
    GetString(section, key, defaultValue, text, sizeof text, path);
    return TextToInt(text);
}

void ControlsLoad(SettingsState* state, const char* path) {
    for (int i = 0; i < PARAMETER_ROWS; ++i) {
        const ParameterRow& row = PARAMETER_TABLE[i];
        const int32_t value = GetPosition(SETTINGS_CONTROLS_SECTION, row.key, row.defaultPosition, path);
        // Clamped before it is stored, so the slider position and the parameter derived from it
        // come from the same number.
        state->positions[i] = ParameterClamp(row, value);
        ParameterApply(&state->parameters, row, state->positions[i]);
    }
}

void SwitchesLoad(SettingsState* state, const char* path) {
    for (const SwitchRow& row : SWITCH_TABLE) {
        char text[VALUE_CHARS];
        GetString(SETTINGS_SWITCHES_SECTION, row.key, SWITCH_TEXT_IN_USE, text, sizeof text, path);
        // A missing key reads as the in-use text, so the stage is not bypassed.
        DspParamStore(*SwitchFlag(&state->parameters, row), SwitchFlagFromText(text));
    }
}

void EqLoad(SettingsState* state, const char* path, int32_t sampleRate) {
    static_assert(EQ_NAMED_SECTIONS == EQ_SECTIONS, "one name per section of the parameter block");
    for (int i = 0; i < EQ_SECTIONS; ++i) {
        int32_t read[EQ_SETTINGS_KEYS];
        for (int k = 0; k < EQ_SETTINGS_KEYS; ++k)
            read[k] = ReadInt(EQ_SECTION_NAMES[i], EQ_KEY_NAMES[k], EQ_KEY_MISSING[k], path);
        // The section's keys are all read before one is applied, because the range decides which
        // Freq slider receives the frequency.
        const EqLoadedValues loaded = EqLoadedFromSettings(read);
        SettingsEqSection& s = state->eq[i];
        s.values.range = loaded.range;
        s.ampSlider = loaded.amp;
        // Only the loaded range's slider moves; the sliders of the other ranges keep their earlier
        // positions.
        s.freqSliders[loaded.range] = loaded.freqValue;
        s.qSlider = loaded.qTenths;
        // Recomputed from what the sliders now hold, whether or not one moved.
        EqAmpCallback(state, i, s.ampSlider);
        s.values.freqValue = s.freqSliders[loaded.range];
        s.values.qTenths = s.qSlider;
        // Frequency and Q are both set before this single computation. Going through the two
        // callbacks would first store a triple made of the new frequency and the old Q.
        StoreTriple(state, i, EqComputeCoefficients(&s.values, sampleRate));
    }
    // The load leaves eqCurrent alone, and -1 runs the callbacks of that section once more.
    EqSelectSection(state, -1, sampleRate);
}

}  // namespace

void SettingsStateDefault(SettingsState* state, int32_t sampleRate) {
    std::memset(state, 0, sizeof *state);
    // Has to follow the memset, which clears the parameter block too, and precede the steps below,
    // which write into it.
    state->parameters = DSP_INITIAL_PARAMETERS;
    // Switch creation puts every stage in use.
    for (const SwitchRow& row : SWITCH_TABLE) DspParamStore(*SwitchFlag(&state->parameters, row), 0);
    // Each control's slider applies its default while it is created.
    for (int i = 0; i < PARAMETER_ROWS; ++i) {
        state->positions[i] = PARAMETER_TABLE[i].defaultPosition;
        ParameterApply(&state->parameters, PARAMETER_TABLE[i], state->positions[i]);
    }
    for (int i = 0; i < EQ_SECTIONS; ++i) EqSectionCreate(state, i, sampleRate);
    // No settings file: the stored section of an empty program INI, index 0.
    state->eqCurrent = 0;
    EqSelectSection(state, -1, sampleRate);
}

void SettingsStateLoad(SettingsState* state, const char* path, int32_t sampleRate) {
    const ProfileReadScope file(path);  // read once for every key of the load
    ControlsLoad(state, path);
    SwitchesLoad(state, path);
    EqLoad(state, path, sampleRate);
}

void SettingsDefaultParameters(int32_t sampleRate, DspParameters* out) {
    SettingsState state;
    SettingsStateDefault(&state, sampleRate);
    *out = state.parameters;
}

void SettingsLoadParameters(const char* path, int32_t sampleRate, DspParameters* out) {
    SettingsState state;
    // The local state is uninitialised, and a load does not set every field: eqCurrent and the
    // Freq sliders of unused ranges come from here.
    SettingsStateDefault(&state, sampleRate);
    SettingsStateLoad(&state, path, sampleRate);
    *out = state.parameters;
}

void SettingsLoadParametersWith(const char* path, const std::vector<SettingsOverride>& overrides, int32_t sampleRate,
                                DspParameters* out) {
    SettingsState state;
    SettingsStateDefault(&state, sampleRate);
    // GetString reads this global, so no other load may run while it is set.
    g_overrides = &overrides;
    {
        const ProfileReadScope file(path);
        ControlsLoad(&state, path);
        SwitchesLoad(&state, path);
        EqLoad(&state, path, sampleRate);
    }
    // The vector belongs to the caller, so the pointer must not outlive this call.
    g_overrides = nullptr;
    *out = state.parameters;
}

SettingsFileCheck SettingsCheckFile(const char* path) {
    // Non-blocking so that a FIFO without a writer is refused below instead of hanging here.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist either.
    // Other errors, such as denied permission, count as unreadable.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? SETTINGS_FILE_MISSING : SETTINGS_FILE_UNREADABLE;
    struct stat info;
    // Opening a directory read-only succeeds, so the file type is tested here, on the descriptor
    // that is read below. A file of exactly 16 MiB still passes.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MAX_SETTINGS_BYTES) {
        close(fd);
        return SETTINGS_FILE_UNREADABLE;
    }
    SettingsFileCheck result = SETTINGS_FILE_OK;
    unsigned char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the read before it delivered data, so it is tried again.
            if (errno == EINTR) continue;
            result = SETTINGS_FILE_UNREADABLE;
            break;
        }
        // An empty file arrives here at once and counts as OK.
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            // Must be unsigned: as a signed char, a byte such as 0xE9 would be negative and fall
            // below 0x20.
            const unsigned char c = buffer[i];
            // Text: printable bytes (any above 127 too), tab, line ends, form feed.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
                result = SETTINGS_FILE_NOT_TEXT;
            }
        }
        if (result != SETTINGS_FILE_OK) break;
    }
    close(fd);
    return result;
}

const char* SettingsCheckMessage(SettingsFileCheck check) {
    switch (check) {
        case SETTINGS_FILE_OK: return "ok";
        case SETTINGS_FILE_MISSING: return "no such file";
        case SETTINGS_FILE_UNREADABLE: return "cannot be read as a settings file";
        case SETTINGS_FILE_NOT_TEXT: return "is not a text file";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}
