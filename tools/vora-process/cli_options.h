// The command line of vora-process: its options, their checks and the help text.
#pragma once

#include <string>
#include <vector>

#include "files/settings_keys.h"

// Raw 16-bit little-endian PCM on a pipe: its rate and channels.
struct RawPcmFormat {
    bool raw = false;  // false: a WAVE stream
    int rate = 0;
    int channels = 0;
};

struct Options {
    const char* settings = nullptr;
    std::vector<const char*> sets;  // --set KEY=VALUE, in order, applied after --settings
    std::vector<SettingsOverride> overrides;  // the --set values resolved (SettingsCliPrepare)
    bool strict = false;            // settings warnings are errors
    const char* writeSettings = nullptr;
    const char* meters = nullptr;
    const char* in = nullptr;   // "-": standard input
    const char* out = nullptr;  // "-": standard output
    const char* reportJson = nullptr;  // "-": standard output
    const char* outDir = nullptr;
    const char* keepTree = nullptr;  // with --out-dir: the folder whose layout is kept
    const char* format = nullptr;    // "wav" or "flac"
    std::vector<const char*> inputs;  // with --out-dir
    RawPcmFormat inputFormat;         // for IN "-"
    bool rawOutput = false;           // OUT "-" as raw PCM instead of WAVE
    double ceilingDbtp = 0;
    bool ceiling = false;
    double targetLufs = 0;  // --target, or an exact preset's
    bool target = false;
    double preGainDb = 0;   // before the ceiling: the gain --target found for the file
    bool report = false;
    int jobs = 0;  // 0: the number of cores
    bool raw = false;
    bool quiet = false;
    bool skipExisting = false;
    bool overwrite = false;
    bool reference = false;  // the reference loop, not the vectorised path
    bool Measure() const { return report || reportJson; }
};

// -1 when the run is over with status 0 (--help, --version), 0 when the arguments are good,
// else the exit status (after a one-line message and a hint on standard error).
int CliParseOptions(int argc, char** argv, Options* o);

bool CliIsStdio(const char* path);  // "-"
