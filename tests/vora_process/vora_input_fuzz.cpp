// libFuzzer target: the whole input path of vora-process. The input is a file opened as
// vora-process opens IN (our bounded WAVE chunk walk, then libsndfile behind a header of
// ours) and, when accepted, read to its end through the stream reader as 16-bit stereo.
// A hang is a finding: the runs give each input a time limit (-timeout).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "offline/input_guard.h"
#include "offline/stream_io.h"

namespace {

std::string g_dir;
std::string g_path;

void Setup() {
    char dir[] = "/tmp/vora-input-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_dir = dir;
    g_path = g_dir + "/input";
    std::atexit([] {
        std::remove(g_path.c_str());
        rmdir(g_dir.c_str());
    });
}

bool WriteInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) Setup();
    if (size > (1u << 16) || !WriteInput(data, size)) return 0;
    SNDFILE* file = nullptr;
    SF_INFO info;
    InputSource* source = nullptr;
    char text[4352];
    if (!InputSoundOpen(g_path.c_str(), &file, &info, &source, text, sizeof text)) return 0;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    {
        StreamReader reader;
        StreamReaderStart(&reader, file, info.channels, subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE);
        static int16_t block[2 * 1024];
        sf_count_t total = 0, got;
        // Bounded: a header may claim far more frames than the file holds.
        while ((got = StreamReaderRead(&reader, block, 1024)) == 1024 && total < (sf_count_t{1} << 22)) total += got;
        (void)StreamReaderError(&reader);
    }
    InputSoundClose(file, source);
    return 0;
}
