#include "files/settings_keys.h"

#include <strings.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "dsp/parameter_table.h"
#include "dsp/value_mapping.h"
#include "eq/eq_coefficients.h"
#include "files/preset.h"
#include "platform/core/text.h"

namespace {

std::string Number(int32_t v) { return std::to_string(v); }

std::string ControlUnit(const ParameterRow& r) {
    if (r.kind == KIND_DECIBEL || r.kind == KIND_DECIBEL_TENTH) {
        const char* step = r.kind == KIND_DECIBEL ? "dB" : "tenths of a dB";
        const int32_t lo = r.offset + r.minimum * r.scale, hi = r.offset + r.maximum * r.scale;
        return std::string("slider position; gain in ") + step + ": " + Number(r.offset) + " + position x " +
               Number(r.scale) + " (" + Number(lo) + " to " + Number(hi) + ")";
    }
    return "slider position, a shift (each step doubles the time)";
}

std::vector<SettingsKey> Build() {
    std::vector<SettingsKey> keys;
    for (const ParameterRow& r : PARAMETER_TABLE) {
        SettingsKey k{SETTINGS_CONTROLS_SECTION, r.key, false, r.minimum, r.maximum, r.defaultPosition, ControlUnit(r), ""};
        keys.push_back(k);
    }
    for (const SwitchRow& r : SWITCH_TABLE) {
        keys.push_back({SETTINGS_SWITCHES_SECTION, r.key, true, 0, 1, 0, "TRUE bypasses the stage, FALSE puts it in use", ""});
    }
    // What a new section holds when the program writes it: range 0 and its Freq slider's default.
    const FreqRange& r0 = FREQ_RANGES[0];
    for (const char* section : EQ_SECTION_NAMES) {
        keys.push_back({section, EQ_KEY_NAMES[EQ_KEY_RANGE], false, 0, EQ_FREQ_RANGES - 1, 0,
                        "centre frequency range: 0 50-100 Hz, 1 100-200, 2 200-500, 3 500-1k, 4 1k-2k, 5 2k-5k, "
                        "6 5k-10k, 7 10k-20k", ""});
        keys.push_back({section, EQ_KEY_NAMES[EQ_KEY_AMP], false, EQ_AMP_MIN, EQ_AMP_MAX, EQ_AMP_DEFAULT, "dB", ""});
        keys.push_back({section, EQ_KEY_NAMES[EQ_KEY_Q], false, EQ_Q_MIN, EQ_Q_MAX, EQ_Q_DEFAULT,
                        "Q in tenths (above 100 reads as 10, below 10 as 10)", ""});
        keys.push_back({section, EQ_KEY_NAMES[EQ_KEY_FREQ], false, r0.minimum, r0.maximum, r0.defaultValue,
                        "centre frequency in the range's slider units (Hz: value x 1, 10, 10, 10, 100, 100, "
                        "100, 1000 by range), held to the range's slider (50-100, 10-20, 20-50, 50-100, "
                        "10-20, 20-50, 50-100, 10-20)", ""});
    }
    for (SettingsKey& k : keys) {
        // No '=' in a comment: the loader would take the line for a key.
        for (char& c : k.unit) c = c == '=' ? ':' : c;
        k.comment = k.isSwitch ? "; TRUE or FALSE: " + k.unit
                               : "; " + Number(k.minimum) + " to " + Number(k.maximum) + ": " + k.unit;
    }
    return keys;
}

bool Same(const char* a, const std::string& b) { return strcasecmp(a, b.c_str()) == 0; }

std::string TrimBlanks(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
    return v;
}

bool HasDigit(const std::string& v) {
    for (char c : v) {
        if (c >= '0' && c <= '9') return true;
    }
    return false;
}

// The value as the loader takes it, with what was changed on the way; "" when nothing.
std::string ValueProblem(const SettingsKey& k, const std::string& value, int32_t range) {
    if (k.isSwitch) {
        if (value == "TRUE" || value == "FALSE") return "";
        return "is neither TRUE nor FALSE; the stage is bypassed";
    }
    if (value.empty()) return "";  // the default, as when missing
    if (!HasDigit(value)) return "is not a number; 0 is used";
    const int32_t v = TextToInt(value.c_str());
    if (Number(v) != value) return "is not a whole number; " + Number(v) + " is used";
    int32_t lo = k.minimum, hi = k.maximum, used = v;
    if (std::strcmp(k.key, EQ_KEY_NAMES[EQ_KEY_FREQ]) == 0 && k.section != SETTINGS_CONTROLS_SECTION) {
        const FreqRange& r = FREQ_RANGES[EqLimitRange(range)];
        lo = r.minimum;
        hi = r.maximum;
    }
    if (std::strcmp(k.key, EQ_KEY_NAMES[EQ_KEY_Q]) == 0 && k.section != SETTINGS_CONTROLS_SECTION) {
        used = EqClampToSlider(EqLimitQTenths(v), EQ_Q_MIN, EQ_Q_MAX);
    } else {
        used = v < lo ? lo : v > hi ? hi : v;
    }
    if (used == v) return "";
    return "is outside " + Number(lo) + " to " + Number(hi) + "; " + Number(used) + " is used";
}

struct Entry {
    std::string section, key, value;
    int line;
};

}  // namespace

