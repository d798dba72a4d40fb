// The program's entry point.
#include <cstdlib>

#include "app/app_main.h"
#include "platform/audio/wave_device.h"
#include "platform/ui/ui.h"

int main() {
    // Test hook, like VORA_UI_BACKEND for the window system: which wave backends to use
    // (for example "virtual"); the default is every backend.
    if (const char* backends = std::getenv("VORA_WAVE_BACKENDS"); backends && *backends)
        WaveSelectBackends(backends);
    UiInit(nullptr);
    const int result = VoraMain(nullptr);
    return result == 1 ? EXIT_SUCCESS : EXIT_FAILURE;
}
