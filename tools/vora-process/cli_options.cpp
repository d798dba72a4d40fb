/*
 * Turns the command line into an Options and refuses combinations that do not go together.
 * CliParseOptions first walks through argv, storing flags and file names at once but keeping
 * numbers and most formats as text. These are parsed after the walk, so the order of the options
 * does not matter when a preset is combined with --ceiling or --target. The checks then part into
 * three modes: --write-settings, --out-dir with many inputs, or one IN and one OUT. A result of 0
 * means go on and -1 that help or the version was printed; anything else comes from a refusal.
 */
#include "cli_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cli_conventions.h"
#include "files/preset.h"

namespace {

const char PROGRAM[] = "vora-process";

// The ranges and the default ceiling given here are written again as numbers in CliParseOptions
// and ParseRawFormat, so change them together.
const char USAGE[] =
    "usage: vora-process [options] IN OUT\n"
    "       vora-process [options] --out-dir DIR IN...\n"
    "       vora-process --write-settings FILE\n"
    "  IN   a sound file libsndfile reads: mono or stereo, 44100 or 48000 Hz; - reads\n"
    "       a WAVE stream (or raw PCM, see --input-format) from standard input\n"
    "  OUT  16-bit stereo at IN's rate; .wav or .flac; - writes a WAVE stream (or raw\n"
    "       PCM, see --output-format) to standard output as it is made\n"
    "  --settings FILE     processor settings (a settings file of the program)\n"
    "  --preset NAME       a shipped settings file with its ceiling and target: fm-dense,\n"
    "                      broadcast-r128, podcast, streaming (--ceiling and --target override)\n"
    "  --set KEY=VALUE     one setting, after --settings; KEY as in the file, or\n"
    "                      SECTION/KEY (repeatable; see --write-settings for the keys)\n"
    "  --strict            unknown keys, values out of range and files without a known\n"
    "                      section are errors, not warnings\n"
    "  --write-settings FILE  write every key at its default, its range as a comment\n"
    "  --raw               keep the chain's delay; write every processed block whole\n"
    "  --meters FILE       one CSV line of meter values per processed block\n"
    "  --ceiling DBTP      limit OUT's true peak to DBTP (-60 to 0), after the chain\n"
    "  --target LUFS       bring OUT's integrated loudness to LUFS (-70 to 0) by a gain before\n"
    "                      the ceiling (-1 dBTP unless --ceiling says otherwise); IN is read more\n"
    "                      than once, so not from standard input\n"
    "  --report            print loudness, loudness range and peaks of IN and OUT\n"
    "  --report-json FILE  write the same as JSON (- for standard output unless OUT is -)\n"
    "  --input-format s16le:RATE:CHANNELS  IN - is raw 16-bit little-endian PCM\n"
    "  --output-format wav|s16le  OUT - as a WAVE stream (default) or raw PCM\n"
    "  --out-dir DIR       process every IN into DIR (made when missing) under its own name\n"
    "  --keep-tree ROOT    with --out-dir: keep each IN's folder below ROOT under DIR\n"
    "  --skip-existing     with --out-dir: leave inputs whose output exists (to resume)\n"
    "  --overwrite         with --out-dir: replace outputs that exist (else refused)\n"
    "  --format wav|flac   OUT's format with --out-dir (default: FLAC for a .flac IN, else WAV)\n"
    "  --jobs N            files processed at once with --out-dir (default: the cores)\n"
    "  --quiet             no progress, no summary; failed files are still named\n"
    "  --reference         run the plain reference loop instead of the vectorised path\n"
    "                      (the same bytes, many times slower: to check a result)\n"
    "  --help, --version   this text, the version\n"
    "Exit status: 0 done, 1 a file failed or was refused, 2 bad options, 128+N ended by\n"
    "signal N (130 for Ctrl+C) after the summary of what finished.\n";

// Matches "--name VALUE" or "--name=VALUE". 1 with *value set, 0 when arg is another
// option, -1 when the value is missing.
int OptionValue(int argc, char** argv, int* i, const char* name, const char** value) {
    // When the value is an argument of its own, *i moves on to it, so the caller's loop does not
    // take it for a file name.
    const char* a = argv[*i];
    const size_t n = std::strlen(name);
    if (std::strncmp(a, name, n) != 0) return 0;
    if (a[n] == '=') {
        *value = a + n + 1;
        return 1;
    }
    // The name matched only as the start of a longer one: looking for "--set" in "--settings"
    // finds a "t" here, so it is another option.
    if (a[n] != '\0') return 0;
    // Whatever follows is taken as the value, even if it starts with a dash; "--target -16" and
    // "--report-json -" depend on that.
    if (*i + 1 >= argc) return -1;
    *value = argv[++*i];
    return 1;
}

// A number in [lo, hi] from the whole of text.
bool ParseNumber(const char* text, double lo, double hi, double* value) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // Refuses text without a number, "5x" with its rest, and values strtod reports as out of
    // range. The range test is written as a negation so that "nan", which strtod accepts, fails it
    // too. *value is left alone on failure.
    if (end == text || *end != '\0' || errno != 0 || !(v >= lo && v <= hi)) return false;
    *value = v;
    return true;
}