const std::vector<SettingsKey>& SettingsKeysAll() {
    static const std::vector<SettingsKey> keys = Build();
    return keys;
}

const SettingsKey* SettingsKeyFind(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const SettingsKey* found = nullptr;
    int count = 0;
    for (const SettingsKey& k : SettingsKeysAll()) {
        if (slash) {
            const std::string section(name, static_cast<size_t>(slash - name));
            if (strcasecmp(section.c_str(), k.section) == 0 && strcasecmp(slash + 1, k.key) == 0) return &k;
        } else if (strcasecmp(name, k.key) == 0) {
            found = &k;
            ++count;
        }
    }
    return count == 1 ? found : nullptr;
}

bool SettingsKeysWriteDefaults(FILE* f) {
    std::fputs("; vora settings: every key at its default. Lines starting with ';' are comments.\n", f);
    const char* section = "";
    for (const SettingsKey& k : SettingsKeysAll()) {
        if (std::strcmp(section, k.section) != 0) {
            std::fprintf(f, "%s[%s]\n", *section ? "\n" : "", k.section);
            section = k.section;
        }
        std::fprintf(f, "%s\n", k.comment.c_str());
        if (k.isSwitch) std::fprintf(f, "%s=%s\n", k.key, k.defaultValue ? SWITCH_TEXT_BYPASSED : SWITCH_TEXT_IN_USE);
        else std::fprintf(f, "%s=%d\n", k.key, k.defaultValue);
    }
    return !std::ferror(f);
}

void SettingsKeysWriteManual(FILE* f) {
    std::fprintf(f, "%s\n.SH KEYS\n", SETTINGS_KEYS_MANUAL_BEGIN);
    std::fputs("Every key with its range, what its number means and its default.\n"
               ".B vora-process \\-\\-write\\-settings\n"
               "writes them all at their defaults;\n"
               ".B vora-process \\-\\-set\n"
               ".I KEY=VALUE\n"
               "sets one (an equaliser key with its section:\n"
               ".BR \"Parametric EQ Section 1/Amp=4\" ).\n",
               f);
    const char* section = "";
    for (const SettingsKey& k : SettingsKeysAll()) {
        if (std::strcmp(section, k.section) != 0) {
            std::fprintf(f, ".SS [%s]\n", k.section);
            section = k.section;
        }
        std::fprintf(f, ".TP\n.B %s\n", k.key);
        if (k.isSwitch) std::fprintf(f, "TRUE or FALSE, default FALSE: %s.\n", k.unit.c_str());
        else std::fprintf(f, "%d to %d, default %d: %s.\n", k.minimum, k.maximum, k.defaultValue, k.unit.c_str());
    }
    std::fprintf(f, "%s\n", SETTINGS_KEYS_MANUAL_END);
}

void SettingsKeysWriteMarkdown(FILE* f) {
    std::fputs("<!-- Made by settings-doc from the parameter table; do not edit. -->\n"
               "# Settings file keys\n\n"
               "| Section | Key | Range | Default | Unit |\n|---|---|---|---|---|\n",
               f);
    for (const SettingsKey& k : SettingsKeysAll()) {
        if (k.isSwitch) std::fprintf(f, "| %s | %s | TRUE, FALSE | FALSE | %s |\n", k.section, k.key, k.unit.c_str());
        else
            std::fprintf(f, "| %s | %s | %d to %d | %d | %s |\n", k.section, k.key, k.minimum, k.maximum, k.defaultValue,
                         k.unit.c_str());
    }
}

