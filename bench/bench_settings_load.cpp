// CPU time and memory of loading the largest settings file the program accepts (16 MiB):
// every section of a settings file, each with its real keys behind a long run of other
// keys, so every lookup has to get past them. Loads it the way vora-process does and
// prints the CPU time (user + system) of each load and the peak memory it took.
//   vora_bench_settings_load [RUNS]      (default 3)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dsp/parameter_table.h"
#include "files/settings_load.h"

namespace {

constexpr long FILE_BYTES = 16L << 20;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Short other keys, distinct within their section, up to about `bytes`.
void Filler(FILE* f, const char* prefix, long bytes) {
    long written = 0;
    for (long i = 0; written < bytes; ++i) written += std::fprintf(f, "%c%ld=0\r\n", prefix[0], i);
}

bool WriteLargest(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const char* sections[] = {"CONTROLS", "SWITCHES", "Parametric EQ Section 1", "Parametric EQ Section 2",
                              "Parametric EQ Section 3"};
    const long share = FILE_BYTES / 5 - 4096;
    for (const char* section : sections) {
        std::fprintf(f, "[%s]\r\n", section);
        Filler(f, section, share);
        if (std::strcmp(section, "CONTROLS") == 0) {
            for (const ParameterRow& row : PARAMETER_TABLE) std::fprintf(f, "%s=%d\r\n", row.key, row.minimum);
        } else if (std::strcmp(section, "SWITCHES") == 0) {
            for (const SwitchRow& row : SWITCH_TABLE) std::fprintf(f, "%s=TRUE\r\n", row.key);
        } else {
            std::fprintf(f, "Range=4\r\nAmp=6\r\nQ=20\r\nFreq=15\r\n");
        }
    }
    // Pad to exactly the limit with a comment line.
    const long at = std::ftell(f);
    if (at > FILE_BYTES - 3) {
        std::fclose(f);
        return false;
    }
    std::string pad(static_cast<size_t>(FILE_BYTES - at - 2), ';');
    std::fprintf(f, "%s\r\n", pad.c_str());
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    char dir[] = "/tmp/vora-bench-settings-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string path = std::string(dir) + "/largest.set";
    if (!WriteLargest(path.c_str())) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return 1;
    }
    if (SettingsCheckFile(path.c_str()) != SETTINGS_FILE_OK) {
        std::fprintf(stderr, "the program would not accept the file\n");
        return 1;
    }
    std::printf("settings file of %ld bytes\n", FILE_BYTES);
    const long before = PeakKiB();
    DspParameters parameters;
    for (int i = 0; i < runs; ++i) {
        const double start = CpuSeconds();
        SettingsLoadParameters(path.c_str(), 44100, &parameters);
        std::printf("load %d: %.3f s CPU\n", i + 1, CpuSeconds() - start);
    }
    std::printf("peak memory: +%.1f MB over the %.1f MB before the first load\n",
                static_cast<double>(PeakKiB() - before) / 1024.0, static_cast<double>(before) / 1024.0);
    // The loaded values are the file's, not the defaults.
    const bool loaded = parameters.eqBypass == 1 && parameters.limiterBypass == 1;
    std::remove(path.c_str());
    rmdir(dir);
    if (!loaded) {
        std::fprintf(stderr, "the switches were not loaded\n");
        return 1;
    }
    return 0;
}
