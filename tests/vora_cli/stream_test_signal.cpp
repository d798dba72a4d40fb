// stream_test_signal RATE SECONDS: the virtual capture device's programme as a WAVE stream
// on standard output, paced as a capture device delivers it (a 1024-frame block when its
// time has come), with the sizes of a stream of unknown length.
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/audio/test_signal.h"

namespace {

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool WriteAll(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t put = write(STDOUT_FILENO, p, n);
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: stream_test_signal RATE SECONDS\n");
        return 2;
    }
    const uint32_t rate = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const uint64_t frames = static_cast<uint64_t>(std::strtod(argv[2], nullptr) * rate);
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    Put32(header + 4, 0xFFFFFFFFu);
    Put32(header + 24, rate);
    Put32(header + 28, rate * 4);
    Put32(header + 40, 0xFFFFFFFFu);
    if (!WriteAll(header, sizeof header)) return 1;
    constexpr uint32_t BLOCK = 1024;
    std::vector<int16_t> block(2 * BLOCK);
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (uint64_t at = 0; at < frames; at += BLOCK) {
        const uint32_t n = static_cast<uint32_t>(frames - at < BLOCK ? frames - at : BLOCK);
        // A block is there once its last frame has been captured.
        const uint64_t ns = static_cast<uint64_t>(n) * 1000000000ull / rate;
        next.tv_nsec += static_cast<long>(ns);
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        TestSignalRender(at, n, rate, block.data());
        if (!WriteAll(block.data(), 4 * size_t{n})) return 1;
    }
    return 0;
}
