// The system's sound server through SDL2 audio. Device 0 of each kind is the system
// default, then SDL's named devices. SDL's own audio thread only moves bytes between the
// device's slots and SDL and wakes the notification thread.
//
// When a device is gone: SDL marks a device that was removed or whose server went away as
// stopped, and that alone counts at once. A sound server may be slow to start a stream (on
// PulseAudio the first callback comes at once, the next one 0.5 to 2 s later) and may stall
// it for a while under load, so silence from a playing device counts only once the stream
// has run steadily, and only when it lasts well beyond the longest gap seen since then.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio/wave_device_internal.h"

namespace {

constexpr int STEADY_CALLBACKS = 16;            // in a row, each within STEADY_GAP_PERIODS
constexpr int64_t STEADY_GAP_PERIODS = 4;       // of the callback period after the one before
constexpr int64_t STALL_MIN_NS = 3'000'000'000;  // a steady stream silent this long is gone,
constexpr int64_t STALL_GAP_FACTOR = 4;         // or this many times its longest gap, if longer

struct SdlStream {
    SDL_AudioDeviceID id;
    int64_t periodNs;  // of one callback's worth of frames
    uint32_t bufferFrames;  // what the server's buffer adds, from what was asked for at open
    // Written by SDL's audio thread, read by the notification thread.
    std::atomic<int64_t> lastCallbackNs;
    std::atomic<int64_t> longestGapNs;  // since the stream became steady
    std::atomic<int> steadyRun;         // callbacks in a row at the stream's pace
    std::atomic<bool> steady;
};

void ResetStallWatch(SdlStream* s) {
    s->steady.store(false, std::memory_order_relaxed);
    s->steadyRun.store(0, std::memory_order_relaxed);
    s->longestGapNs.store(0, std::memory_order_relaxed);
    s->lastCallbackNs.store(WaveNowNs(), std::memory_order_relaxed);
}

// SDL's audio thread, once per callback.
void NoteCallback(SdlStream* s) {
    const int64_t now = WaveNowNs();
    const int64_t gap = now - s->lastCallbackNs.load(std::memory_order_relaxed);
    s->lastCallbackNs.store(now, std::memory_order_relaxed);
    if (s->steady.load(std::memory_order_relaxed)) {
        if (gap > s->longestGapNs.load(std::memory_order_relaxed))
            s->longestGapNs.store(gap, std::memory_order_relaxed);
        return;
    }
    const int run = gap <= STEADY_GAP_PERIODS * s->periodNs ? s->steadyRun.load(std::memory_order_relaxed) + 1 : 0;
    s->steadyRun.store(run, std::memory_order_relaxed);
    if (run >= STEADY_CALLBACKS) s->steady.store(true, std::memory_order_relaxed);
}

bool g_ready = false;

void CopyName(char* out, const char* name) {
    std::snprintf(out, WAVE_NAME_CHARS, "%s", name ? name : "");
}

int Count(int capture) {
    if (!g_ready) return 0;
    const int n = SDL_GetNumAudioDevices(capture);
    // Without any named device there is no server or hardware; list nothing.
    return n > 0 ? n + 1 : 0;
}

void Name(int capture, int index, char* out) {
    if (index == 0) {
        CopyName(out, capture ? "Default Input Device" : "Default Output Device");
        return;
    }
    CopyName(out, SDL_GetAudioDeviceName(index - 1, capture));
}

void Callback(void* userData, Uint8* bytes, int length) {
    auto* d = static_cast<WaveDevice*>(userData);
    auto* s = static_cast<SdlStream*>(d->stream);
    const uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
    {
        std::lock_guard<std::mutex> guard(d->mutex);
        if (d->capture) {
            if (d->started) (void)WaveCoreCaptureWrite(d, bytes, n);
        } else {
            const uint32_t given = WaveCoreOutputRead(d, bytes, n);
            std::memset(bytes + given, 0, n - given);
        }
    }
    NoteCallback(s);
}

// The sound server's buffer for a stream: libpulse (PulseAudio, and PipeWire's pulse layer)
// takes PULSE_LATENCY_MSEC as the stream's buffer in either direction when it is set, and
// otherwise SDL asks it for one callback's worth. Other drivers: SDL's buffer only.
int64_t ServerBufferFrames(int64_t sdlFrames, int64_t rate) {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "pulseaudio") != 0) return 0;
    const char* ms = std::getenv("PULSE_LATENCY_MSEC");
    const long value = ms ? std::strtol(ms, nullptr, 10) : 0;
    if (value > 0 && value <= 10'000) return value * rate / 1000;
    return sdlFrames;
}

