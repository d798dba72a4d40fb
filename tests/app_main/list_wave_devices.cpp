// list_wave_devices: prints the wave devices as the program numbers them, one a line:
// "in N NAME" and "out N NAME". VORA_WAVE_BACKENDS chooses the backends, as for vora.
#include <cstdio>
#include <cstdlib>

#include "platform/audio/wave_device.h"

int main() {
    if (const char* backends = std::getenv("VORA_WAVE_BACKENDS"); backends && *backends)
        if (!WaveSelectBackends(backends)) return 2;
    char name[WAVE_NAME_CHARS];
    for (int i = 0, n = WaveInGetNumDevs(); i < n; ++i)
        if (WaveInGetName(i, name) == WAVE_OK) std::printf("in %d %s\n", i, name);
    for (int i = 0, n = WaveOutGetNumDevs(); i < n; ++i)
        if (WaveOutGetName(i, name) == WAVE_OK) std::printf("out %d %s\n", i, name);
    return 0;
}
