// record_harness OUT.wav: the engine on the virtual devices records the virtual test signal
// through the real chain into OUT (created when missing) until the process is killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/engine.h"
#include "dsp/dsp_processor.h"
#include "files/settings_load.h"
#include "files/wave_file.h"
#include "platform/audio/wave_device.h"
#include "platform/core/message_box.h"

namespace {

// Records into a file whose path is split into folder and name, the form in which the engine gets
// it through pointers to globals. Message boxes are answered by code, yes to a yes/no question and
// OK to others, whose text goes to stderr, so a run needs nobody at the screen. Main sets up the
// file module and the signal processor before the engine, starts the recording and then only
// sleeps.
int AnswerYes(WindowHandle, const char* text, const char*, unsigned style, void*) {
    if (style != MB_YES_NO) std::fprintf(stderr, "record_harness: %s\n", text);
    return style == MB_YES_NO ? MB_ANSWER_YES : MB_ANSWER_OK;
}

AudioLock g_lock;
int32_t g_rate = 44100;
int32_t g_device = 0;
char g_inputPath[MAX_PATH_CHARS], g_inputFile[MAX_PATH_CHARS];
char g_outputPath[MAX_PATH_CHARS], g_outputFile[MAX_PATH_CHARS];

}  // namespace

int main(int argc, char** argv) {
    // The length check lets either half of the split path fit its buffer, terminator included.
    if (argc != 2 || std::strlen(argv[1]) >= MAX_PATH_CHARS || !std::strrchr(argv[1], '/')) {
        std::fprintf(stderr, "usage: record_harness /PATH/OUT.wav\n");
        return 2;
    }
    const char* slash = std::strrchr(argv[1], '/');
    // "/tmp/a.wav" becomes the folder "/tmp" and the file "a.wav".
    std::snprintf(g_outputPath, sizeof g_outputPath, "%.*s", static_cast<int>(slash - argv[1]), argv[1]);
    std::snprintf(g_outputFile, sizeof g_outputFile, "%s", slash + 1);
    MessageBoxSetResponder(AnswerYes, nullptr);
    if (!WaveSelectBackends("virtual")) return 1;
    WaveFileModuleInit(nullptr, &g_lock, nullptr, BLOCK_BYTES, &g_rate);
    DspProcessorInit(DspProgramProcessor());
    SettingsDefaultParameters(g_rate, &DspProgramProcessor()->parameters);
    // Closed again at once, because the engine opens the file itself from the settings.
    if (WaveFile* created = WaveFileOpenOutput(argv[1], nullptr)) WaveFileClose(created, nullptr);
    const EngineSettings settings = {g_inputPath, g_inputFile, g_outputPath, g_outputFile,
                                     &g_device,   &g_device,   &g_rate,     nullptr};
    EngineInit(&g_lock, &settings);
    if (!EngineOpen(nullptr) || !EngineState()->outputFile) return 1;
    (void)EngineRecord();
    // Recording starts paused, and nothing reaches the file until this.
    EngineSetPaused(0);
    std::puts("recording");
    // Piped output is buffered, and a process that ends by being killed would never flush it.
    std::fflush(stdout);
    // pause() returns after a handled signal, hence the loop.
    for (;;) pause();
}