// SDL's own buffer: 512 frames (11.6 ms at 44100 Hz), or, when a server buffer shorter than
// that is asked for (PULSE_LATENCY_MSEC, for less delay), the largest power of two within it,
// at least 128 frames: SDL's buffer would otherwise add more delay than the server's.
uint16_t SdlBufferFrames(int64_t rate) {
    const int64_t server = ServerBufferFrames(0, rate);
    int64_t frames = 512;
    while (server > 0 && frames > 128 && frames > server) frames /= 2;
    return static_cast<uint16_t>(frames);
}

uint32_t BufferFrames(WaveDevice* d) {
    auto* s = static_cast<SdlStream*>(d->stream);
    return s ? s->bufferFrames : 0;
}

int Open(WaveDevice* d, int index) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(d->format.samplesPerSec);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = SdlBufferFrames(want.freq);
    want.callback = Callback;
    want.userdata = d;
    SDL_AudioSpec have{};
    const char* name = index == 0 ? nullptr : SDL_GetAudioDeviceName(index - 1, d->capture);
    if (index != 0 && !name) return WAVE_ERR_BAD_DEVICE;
    auto* s = new SdlStream();
    ResetStallWatch(s);
    d->stream = s;
    // SDL converts to the device's own format, so any format we accept can be played.
    s->id = SDL_OpenAudioDevice(name, d->capture, &want, &have, 0);
    if (s->id == 0) {
        delete s;
        d->stream = nullptr;
        return WAVE_ERR_FAILED;
    }
    const int64_t frames = have.samples > 0 ? have.samples : want.samples;
    const int64_t rate = have.freq > 0 ? have.freq : want.freq;
    s->periodNs = frames * 1'000'000'000 / rate;
    // SDL hands a callback's bytes to the server at once (output) or as the server delivers
    // them (capture): its buffer is a part of the server's, not on top of it. A capture
    // fragment completes its blocks at once: the last block of it waits for nothing more,
    // the first for most of the fragment, and the queue's mean wait already holds what that
    // burst does to the queue; half the fragment is the mean of the rest.
    const int64_t server = ServerBufferFrames(frames, rate);
    const int64_t buffered = server > 0 ? (d->capture ? server / 2 : server) : frames;
    s->bufferFrames = static_cast<uint32_t>(buffered);
    if (!d->capture) SDL_PauseAudioDevice(s->id, 0);  // an output plays (silence) from its open on
    return WAVE_OK;
}

int Start(WaveDevice* d) {
    auto* s = static_cast<SdlStream*>(d->stream);
    ResetStallWatch(s);  // no callbacks while paused
    SDL_PauseAudioDevice(s->id, 0);
    return WAVE_OK;
}

int Stop(WaveDevice* d) {
    SDL_PauseAudioDevice(static_cast<SdlStream*>(d->stream)->id, 1);
    return WAVE_OK;
}

void Close(WaveDevice* d) {
    auto* s = static_cast<SdlStream*>(d->stream);
    SDL_CloseAudioDevice(s->id);
    delete s;
    d->stream = nullptr;
}

int Alive(WaveDevice* d) {
    auto* s = static_cast<SdlStream*>(d->stream);
    const SDL_AudioStatus status = SDL_GetAudioDeviceStatus(s->id);
    if (status == SDL_AUDIO_STOPPED) return 0;  // removed, or its server went away
    if (status == SDL_AUDIO_PAUSED) return 1;   // a stopped capture device
    if (!s->steady.load(std::memory_order_relaxed)) return 1;  // still starting
    int64_t limit = STALL_GAP_FACTOR * s->longestGapNs.load(std::memory_order_relaxed);
    if (limit < STALL_MIN_NS) limit = STALL_MIN_NS;
    return WaveNowNs() - s->lastCallbackNs.load(std::memory_order_relaxed) < limit;
}

void Quit() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_ready = false;
}

}  // namespace

const WaveBackendOps* SdlWaveInit() {
    static constexpr WaveBackendOps OPS{.count = Count, .name = Name, .open = Open, .start = Start,
                                        .stop = Stop, .close = Close, .alive = Alive,
                                        .bufferFrames = BufferFrames, .quit = Quit};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;  // no driver could start
    g_ready = true;
    return &OPS;
}

// ---- Sanitizer builds ----------------------------------------------------------------------
// SDL's audio drivers (libpulse, D-Bus, ALSA) keep allocations until process exit that
// LeakSanitizer reports. Weak: the window layer's list, which names these too, wins in
// programs that have both.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORA_AUDIO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORA_AUDIO_ASAN 1
#endif
#ifdef VORA_AUDIO_ASAN
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\nleak:libpulsecommon\nleak:libdbus-1.so\nleak:libasound.so\nleak:libjack.so\n";
}
#endif

// libpulse hands data between SDL's threads through shared memory and its own semaphores,
// which ThreadSanitizer does not see.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORA_AUDIO_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VORA_AUDIO_TSAN 1
#endif
#ifdef VORA_AUDIO_TSAN
extern "C" const char* __tsan_default_suppressions() { return "race:libpulsecommon\nrace:libpulse.so\n"; }
#endif
