// make_output_wave PATH [RATE]: an empty output WAVE file as the program creates one.
#include <cstdio>
#include <cstdlib>

#include "files/wave_file.h"
#include "platform/core/message_box.h"

namespace {
// Stands in for the user: a yes/no question gets Yes and other boxes get OK, so the program runs
// unattended. It must be installed before the wave file calls that may ask.
int AnswerYes(WindowHandle, const char*, const char*, unsigned style, void*) {
    return style == MB_YES_NO ? MB_ANSWER_YES : MB_ANSWER_OK;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_output_wave PATH [RATE]\n");
        return 2;
    }
    const int32_t rate = argc > 2 ? std::atoi(argv[2]) : 44100;
    AudioLock lock;
    MessageBoxSetResponder(AnswerYes, nullptr);
    WaveFileModuleInit(nullptr, &lock, "", BLOCK_BYTES, &rate);
    WaveFile* file = WaveFileOpenOutput(argv[1], nullptr);
    // A failed open short-circuits the test, so a null file is not passed to the close.
    if (!file || !WaveFileClose(file, nullptr)) return 1;
    return 0;
}
