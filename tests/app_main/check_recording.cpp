// check_recording [--settings FILE.set] IN.wav OUT.wav: the audio of OUT (a file the
// program recorded) must be IN run through the chain with the default parameters, or those
// of the settings file as vora-process --settings reads it, after some number of silent
// blocks (the program processes silence while stopped and while recording is paused).
// Prints that number and exits 0, or exits 1.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "dsp/dsp_processor.h"
#include "files/settings_load.h"
#include "files/wave_format.h"

namespace {

std::vector<uint8_t> Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Offset and size of the data chunk, or false.
bool FindData(const std::vector<uint8_t>& f, size_t* start, size_t* bytes) {
    size_t at = 12;
    while (at + 8 <= f.size()) {
        const size_t size = WaveGet32(f.data() + at + 4);
        if (WaveIdIs(f.data() + at, "data")) {
            *start = at + 8;
            *bytes = std::min(size, f.size() - *start);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

constexpr int MAX_SILENT_BLOCKS = 5000;

DspProcessor g_base, g_trial;

}  // namespace

int main(int argc, char** argv) {
    const char* settings = nullptr;
    if (argc == 5 && std::strcmp(argv[1], "--settings") == 0) {
        settings = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: check_recording [--settings FILE.set] IN.wav OUT.wav\n");
        return 2;
    }
    const std::vector<uint8_t> in = Read(argv[1]), out = Read(argv[2]);
    size_t inStart = 0, inBytes = 0, outStart = 0, outBytes = 0;
    if (!FindData(in, &inStart, &inBytes) || !FindData(out, &outStart, &outBytes)) {
        std::fprintf(stderr, "no data chunk\n");
        return 1;
    }
    const size_t blocks = std::min(inBytes, outBytes) / BLOCK_BYTES;
    if (blocks == 0 || outBytes % BLOCK_BYTES) {
        std::fprintf(stderr, "recording of %zu bytes is not whole blocks\n", outBytes);
        return 1;
    }
    DspProcessorInit(&g_base);
    if (settings)
        SettingsLoadParameters(settings, 44100, &g_base.parameters);
    else
        SettingsDefaultParameters(44100, &g_base.parameters);
    AudioBlock block{};
    for (int silent = 0; silent <= MAX_SILENT_BLOCKS; ++silent) {
        g_trial = g_base;
        size_t i = 0;
        for (; i < blocks; ++i) {
            std::memcpy(block.samples, in.data() + inStart + i * BLOCK_BYTES, BLOCK_BYTES);
            DspProcessorRun(&g_trial, &block);
            if (std::memcmp(out.data() + outStart + i * BLOCK_BYTES, block.samples, BLOCK_BYTES)) break;
        }
        if (i == blocks) {
            std::printf("recording = input through the chain after %d silent blocks, %zu blocks\n",
                        silent, blocks);
            return 0;
        }
        block = AudioBlock{};
        DspProcessorRun(&g_base, &block);
    }
    std::fprintf(stderr, "the recording is not the processed input\n");
    return 1;
}
