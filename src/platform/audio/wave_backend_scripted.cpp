// Scripted devices for tests: slots complete only when the test says so.
#include <cstdio>
#include <cstring>

#include "platform/audio/wave_device_internal.h"

namespace {

// Both arrays are indexed 0 for output and 1 for capture. The functions here release this mutex
// before they take a device's own.
struct Script {
    std::mutex mutex;
    WaveDevice* open[2] = {};  // [capture]
    uint32_t refused[2] = {};  // bit per WaveOperation
};

Script& TheScript() {
    static Script script;
    return script;
}

// The lock is gone on return, so the device must stay open while the caller uses the pointer.
WaveDevice* OpenDevice(int capture) {
    Script& s = TheScript();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.open[capture];
}

bool IsRefused(int capture, WaveOperation op) {
    Script& s = TheScript();
    std::lock_guard<std::mutex> guard(s.mutex);
    return (s.refused[capture] >> op) & 1u;
}

int Count(int) { return 1; }

void Name(int capture, int, char* out) {
    std::snprintf(out, WAVE_NAME_CHARS, "%s", capture ? "Scripted Capture" : "Scripted Output");
}

int Open(WaveDevice* d, int) {
    // Asked before the lock below is taken, because IsRefused locks the same non-recursive mutex.
    if (IsRefused(d->capture, WAVE_OP_OPEN)) return WAVE_ERR_FAILED;
    Script& s = TheScript();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.open[d->capture]) return WAVE_ERR_FAILED;  // one of each kind at a time
    s.open[d->capture] = d;
    return WAVE_OK;
}

void Close(WaveDevice* d) {
    Script& s = TheScript();
    std::lock_guard<std::mutex> guard(s.mutex);
    // A device that never got registered must not clear the entry of the one that did.
    if (s.open[d->capture] == d) s.open[d->capture] = nullptr;
}

int Refuse(WaveDevice* d, WaveOperation op) { return IsRefused(d->capture, op); }

int Queued(int capture) {
    WaveDevice* d = OpenDevice(capture);
    if (!d) return 0;
    std::lock_guard<std::mutex> guard(d->mutex);
    return static_cast<int>(d->queueCount);
}

}  // namespace

const WaveBackendOps* ScriptedWaveInit() {
    static constexpr WaveBackendOps OPS{
        .count = Count, .name = Name, .open = Open, .close = Close, .refuse = Refuse};
    return &OPS;
}

// Lifts the refusals only; open devices stay registered.
void WaveScriptedClear() {
    Script& s = TheScript();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.refused[0] = s.refused[1] = 0;
}

void WaveScriptedRefuse(int capture, WaveOperation operation) {
    Script& s = TheScript();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Refusals add up until cleared: an operation with value 2 sets mask 4 and leaves the other
    // bits as they are.
    s.refused[capture ? 1 : 0] |= 1u << operation;
}

// Completes the oldest slot even when it is only partly filled, and drops what does not fit: 300
// bytes for a 200-byte slot store 200. With null bytes the slot's data stays as it was, but the
// count still applies. Returns 0 if capture has not started or no slot is queued.
int WaveScriptedCaptureFill(const void* bytes, uint32_t count) {
    WaveDevice* d = OpenDevice(1);
    if (!d) return 0;
    std::unique_lock<std::mutex> lock(d->mutex);
    WaveEntry* head = WaveCoreHead(d);
    if (!d->started || !head) return 0;
    const uint32_t n = count < head->length ? count : head->length;
    if (bytes && n) std::memcpy(head->header->data, bytes, n);
    head->offset = n;
    WaveCoreCompleteHead(d);
    WaveCoreWaitDelivered(d, lock);
    return 1;
}

// Hands back the oldest slot as fully played. capacity limits only the copy: with 100 for a
// 400-byte slot, 100 bytes are copied and the offset still becomes 400.
int WaveScriptedPlaybackReturn(void* played, uint32_t capacity) {
    WaveDevice* d = OpenDevice(0);
    if (!d) return 0;
    std::unique_lock<std::mutex> lock(d->mutex);
    WaveEntry* head = WaveCoreHead(d);
    if (!head) return 0;
    if (played) std::memcpy(played, head->copy, capacity < head->length ? capacity : head->length);
    head->offset = head->length;
    WaveCoreCompleteHead(d);
    WaveCoreWaitDelivered(d, lock);
    return 1;
}

int WaveScriptedCaptureQueued() { return Queued(1); }
int WaveScriptedPlaybackQueued() { return Queued(0); }
int WaveScriptedIsOpen(int capture) { return OpenDevice(capture ? 1 : 0) != nullptr; }

// The registration is left alone, so WaveScriptedIsOpen keeps returning 1 until Close runs.
void WaveScriptedUnplug(int capture) {
    WaveDevice* d = OpenDevice(capture ? 1 : 0);
    if (!d) return;
    std::lock_guard<std::mutex> guard(d->mutex);
    WaveCoreMarkLost(d);
}
