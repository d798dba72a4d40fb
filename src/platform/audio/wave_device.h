// Wave devices: numbered capture and output devices with product names, opened with a
// format and a completion function, fed with caller-owned slots (headers) that are
// prepared, queued, returned and unprepared.
//
// Numbering: the devices of every selected backend in table order ("sdl" first, then
// "virtual", "scripted", "jack"). Notifications come on a thread of each device, one at a time, in order:
// the open notification first, then the completions (WIM_DATA for a filled capture slot,
// WOM_DONE for a played slot), a lost notification once if the device goes away, and the
// close notification last, from inside the close call.
//
// A slot the output device still holds (submitted, not yet played out) is refused by
// WaveOutWrite with WAVE_ERR_STILL_PLAYING, but its present content replaces what was
// left of it in the queue: the new audio plays at that slot's place.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int WAVE_NAME_CHARS = 32;            // product name buffer, at most 31 characters
constexpr uint32_t WAVE_MAX_QUEUED = 64;       // slots one device holds at a time
constexpr uint32_t WAVE_MAX_SLOT_BYTES = 16384;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

enum WaveHeaderFlag : uint32_t {
    WHDR_DONE = 0x01,
    WHDR_PREPARED = 0x02,
    WHDR_INQUEUE = 0x10,
};

// One slot. The device writes flags and bytesRecorded; the owner may clear flags once it
// has the slot back (the device keeps its own record of what it holds).
struct WaveHeader {
    uint8_t* data;
    uint32_t bufferLength;
    uint32_t bytesRecorded;
    uintptr_t user;
    std::atomic<uint32_t> flags;
    uint32_t loops;
};

enum WaveResult : int {
    WAVE_OK = 0,
    WAVE_ERR_FAILED = 1,           // the backend refused or the device is gone
    WAVE_ERR_BAD_DEVICE = 2,       // device number out of range
    WAVE_ERR_INVALID_HANDLE = 5,
    WAVE_ERR_NO_MEMORY = 7,        // queue full
    WAVE_ERR_INVALID_PARAM = 11,   // null or oversized slot
    WAVE_ERR_BAD_FORMAT = 32,
    WAVE_ERR_STILL_PLAYING = 33,   // slot held by the device, or close with slots queued
    WAVE_ERR_UNPREPARED = 34,
};

enum WaveMessage : uint32_t {
    WIM_OPEN = 1,
    WIM_CLOSE,
    WIM_DATA,
    WIM_LOST,  // the capture device went away (unplugged, sound server gone)
    WOM_OPEN,
    WOM_CLOSE,
    WOM_DONE,
    WOM_LOST,
};

struct WaveDevice;
using WaveDeviceHandle = WaveDevice*;
// header is null for open, close and lost.
using WaveCallback = void (*)(WaveDeviceHandle device, uint32_t message, void* userData,
                              WaveHeader* header);

// Chooses the backends by a comma-separated list of names ("sdl,virtual,jack" by default;
// tests use "scripted"). Devices must all be closed. Returns 0 for an unknown name.
int WaveSelectBackends(const char* names);

// After a sound server went away: every backend is started afresh at the next count, so that
// one holding a connection to the server makes a new one. Devices must all be closed.
void WaveRestartBackends();

// Counting re-enumerates; numbers stay valid until the next count.
int WaveInGetNumDevs();
int WaveOutGetNumDevs();
// Product name, cut to 31 characters. WAVE_ERR_BAD_DEVICE out of range (name emptied).
int WaveInGetName(int device, char* name);
int WaveOutGetName(int device, char* name);
// The backend that lists the device ("sdl", "virtual", "scripted"), or null out of range.
const char* WaveInGetBackend(int device);
const char* WaveOutGetBackend(int device);

int WaveInOpen(WaveDeviceHandle* out, int device, const WaveFormat* format, WaveCallback callback,
               void* userData);
int WaveInPrepareHeader(WaveDeviceHandle device, WaveHeader* header);
int WaveInUnprepareHeader(WaveDeviceHandle device, WaveHeader* header);
int WaveInAddBuffer(WaveDeviceHandle device, WaveHeader* header);
int WaveInStart(WaveDeviceHandle device);
// Stops filling; a partly filled slot comes back, the others stay queued.
int WaveInStop(WaveDeviceHandle device);
// Stops and returns every queued slot as filled; returns once their notifications have
// been delivered (at once when called on the device's own thread).
int WaveInReset(WaveDeviceHandle device);
// Refused with WAVE_ERR_STILL_PLAYING while slots are queued.
int WaveInClose(WaveDeviceHandle device);

int WaveOutOpen(WaveDeviceHandle* out, int device, const WaveFormat* format, WaveCallback callback,
                void* userData);
int WaveOutPrepareHeader(WaveDeviceHandle device, WaveHeader* header);
int WaveOutUnprepareHeader(WaveDeviceHandle device, WaveHeader* header);
int WaveOutWrite(WaveDeviceHandle device, WaveHeader* header);
// Returns every submitted slot as played, as WaveInReset does.
int WaveOutReset(WaveDeviceHandle device);
int WaveOutClose(WaveDeviceHandle device);

// Product name of an open device.
void WaveDeviceGetName(WaveDeviceHandle device, char* name);
// Frames the open device buffers beyond the queued slots (its own buffer and the sound
// server's, as the backend knows them); 0 for none or no device. Any thread.
uint32_t WaveDeviceBufferFrames(WaveDeviceHandle device);
// Output: frames of the submitted slots not yet played out (what is left of the oldest and
// every slot behind it); 0 for a capture device or none. Any thread.
uint32_t WaveOutQueuedFrames(WaveDeviceHandle device);
// 1 when the two run on one clock in the same period (a capture and an output device of a
// backend that serves both from one callback, as JACK's); 0 otherwise or for a null device.
int WaveDevicesShareClock(WaveDeviceHandle capture, WaveDeviceHandle output);
// Breaks the device's backend counted in its stream so far (a sound server's xruns); 0
// for a null device or a backend that counts none.
uint64_t WaveDeviceGetXruns(WaveDeviceHandle device);
// How the devices' notification threads (the audio threads) are scheduled: 1 real-time, 0
// normal (not permitted, or turned off by VORA_AUDIO_PRIORITY=0), -1 before any device
// opened; text (at most size - 1 characters) says which, in words.
int WaveAudioPriority(char* text, int size);
// Why the last refused open was refused, when the backend said ("" otherwise; cleared by
// each open). At most size - 1 characters.
void WaveGetLastRefusal(char* text, int size);
