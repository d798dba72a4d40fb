// libFuzzer target: the input is a file handed to the WAVE reader. An accepted file is
// read, skipped and seeked through, then opened as an output file, recorded into,
// truncated and closed, and must open again afterwards.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/wave_file.h"
#include "platform/core/message_box.h"

namespace {

int Answer(WindowHandle, const char*, const char*, unsigned style, void*) {
    return style == MB_YES_NO ? MB_ANSWER_NO : MB_ANSWER_OK;
}

std::string g_dir;
std::string g_path;
AudioLock g_lock;
int32_t g_rate = 44100;

void Setup() {
    char dir[] = "/tmp/vora-wave-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_dir = dir;
    g_path = g_dir + "/input.wav";
    std::atexit([] {
        std::remove(g_path.c_str());
        rmdir(g_dir.c_str());
    });
    MessageBoxSetResponder(&Answer, nullptr);
    WaveFileModuleInit(nullptr, &g_lock, nullptr, BLOCK_BYTES, &g_rate);
}

bool WriteInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void CheckInvariants(const WaveFile* f) {
    if (f->position < f->dataStart || f->position > f->dataEnd || f->spaceLimit < f->dataEnd) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) Setup();
    if (size > (1u << 20) || !WriteInput(data, size)) return 0;

    AudioBlock block;
    WaveFile* in = WaveFileOpenInput(g_path.c_str(), nullptr);
    if (!in) return 0;
    CheckInvariants(in);
    // A few blocks, bounded so that a huge size claim cannot stall the run.
    for (int i = 0; i < 4 && WaveFileReadBlock(in, &block); ++i) CheckInvariants(in);
    WaveFileSkipBlocks(in, -3);
    CheckInvariants(in);
    WaveFileSkipBlocks(in, 1 << 20);
    CheckInvariants(in);
    WaveFileSeek(in, size > 8 ? static_cast<uint32_t>(size / 2) | 1u : 3u);
    CheckInvariants(in);
    WaveFileReadBlock(in, &block);
    WaveFileSeek(in, 0);
    if (in->position != in->dataStart) std::abort();
    if (!WaveFileClose(in, nullptr)) std::abort();  // input files are never rewritten

    WaveFile* out = WaveFileOpenOutput(g_path.c_str(), nullptr);
    if (!out) std::abort();  // the same bytes were accepted a moment ago
    std::memset(&block, 0x11, sizeof block);
    WaveFileWriteBlock(out, &block);
    CheckInvariants(out);
    WaveFileTruncate(out);
    WaveFileSeek(out, 0);
    const uint32_t dataStart = out->dataStart;
    const bool wrote = out->dataEnd > dataStart;
    WaveFileClose(out, nullptr);

    // What we recorded into must still be a file we accept, with the same data start.
    WaveFile* again = WaveFileOpenInput(g_path.c_str(), nullptr);
    if (!again) std::abort();
    if (again->dataStart != dataStart) std::abort();
    if (wrote && again->dataEnd - again->dataStart != BLOCK_BYTES) std::abort();
    WaveFileClose(again, nullptr);
    return 0;
}
