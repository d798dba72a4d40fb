// The system's sound server through SDL2 audio. Device 0 of each kind is the system
// default, then SDL's named devices. SDL's own audio thread only moves bytes between the
// device's slots and SDL and wakes the notification thread.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio/wave_device_internal.h"

namespace {

constexpr int64_t STALL_LIMIT_NS = 1'000'000'000;  // no callback for this long: gone

struct SdlStream {
    SDL_AudioDeviceID id;
    std::atomic<int64_t> lastCallbackNs;
};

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
    s->lastCallbackNs.store(WaveNowNs(), std::memory_order_relaxed);
}

int Open(WaveDevice* d, int index) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(d->format.samplesPerSec);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    want.callback = Callback;
    want.userdata = d;
    SDL_AudioSpec have{};
    const char* name = index == 0 ? nullptr : SDL_GetAudioDeviceName(index - 1, d->capture);
    if (index != 0 && !name) return WAVE_ERR_BAD_DEVICE;
    auto* s = new SdlStream();
    s->lastCallbackNs.store(WaveNowNs());
    d->stream = s;
    // SDL converts to the device's own format, so any format we accept can be played.
    s->id = SDL_OpenAudioDevice(name, d->capture, &want, &have, 0);
    if (s->id == 0) {
        delete s;
        d->stream = nullptr;
        return WAVE_ERR_FAILED;
    }
    if (!d->capture) SDL_PauseAudioDevice(s->id, 0);  // an output plays (silence) from its open on
    return WAVE_OK;
}

int Start(WaveDevice* d) {
    auto* s = static_cast<SdlStream*>(d->stream);
    s->lastCallbackNs.store(WaveNowNs());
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
    if (status == SDL_AUDIO_STOPPED) return 0;  // disconnected
    if (status == SDL_AUDIO_PAUSED) return 1;   // a stopped capture device
    return WaveNowNs() - s->lastCallbackNs.load(std::memory_order_relaxed) < STALL_LIMIT_NS;
}

void Quit() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_ready = false;
}

}  // namespace

int SdlWaveInit(WaveBackendOps* ops) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;  // no driver could start
    g_ready = true;
    *ops = {};
    ops->count = Count;
    ops->name = Name;
    ops->open = Open;
    ops->start = Start;
    ops->stop = Stop;
    ops->close = Close;
    ops->alive = Alive;
    ops->quit = Quit;
    return 1;
}