// "s16le:RATE:CHANNELS"
bool ParseRawFormat(const char* text, RawPcmFormat* f) {
    int rate = 0, channels = 0;
    // Catches anything after the channels: "s16le:48000:2" fills two fields and passes,
    // "s16le:48000:2x" fills three and is refused.
    char tail = 0;
    if (std::sscanf(text, "s16le:%d:%d%c", &rate, &channels, &tail) != 2) return false;
    if ((rate != 44100 && rate != 48000) || (channels != 1 && channels != 2)) return false;
    f->raw = true;
    f->rate = rate;
    f->channels = channels;
    return true;
}

}  // namespace

// A null path, as for an option not given, is simply not standard input or output, so callers need
// no test of their own.
bool CliIsStdio(const char* path) { return path && std::strcmp(path, "-") == 0; }

int CliParseOptions(int argc, char** argv, Options* o) {
    std::vector<const char*> files;
    bool optionsDone = false;
    // Null means the option was not given. Later checks rely on that even after the value has been
    // parsed.
    const char* ceiling = nullptr;
    const char* jobs = nullptr;
    const char* inputFormat = nullptr;
    const char* outputFormat = nullptr;
    const char* target = nullptr;
    const char* preset = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // A lone "-" stands for standard input or output and so counts as a file, as does
        // everything after "--". An empty argument lands here as well and is refused further down.
        if (optionsDone || a[0] != '-' || a[1] == '\0') {
            files.push_back(a);
            continue;
        }
        int found;
        const char* set = nullptr;
        if (std::strcmp(a, "--") == 0) {
            optionsDone = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            // Ends the parsing at once, so the arguments after it are not looked at. -1 keeps
            // "text printed, nothing to do" apart from 0, which means go on.
            return CliHelp(USAGE) == 0 ? -1 : CLI_EXIT_FAILED;
        } else if (std::strcmp(a, "--version") == 0) {
            return CliVersion(PROGRAM) == 0 ? -1 : CLI_EXIT_FAILED;
        } else if (std::strcmp(a, "--raw") == 0) {
            o->raw = true;
        } else if (std::strcmp(a, "--quiet") == 0 || std::strcmp(a, "-q") == 0) {
            o->quiet = true;
        } else if (std::strcmp(a, "--report") == 0) {
            o->report = true;
        } else if (std::strcmp(a, "--reference") == 0) {
            o->reference = true;
        } else if (std::strcmp(a, "--strict") == 0) {
            o->strict = true;
        } else if (std::strcmp(a, "--skip-existing") == 0) {
            o->skipExisting = true;
        } else if (std::strcmp(a, "--overwrite") == 0) {
            o->overwrite = true;
        } else if ((found = OptionValue(argc, argv, &i, "--settings", &o->settings)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--meters", &o->meters)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--report-json", &o->reportJson)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--out-dir", &o->outDir)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--keep-tree", &o->keepTree)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--write-settings", &o->writeSettings)) != 0) {
            // The conditions stop at the first nonzero answer. With 1 the value is already stored
            // and nothing is left to do; only a missing value gets here.
            if (found < 0) return CliBadUsage(PROGRAM, "option %s needs a file name", a);
        } else if ((found = OptionValue(argc, argv, &i, "--set", &set)) != 0) {
            if (found < 0) return CliBadUsage(PROGRAM, "option %s needs KEY=VALUE", a);
            // The key may not be empty, but the value may: "=3" is refused and "KEY=" passes.
            if (!std::strchr(set, '=') || set[0] == '=')
                return CliBadUsage(PROGRAM, "--set %s: need KEY=VALUE", set);
            o->sets.push_back(set);
        } else if ((found = OptionValue(argc, argv, &i, "--ceiling", &ceiling)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--jobs", &jobs)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--target", &target)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--preset", &preset)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--format", &o->format)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--input-format", &inputFormat)) != 0 ||
                   (found = OptionValue(argc, argv, &i, "--output-format", &outputFormat)) != 0) {
            if (found < 0) return CliBadUsage(PROGRAM, "option %s needs a value", a);
        } else {
            return CliBadUsage(PROGRAM, "unknown option %s", a);
        }
    }
    // Ceiling and target are parsed before the preset is applied, because the preset is handed
    // what the user gave.
    if (ceiling) {
        if (!ParseNumber(ceiling, -60, 0, &o->ceilingDbtp))
            return CliBadUsage(PROGRAM, "--ceiling %s: need a true peak in dBTP from -60 to 0", ceiling);
        o->ceiling = true;
    }
    if (target) {
        if (!ParseNumber(target, -70, 0, &o->targetLufs))
            return CliBadUsage(PROGRAM, "--target %s: need an integrated loudness in LUFS from -70 to 0", target);
        o->target = true;
    }
    if (preset) {
        // Static so that the path outlives this call, since o->settings is a bare pointer.
        static std::string presetPath;
        PresetRun run{nullptr, o->target, o->targetLufs, o->ceiling, o->ceilingDbtp};
        std::string message;
        // Has to come before o->settings is filled from the preset, or every preset would look
        // like a clash.
        if (o->settings) return CliBadUsage(PROGRAM, "--preset %s: a preset is a settings file: not with --settings", preset);
        if (!PresetApply(preset, true, &presetPath, &run, &message))
            return CliBadUsage(PROGRAM, "--preset %s: %s", preset, message.c_str());
        o->settings = run.settings;
        o->ceiling = run.ceiling;
        o->ceilingDbtp = run.ceilingDbtp;
        o->target = run.target;
        o->targetLufs = run.targetLufs;
    }
    // Comes after the preset, so that a ceiling the preset brought is kept; -1 dBTP is used only
    // when neither gave one.
    if (o->target && !o->ceiling) {
        o->ceilingDbtp = -1;
        o->ceiling = true;
    }
    if (jobs) {
        double n = 0;
        // The number is read as a double, so "4.0" passes as 4 while "2.5" fails the floor test.
        // The range keeps the cast to int exact.
        if (!ParseNumber(jobs, 1, 1024, &n) || n != std::floor(n))
            return CliBadUsage(PROGRAM, "--jobs %s: need a whole number from 1 to 1024", jobs);
        o->jobs = static_cast<int>(n);
    }
    if (o->format && std::strcmp(o->format, "wav") != 0 && std::strcmp(o->format, "flac") != 0)
        return CliBadUsage(PROGRAM, "--format %s: wav or flac", o->format);
    if (inputFormat && !ParseRawFormat(inputFormat, &o->inputFormat))
        return CliBadUsage(PROGRAM, "--input-format %s: need s16le:RATE:CHANNELS (44100 or 48000, 1 or 2)",
                           inputFormat);
    if (outputFormat) {
        // "wav" changes nothing in o, but outputFormat is still set, so even the default is
        // refused later unless OUT is -.
        if (std::strcmp(outputFormat, "s16le") == 0) o->rawOutput = true;
        else if (std::strcmp(outputFormat, "wav") != 0)
            return CliBadUsage(PROGRAM, "--output-format %s: wav or s16le", outputFormat);
    }
    // Catches forms such as "--meters=", where OptionValue finds a value of no length. Options not
    // given are null and pass.
    bool empty = (o->settings && !*o->settings) || (o->meters && !*o->meters) ||
                 (o->reportJson && !*o->reportJson) || (o->outDir && !*o->outDir) ||
                 (o->keepTree && !*o->keepTree) || (o->writeSettings && !*o->writeSettings);
    for (const char* f : files) empty = empty || !*f;
    if (empty) return CliBadUsage(PROGRAM, "empty file name");
    // This mode needs neither IN nor OUT, so it returns before the checks on the number of files.
    if (o->writeSettings) {
        if (!files.empty() || o->outDir) return CliBadUsage(PROGRAM, "--write-settings takes no other files");
        return 0;
    }
    if (o->outDir) {
        if (o->meters) return CliBadUsage(PROGRAM, "--meters is for one file, not with --out-dir");
        if (files.empty()) return CliBadUsage(PROGRAM, "need at least one input file");
        for (const char* f : files) {
            if (CliIsStdio(f)) return CliBadUsage(PROGRAM, "- (standard input) is for one file, not with --out-dir");
        }
        if (CliIsStdio(o->reportJson)) return CliBadUsage(PROGRAM, "--report-json - is for one file");
        if (inputFormat || outputFormat) return CliBadUsage(PROGRAM, "--input-format and --output-format are for -");
        if (o->skipExisting && o->overwrite) return CliBadUsage(PROGRAM, "--skip-existing or --overwrite, not both");
        // Copies only the pointers; the names stay in argv, which must live as long as o is used.
        o->inputs = files;
        return 0;
    }
    // Without --out-dir these would have no effect, so they are refused rather than ignored. If
    // several were given, the message names the first in the order tested here.
    if (o->format || jobs || o->keepTree || o->skipExisting || o->overwrite) {
        const char* which = o->format ? "--format" : jobs ? "--jobs" : o->keepTree ? "--keep-tree"
                            : o->skipExisting ? "--skip-existing" : "--overwrite";
        return CliBadUsage(PROGRAM, "%s is for --out-dir", which);
    }
    if (files.size() != 2) {
        return CliBadUsage(PROGRAM, files.size() < 2 ? "need an input and an output file" : "too many file names");
    }
    o->in = files[0];
    o->out = files[1];
    // Tested on o->target rather than on the option's text, because the target can come from a
    // preset as well.
    if (o->target && CliIsStdio(o->in))
        return CliBadUsage(PROGRAM, "--target reads IN more than once: not from standard input (-); save it to a file first");
    if (inputFormat && !CliIsStdio(o->in)) return CliBadUsage(PROGRAM, "--input-format is for IN -");
    if (outputFormat && !CliIsStdio(o->out)) return CliBadUsage(PROGRAM, "--output-format is for OUT -");
    // Both would go into the same stream, and the JSON would end up among the audio bytes.
    if (CliIsStdio(o->reportJson) && CliIsStdio(o->out))
        return CliBadUsage(PROGRAM, "--report-json - and OUT - would both use standard output");
    if (CliIsStdio(o->meters)) return CliBadUsage(PROGRAM, "--meters needs a file name, not -");
    return 0;
}