std::vector<std::string> SettingsKeysCheck(const char* path, const std::vector<SettingsOverride>& overrides) {
    std::vector<std::string> problems;
    std::vector<Entry> entries;
    if (path) {
        std::ifstream in(path, std::ios::binary);
        std::string line, section;
        bool knownSection = false, anySection = false;
        std::vector<std::string> seenSections;
        int number = 0;
        bool sectionCounts = false;  // the first section of its name (later ones are not read)
        while (std::getline(in, line)) {
            ++number;
            const std::string t = TrimBlanks(line);
            if (!t.empty() && t.front() == '[' && t.find(']') != std::string::npos) {
                section = TrimBlanks(t.substr(1, t.find(']') - 1));
                anySection = true;
                sectionCounts = true;
                for (const std::string& s : seenSections) sectionCounts = sectionCounts && strcasecmp(s.c_str(), section.c_str()) != 0;
                seenSections.push_back(section);
                bool known = false;
                for (const SettingsKey& k : SettingsKeysAll()) known = known || Same(k.section, section);
                knownSection = knownSection || known;
                // A preset's delivery is for the programs that run it, not for the chain.
                const bool delivery = Same(PRESET_DELIVERY_SECTION, section);
                if (!known && !delivery) {
                    problems.push_back("line " + std::to_string(number) + ": unknown section [" + section + "]");
                }
                continue;
            }
            const size_t eq = t.find('=');
            if (eq == std::string::npos || !sectionCounts) continue;
            entries.push_back({section, TrimBlanks(t.substr(0, eq)), Unquote(TrimBlanks(t.substr(eq + 1))), number});
        }
        if (!knownSection) {
            problems.push_back(anySection ? "no known section; every setting stays at its default"
                                          : "no section at all (not a settings file?); every setting stays at its default");
        }
    }
    // Each key's value as read: the file's first, then the overrides (the last wins).
    std::vector<const Entry*> firstOf(SettingsKeysAll().size(), nullptr);
    std::vector<std::string> valueOf(SettingsKeysAll().size());
    std::vector<std::string> whereOf(SettingsKeysAll().size());
    for (const Entry& e : entries) {
        bool sectionKnown = false;
        const SettingsKey* key = nullptr;
        for (const SettingsKey& k : SettingsKeysAll()) {
            if (!Same(k.section, e.section)) continue;
            sectionKnown = true;
            if (Same(k.key, e.key)) key = &k;
        }
        if (!sectionKnown) continue;  // its section was reported
        if (!key) {
            problems.push_back("line " + std::to_string(e.line) + ": unknown key \"" + e.key + "\" in [" + e.section + "]");
            continue;
        }
        const size_t i = static_cast<size_t>(key - SettingsKeysAll().data());
        if (firstOf[i]) continue;
        firstOf[i] = &e;
        valueOf[i] = e.value;
        whereOf[i] = "line " + std::to_string(e.line) + ": ";
    }
    for (const SettingsOverride& o : overrides) {
        const size_t i = static_cast<size_t>(o.key - SettingsKeysAll().data());
        valueOf[i] = o.value;
        whereOf[i] = "--set: ";
    }
    for (size_t i = 0; i < valueOf.size(); ++i) {
        if (whereOf[i].empty()) continue;
        const SettingsKey& k = SettingsKeysAll()[i];
        // A Freq value is held to the slider of its section's range.
        int32_t range = 0;
        if (std::strcmp(k.key, EQ_KEY_NAMES[EQ_KEY_FREQ]) == 0) {
            for (size_t r = 0; r < valueOf.size(); ++r) {
                const SettingsKey& other = SettingsKeysAll()[r];
                if (std::strcmp(other.section, k.section) == 0 && std::strcmp(other.key, EQ_KEY_NAMES[EQ_KEY_RANGE]) == 0)
                    range = whereOf[r].empty() ? 0 : TextToInt(valueOf[r].c_str());
            }
        }
        const std::string problem = ValueProblem(k, valueOf[i], range);
        if (!problem.empty()) problems.push_back(whereOf[i] + "[" + k.section + "] " + k.key + "=" + valueOf[i] + " " + problem);
    }
    return problems;
}
