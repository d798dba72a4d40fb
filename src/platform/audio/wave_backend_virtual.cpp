// Virtual devices, always listed after the real ones: a capture device that plays the test
// programme and an output device that discards what it gets. Both run on the same clock
// and the same frame arithmetic, so they never drift against each other.
#include <algorithm>
#include <cstdio>

#include "platform/audio/test_signal.h"
#include "platform/audio/wave_device_internal.h"

namespace {

constexpr uint32_t CHUNK_FRAMES = 1024;  // one block: one wake-up of the device thread per block
// The output takes back what it played once a period of two blocks: a device thread that
// has nothing else to do costs mostly its wake-ups.
constexpr uint64_t OUTPUT_PERIOD_FRAMES = 2048;
constexpr int64_t NS_PER_SECOND = 1'000'000'000;
constexpr int64_t CATCH_UP_LIMIT_NS = NS_PER_SECOND;  // further behind (a stopped process): start again

struct VirtualStream {
    int running;
    int64_t anchorNs;
    uint64_t frames;       // since the anchor
    uint64_t signalFrame;  // capture: position in the programme
    const int16_t* cycle;  // capture: the programme's cycle at the device's rate
};

int64_t FrameTime(int64_t anchor, uint64_t frames, uint32_t rate) {
    return anchor + static_cast<int64_t>(frames / rate) * NS_PER_SECOND +
           static_cast<int64_t>((frames % rate) * NS_PER_SECOND / rate);
}

int Count(int) { return 1; }

void Name(int capture, int, char* out) {
    std::snprintf(out, WAVE_NAME_CHARS, "%s", capture ? "Virtual Test Signal" : "Virtual Null Output");
}

int Open(WaveDevice* d, int) {
    auto* s = new VirtualStream();
    if (d->capture && !(s->cycle = TestSignalCycle(d->format.samplesPerSec))) {
        delete s;
        return WAVE_ERR_NO_MEMORY;
    }
    d->stream = s;
    return WAVE_OK;
}

void Close(WaveDevice* d) {
    delete static_cast<VirtualStream*>(d->stream);
    d->stream = nullptr;
}

int64_t ServiceCapture(WaveDevice* d, VirtualStream* s, int64_t now, uint32_t rate) {
    if (!d->started) {
        s->running = 0;
        return -1;
    }
    if (!s->running) {
        s->running = 1;
        s->anchorNs = now;
        s->frames = 0;
    }
    int64_t due = FrameTime(s->anchorNs, s->frames + CHUNK_FRAMES, rate);
    if (now - due > CATCH_UP_LIMIT_NS) {
        s->anchorNs = now;
        s->frames = 0;
        due = FrameTime(s->anchorNs, CHUNK_FRAMES, rate);
    }
    const uint64_t cycleFrames = uint64_t{TEST_SIGNAL_CYCLE_SECONDS} * rate;
    while (now >= due) {
        // The chunk from the cycle, in two parts where it wraps.
        uint32_t left = CHUNK_FRAMES;
        while (left) {
            const uint64_t at = s->signalFrame % cycleFrames;
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, cycleFrames - at));
            (void)WaveCoreCaptureWrite(d, reinterpret_cast<const uint8_t*>(s->cycle + at * 2), n * 4);
            s->signalFrame += n;
            left -= n;
        }
        s->frames += CHUNK_FRAMES;
        due = FrameTime(s->anchorNs, s->frames + CHUNK_FRAMES, rate);
    }
    return due;
}

int64_t ServiceOutput(WaveDevice* d, VirtualStream* s, int64_t now, uint32_t rate) {
    for (;;) {
        WaveEntry* head = WaveCoreHead(d);
        if (!head) {
            s->running = 0;  // ran dry: the next slot starts the clock again
            return -1;
        }
        if (!s->running) {
            s->running = 1;
            s->anchorNs = now;
            s->frames = 0;
        }
        const uint32_t left = head->length - head->offset;
        const uint64_t end = s->frames + left / 4;
        if (now < FrameTime(s->anchorNs, end, rate))
            return FrameTime(s->anchorNs, (end + OUTPUT_PERIOD_FRAMES - 1) / OUTPUT_PERIOD_FRAMES * OUTPUT_PERIOD_FRAMES,
                             rate);
        (void)WaveCoreOutputRead(d, nullptr, left);
        s->frames = end;
    }
}

int64_t Service(WaveDevice* d, int64_t now) {
    auto* s = static_cast<VirtualStream*>(d->stream);
    const uint32_t rate = d->format.samplesPerSec;
    return d->capture ? ServiceCapture(d, s, now, rate) : ServiceOutput(d, s, now, rate);
}

}  // namespace

const WaveBackendOps* VirtualWaveInit() {
    static constexpr WaveBackendOps OPS{
        .count = Count, .name = Name, .open = Open, .close = Close, .service = Service};
    return &OPS;
}
