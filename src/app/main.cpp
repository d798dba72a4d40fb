// The program's entry point.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/app_main.h"
#include "app/first_start.h"
#include "cli/cli_conventions.h"
#include "platform/audio/wave_device.h"
#include "platform/ui/ui.h"

namespace {

// SIGINT, SIGTERM and SIGHUP (the terminal closed) close the main window, so that a
// recording keeps its header and the settings are saved; a second signal, or one before the
// window exists, ends at once. A HUP ignored at start (nohup) stays ignored.
// The signals are blocked in every thread and taken here.
void StartSignalThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    struct sigaction hup {};
    if (sigaction(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler != SIG_IGN) sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int count = 0;
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (count++ > 0 || !VoraRequestClose(1)) std::_Exit(128 + signal);
        }
    }).detach();
}

// The window takes no arguments but the conventions every program shares.
int Arguments(int argc, char** argv) {
    static const char USAGE[] =
        "usage: vora\n"
        "  the processor with its window; settings, devices and files are chosen in it\n"
        "  --help, --version  this text, the version\n";
    if (argc < 2) return -1;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return CliHelp(USAGE);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return CliVersion("vora");
    return CliBadUsage("vora", argv[1][0] == '-' ? "unknown option %s" : "unexpected argument %s", argv[1]);
}

}  // namespace

int main(int argc, char** argv) {
    if (const int status = Arguments(argc, argv); status >= 0) return status;
    StartSignalThread();
    // Test hook, like VORA_UI_BACKEND for the window system: which wave backends to use
    // (for example "virtual"); the default is every backend.
    if (const char* backends = std::getenv("VORA_WAVE_BACKENDS"); backends && *backends)
        WaveSelectBackends(backends);
    // Unless PULSE_LATENCY_MSEC says otherwise, a server buffer of 100 ms each way, as
    // vora-live's: SDL's own (512 frames, 11.6 ms) broke the tone whenever a busy machine
    // woke the audio thread late; this adds about 180 ms of delay.
    setenv("PULSE_LATENCY_MSEC", "100", 0);
    FirstStartListPresets();
    UiInit(nullptr);
    const int result = VoraMain(nullptr);
    return result == 1 ? EXIT_SUCCESS : EXIT_FAILURE;
}
