// What the device core shares with its backends.
//
// The core owns the queue of held slots, the list of completed slots waiting for their
// notification, and the notification thread. A backend moves bytes in or out of the queue
// with the helpers below, always with the device mutex held, and never calls the owner's
// callback itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/wave_device.h"
#include "platform/audio/wave_scripted.h"  // WaveOperation

// A backend's operations. Those a backend does without stay null, so that a table names
// only what it has: {.count = Count, .name = Name, ...}.
struct WaveBackendOps {
    int (*count)(int capture) = nullptr;
    void (*name)(int capture, int index, char* out) = nullptr;
    // Sets device->stream. The device mutex is not held.
    int (*open)(WaveDevice* device, int index) = nullptr;
    // Capture start and stop; device mutex not held. May be null.
    int (*start)(WaveDevice* device) = nullptr;
    int (*stop)(WaveDevice* device) = nullptr;
    // Ends all backend activity; after it returns no helper is called for the device.
    void (*close)(WaveDevice* device) = nullptr;
    // Notification thread, device mutex held: timed work. Returns the next time (ns of
    // WaveNowNs) at which it wants to run, or -1. May be null.
    int64_t (*service)(WaveDevice* device, int64_t nowNs) = nullptr;
    // Notification thread, device mutex not held, about ten times a second. 0: gone. May be null.
    int (*alive)(WaveDevice* device) = nullptr;
    // 1: fail this operation (tests). May be null.
    int (*refuse)(WaveDevice* device, WaveOperation operation) = nullptr;
    // Frames of audio the device holds beyond the slots (its own buffer and the sound
    // server's), as far as the backend knows them. Any thread. May be null: none.
    uint32_t (*bufferFrames)(WaveDevice* device) = nullptr;
    // Undoes init; no device open. May be null.
    void (*quit)() = nullptr;
    // Output reset, device mutex held: drop what the backend holds of the queued audio
    // before the core returns every slot. May be null.
    void (*flush)(WaveDevice* device) = nullptr;
    // Breaks in the stream so far (server xruns, ring overruns and underruns). May be null.
    uint64_t (*xruns)(WaveDevice* device) = nullptr;
    // 1: every slot queued wakes the notification thread (a backend that copies queued output
    // ahead into a ring of its own), not only the first.
    int wakeEveryQueue = 0;
    // 1: every capture and output device of the backend are served in the same period of one
    // clock, so that their queue never drifts.
    int sharedClock = 0;
};

struct WaveBackend {
    const char* name;
    const WaveBackendOps* (*init)();  // the backend's table, or null when it cannot run
};

struct WaveEntry {
    WaveHeader* header;
    uint32_t length;
    uint32_t offset;  // bytes filled (capture) or played (output)
    uint8_t* copy;    // output: the bytes to play, taken at submission
};

struct WaveDevice {
    int capture;
    int index;  // within the backend
    WaveFormat format;
    WaveCallback callback;
    void* userData;
    const WaveBackendOps* ops;
    void* stream;
    char name[WAVE_NAME_CHARS];

    std::mutex mutex;
    // Bumped by every wake of the notification thread (WaveCoreWake), which waits on it as a
    // futex: a real-time thread can wake it without taking the mutex.
    std::atomic<uint32_t> wakeWord;
    std::condition_variable delivered;
    std::thread thread;
    std::thread::id threadId;

    WaveEntry queue[WAVE_MAX_QUEUED];
    uint32_t queueHead;
    uint32_t queueCount;
    std::unique_ptr<uint8_t[]> copies;  // output: WAVE_MAX_QUEUED slots of WAVE_MAX_SLOT_BYTES
    uint32_t nextCopy;

    WaveHeader* done[2 * WAVE_MAX_QUEUED];
    uint32_t doneHead;
    uint32_t doneCount;
    uint64_t doneSequence;       // slots ever completed
    uint64_t deliveredSequence;  // of those, notified

    int started;
    int quit;
    int lost;
    int lostReported;
    int kick;
    int threadDone;
};

// Monotonic clock of the device layer, in nanoseconds.
int64_t WaveNowNs();

// Device mutex held for all of these.
// Fills queued capture slots in order; completes each that becomes full. Bytes with no
// slot queued are dropped. Returns the bytes taken.
uint32_t WaveCoreCaptureWrite(WaveDevice* device, const uint8_t* bytes, uint32_t count);
// Takes up to count bytes of queued output (out may be null to discard); completes each
// slot played out. Returns the bytes given.
uint32_t WaveCoreOutputRead(WaveDevice* device, uint8_t* out, uint32_t count);
// Completes the oldest queued slot as it stands.
int WaveCoreCompleteHead(WaveDevice* device);
// The oldest queued slot, or null.
WaveEntry* WaveCoreHead(WaveDevice* device);
void WaveCoreMarkLost(WaveDevice* device);
// Wakes the device's notification thread. Any thread, no lock needed: lock-free and
// allocation-free, safe in a real-time audio callback.
void WaveCoreWake(WaveDevice* device);
// Why the last open was refused, for WaveGetLastRefusal (any thread; cut to fit).
void WaveCoreSetRefusal(const char* text);
// Asks real-time scheduling for a notification thread just started (wave_priority.cpp); the
// thread stays as it is where that is not permitted.
void WaveCoreRaisePriority(std::thread& thread);
// Waits (releasing the mutex) until every completion so far has been notified; returns
// at once on the notification thread itself.
void WaveCoreWaitDelivered(WaveDevice* device, std::unique_lock<std::mutex>& lock);

const WaveBackendOps* SdlWaveInit();
const WaveBackendOps* VirtualWaveInit();
const WaveBackendOps* ScriptedWaveInit();
const WaveBackendOps* JackWaveInit();
