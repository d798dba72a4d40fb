// Writes what the virtual capture device delivers as a 16-bit stereo WAVE file, with the
// frames before START silent, as the engine's chain sees them when blocks made before the
// stream started were silence.
//   render_test_signal OUT.wav START FRAMES RATE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/audio/test_signal.h"

namespace {

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: render_test_signal OUT.wav START FRAMES RATE\n");
        return 2;
    }
    const uint32_t start = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const uint32_t frames = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const uint32_t rate = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    std::vector<int16_t> samples(2 * size_t{start + frames}, 0);
    TestSignalRender(start, frames, rate, samples.data() + 2 * size_t{start});
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    Put32(header + 4, 36 + bytes);
    Put32(header + 24, rate);
    Put32(header + 28, rate * 4);
    Put32(header + 40, bytes);
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(header, 1, sizeof header, f) != sizeof header ||
        std::fwrite(samples.data(), 1, bytes, f) != bytes || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
