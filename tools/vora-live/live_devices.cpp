/*
 * Turns what the command line gave into a device number. LiveDeviceFind accepts a number or a
 * name, stores the device's name on first success and from then on searches by that name alone.
 * The capture flag selects the input or the output list throughout.
 */
#include "live_devices.h"

#include <cstdlib>
#include <cstring>

#include "app/engine.h"

namespace {

int Count(int capture) { return capture ? WaveInGetNumDevs() : WaveOutGetNumDevs(); }

void NameOf(int capture, int number, char* name) {
    if (capture) (void)WaveInGetName(number, name);
    else (void)WaveOutGetName(number, name);
}

// A whole decimal number, or -1.
int NumberOf(const char* text) {
    // At most six digits, so atoi cannot overflow; longer digit strings return -1 and are then
    // looked up as names.
    if (!text[0] || std::strlen(text) > 6) return -1;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return -1;
    return std::atoi(text);
}

// The comparison is exact and case-sensitive; of two devices with the same name the first is
// taken.
int FindName(int capture, const char* wanted) {
    const int n = Count(capture);
    char name[WAVE_NAME_CHARS];
    for (int i = 0; i < n; ++i) {
        NameOf(capture, i, name);
        if (std::strcmp(name, wanted) == 0) return i;
    }
    return -1;
}

}  // namespace

void LiveDevicesList(FILE* out) {
    for (int capture = 1; capture >= 0; --capture) {
        std::fprintf(out, "%s devices:\n", capture ? "Capture" : "Output");
        const int n = Count(capture);
        if (n == 0) std::fprintf(out, "  (none)\n");
        char name[WAVE_NAME_CHARS];
        for (int i = 0; i < n; ++i) {
            NameOf(capture, i, name);
            std::fprintf(out, "  %d  %s\n", i, name);
        }
    }
}

int LiveDeviceFind(LiveDevice* d) {
    if (d->name[0]) return FindName(d->capture, d->name);
    const char* given = d->given ? d->given : "0";
    int number = NumberOf(given);
    if (number < 0) number = FindName(d->capture, given);
    // On failure the name stays empty, so the next call starts again from what was given.
    if (number < 0 || number >= Count(d->capture)) return -1;
    NameOf(d->capture, number, d->name);
    return number;
}

int LiveDeviceUnnamedVirtual(const LiveDevice* d, int number) {
    // A virtual device that was asked for is accepted, so only the default choice is tested.
    if (d->given) return 0;
    const char* backend = d->capture ? WaveInGetBackend(number) : WaveOutGetBackend(number);
    return backend && std::strcmp(backend, "virtual") == 0;
}

uint64_t LiveDevicesXruns() {
    const AudioEngine* e = EngineState();
    const uint64_t in = WaveDeviceGetXruns(e->captureDevice);
    const uint64_t out = WaveDeviceGetXruns(e->outputDevice);
    // The larger count, not the sum, so a break seen by both devices is not counted twice: 3 and 3
    // give 3.
    return in > out ? in : out;  // one server's count, when both are its
}
