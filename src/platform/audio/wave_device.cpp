// Device core: numbering over the backends, slot bookkeeping and the notification thread.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/audio/wave_device_internal.h"

namespace {

// Enumerate appends devices in the order of these rows, so moving a row changes device numbers.
// The row number also indexes selected, tried and ops in Registry.
constexpr WaveBackend BACKENDS[] = {
    {"sdl", SdlWaveInit},
    {"virtual", VirtualWaveInit},
    {"scripted", ScriptedWaveInit},
    {"jack", JackWaveInit},
};
constexpr int BACKEND_COUNT = static_cast<int>(sizeof(BACKENDS) / sizeof(BACKENDS[0]));
constexpr int MAX_LISTED = 64;
// The done ring wraps at this number, so d->done needs at least as many entries.
constexpr uint32_t DONE_CAPACITY = 2 * WAVE_MAX_QUEUED;
constexpr int64_t ALIVE_PERIOD_NS = 100'000'000;

// A listed device number resolves to this pair: the row in BACKENDS and the backend's own number,
// which starts at 0 for each backend.
struct DeviceRef {
    int backend;
    int index;
};

// Its mutex guards the lists and the state of the backends; Enumerate expects the caller to hold
// it.
struct Registry {
    std::mutex mutex;
    // By position in BACKENDS: "scripted" stays off until WaveSelectBackends names it.
    bool selected[BACKEND_COUNT] = {true, true, false, true};
    // Set even when init fails, so a backend that cannot run is not started again at each count;
    // WaveRestartBackends clears it.
    bool tried[BACKEND_COUNT] = {};
    const WaveBackendOps* ops[BACKEND_COUNT] = {};  // null: not tried or cannot run
    DeviceRef list[2][MAX_LISTED] = {};  // [capture]
    int listed[2] = {};
    bool enumerated[2] = {};
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Rebuilds one direction's numbering, starting selected backends on first use. If SDL counts 3
// devices and the virtual backend 1, SDL's get numbers 0 to 2 and the virtual one gets 3. Devices
// beyond MAX_LISTED are left out.
void Enumerate(Registry& r, int capture) {
    r.listed[capture] = 0;
    for (int b = 0; b < BACKEND_COUNT; ++b) {
        if (!r.selected[b]) continue;
        if (!r.tried[b]) {
            r.tried[b] = true;
            r.ops[b] = BACKENDS[b].init();
        }
        if (!r.ops[b]) continue;
        const int n = r.ops[b]->count(capture);
        for (int i = 0; i < n && r.listed[capture] < MAX_LISTED; ++i)
            r.list[capture][r.listed[capture]++] = {b, i};
    }
    r.enumerated[capture] = true;
}

// Counting lists afresh each time, so it can change what a number means. Name, BackendOf and Open
// use the last list and build one only if there is none.
int Count(int capture) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    Enumerate(r, capture);
    return r.listed[capture];
}

// The buffer must hold WAVE_NAME_CHARS characters: the last one is written whatever the length of
// the name. A bad device number leaves an empty string.
int Name(int capture, int device, char* name) {
    if (!name) return WAVE_ERR_INVALID_PARAM;
    name[0] = 0;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (!r.enumerated[capture]) Enumerate(r, capture);
    if (device < 0 || device >= r.listed[capture]) return WAVE_ERR_BAD_DEVICE;
    const DeviceRef ref = r.list[capture][device];
    r.ops[ref.backend]->name(capture, ref.index, name);
    name[WAVE_NAME_CHARS - 1] = 0;
    return WAVE_OK;
}

const char* BackendOf(int capture, int device) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (!r.enumerated[capture]) Enumerate(r, capture);
    if (device < 0 || device >= r.listed[capture]) return nullptr;
    return BACKENDS[r.list[capture][device].backend].name;
}

// The derived fields must agree with the rate: 44100 Hz needs avgBytesPerSec 176400. Other code
// here relies on the 4-byte frame.
bool FormatAccepted(const WaveFormat* f) {
    return f && f->formatTag == WAVE_FORMAT_PCM && f->channels == 2 && f->bitsPerSample == 16 &&
           f->blockAlign == 4 && f->samplesPerSec >= 8000 && f->samplesPerSec <= 192000 &&
           f->avgBytesPerSec == f->samplesPerSec * 4u;
}

// Called with d->mutex held. A backend without a refuse hook refuses nothing.
bool Refused(WaveDevice* d, WaveOperation op) { return d->ops->refuse && d->ops->refuse(d, op); }

// Searches the ring by header address, with d->mutex held. A completed slot is no longer found,
// even if its callback has yet to run.
WaveEntry* FindHeld(WaveDevice* d, const WaveHeader* header) {
    for (uint32_t i = 0; i < d->queueCount; ++i) {
        WaveEntry& e = d->queue[(d->queueHead + i) % WAVE_MAX_QUEUED];
        if (e.header == header) return &e;
    }
    return nullptr;
}

// Enters and leaves with the lock held but frees it around each callback, so that a callback can
// queue slots or call other functions that take d->mutex. The entry leaves the ring first, because
// other threads may append meanwhile.
void Deliver(WaveDevice* d, std::unique_lock<std::mutex>& lock) {
    const uint32_t message = d->capture ? WIM_DATA : WOM_DONE;
    while (d->doneCount) {
        WaveHeader* header = d->done[d->doneHead];
        d->doneHead = (d->doneHead + 1) % DONE_CAPACITY;
        --d->doneCount;
        lock.unlock();
        d->callback(d, message, d->userData, header);
        lock.lock();
        // Counted only after the callback has returned: WaveCoreWaitDelivered promises finished
        // callbacks, not just started ones.
        ++d->deliveredSequence;
        d->delivered.notify_all();
    }
}

// One text shared by all devices, under its own mutex, so setting it does not need a device's
// lock.
char g_refusal[160];
std::mutex g_refusalMutex;

// Until the wake word moves away from seen, the predicate holds, or untilNs passes (INT64_MAX:
// no limit). The mutex is released while waiting.
template <typename Predicate>
void WaitWoken(WaveDevice* d, std::unique_lock<std::mutex>& lock, uint32_t seen, int64_t untilNs, Predicate woken) {
    // A futex wait can also end by a signal or for no reason, so every return goes round and
    // checks again.
    for (;;) {
        if (woken() || d->wakeWord.load(std::memory_order_acquire) != seen) return;
        timespec relative{};
        timespec* limit = nullptr;
        if (untilNs != INT64_MAX) {
            // The deadline is absolute and the rest is worked out anew each round, so early
            // returns do not lengthen the wait.
            const int64_t left = untilNs - WaveNowNs();
            if (left <= 0) return;
            relative.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            relative.tv_nsec = static_cast<long>(left % 1'000'000'000);
            limit = &relative;
        }
        // A wake between this unlock and the system call is not lost: the word then differs from
        // seen and the kernel returns at once.
        lock.unlock();
        (void)syscall(SYS_futex, reinterpret_cast<uint32_t*>(&d->wakeWord), FUTEX_WAIT_PRIVATE, seen, limit, nullptr, 0);
        lock.lock();
    }
}

// Runs every callback of the device except the close message. The open message goes out before the
// lock is taken and possibly before Open has stored the handle, so the callback should use the
// handle it is passed.
void NotificationThread(WaveDevice* d) {
    d->callback(d, d->capture ? WIM_OPEN : WOM_OPEN, d->userData, nullptr);
    std::unique_lock<std::mutex> lock(d->mutex);
    // Only a backend that can lose its devices is asked about them.
    const bool watch = d->ops->alive != nullptr;
    // INT64_MAX means the check never comes due and sets no limit on the wait.
    int64_t nextAlive = watch ? WaveNowNs() + ALIVE_PERIOD_NS : INT64_MAX;
    for (;;) {
        // Read before any work: a wake that comes while this round works is not lost.
        const uint32_t seen = d->wakeWord.load(std::memory_order_acquire);
        Deliver(d, lock);
        // Tested right after Deliver, under the same lock, so the thread ends only with the done
        // list empty.
        if (d->quit) break;
        if (d->lost && !d->lostReported) {
            // Set before the lock is freed, so the loss is reported once. The round then starts
            // over, since slots may have completed during the callback.
            d->lostReported = 1;
            lock.unlock();
            d->callback(d, d->capture ? WIM_LOST : WOM_LOST, d->userData, nullptr);
            lock.lock();
            continue;
        }
        const int64_t now = WaveNowNs();
        // Runs with d->mutex held. It returns the time it next needs the thread, or a negative
        // value if only a wake matters.
        const int64_t due = d->ops->service ? d->ops->service(d, now) : -1;
        if (d->doneCount) continue;
        if (now >= nextAlive) {
            nextAlive = now + ALIVE_PERIOD_NS;
            if (!d->lost) {
                // Asked without the mutex, so a slow answer does not hold up an audio callback
                // that needs it. State may have changed by then, hence the new round.
                lock.unlock();
                const int alive = d->ops->alive(d);
                lock.lock();
                if (!alive) WaveCoreMarkLost(d);
                continue;
            }
        }
        // The earlier of the two times: with service due in 40 ms and the next check in 70 ms, the
        // thread sleeps 40 ms.
        const int64_t until = due >= 0 && due < nextAlive ? due : nextAlive;
        // A loss counts only until it is reported; otherwise the thread of a lost device would
        // never sleep again.
        const auto woken = [d] { return d->kick || d->doneCount || d->quit || (d->lost && !d->lostReported); };
        WaitWoken(d, lock, seen, until, woken);
        d->kick = 0;
    }
    // Frees those in WaveCoreWaitDelivered, as nothing more will be delivered.
    d->threadDone = 1;
    d->delivered.notify_all();
}

// Once the arguments pass, *out stays null on every failure. The backend opens its stream before
// the thread starts, so service and alive find it ready and a failed open only has to delete the
// device.
int Open(int capture, WaveDeviceHandle* out, int device, const WaveFormat* format,
         WaveCallback callback, void* userData) {
    if (!out || !callback) return WAVE_ERR_INVALID_PARAM;
    *out = nullptr;
    Registry& r = TheRegistry();
    DeviceRef ref{};
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        if (!r.enumerated[capture]) Enumerate(r, capture);
        if (device < 0 || device >= r.listed[capture]) return WAVE_ERR_BAD_DEVICE;
        ref = r.list[capture][device];
    }
    {
        std::lock_guard<std::mutex> guard(g_refusalMutex);
        // A text from an earlier refusal must not be taken for this open's.
        g_refusal[0] = 0;
    }
    if (!FormatAccepted(format)) return WAVE_ERR_BAD_FORMAT;

    auto* d = new WaveDevice();
    d->capture = capture;
    d->index = ref.index;
    d->format = *format;
    d->callback = callback;
    d->userData = userData;
    d->ops = r.ops[ref.backend];
    // Kept with the device, since later counts may give its number to another.
    d->ops->name(capture, ref.index, d->name);
    d->name[WAVE_NAME_CHARS - 1] = 0;
    // One fixed area for each place in the ring, for output only; capture writes straight into the
    // owner's buffer.
    if (!capture) d->copies = std::make_unique<uint8_t[]>(size_t{WAVE_MAX_QUEUED} * WAVE_MAX_SLOT_BYTES);
    const int opened = d->ops->open(d, ref.index);
    if (opened != WAVE_OK) {
        delete d;
        return opened;
    }
    d->thread = std::thread(NotificationThread, d);
    WaveCoreRaisePriority(d->thread);
    {
        // WaveCoreWaitDelivered reads threadId under this mutex to recognise calls made from the
        // device's own callback.
        std::lock_guard<std::mutex> guard(d->mutex);
        d->threadId = d->thread.get_id();
    }
    *out = d;
    return WAVE_OK;
}

// Queue relies on the size check here and does not repeat it, so bufferLength must not grow
// afterwards: an output's copy area holds WAVE_MAX_SLOT_BYTES.
int Prepare(WaveDevice* d, WaveHeader* header) {
    if (!d) return WAVE_ERR_INVALID_HANDLE;
    if (!header || !header->data || header->bufferLength == 0 ||
        header->bufferLength > WAVE_MAX_SLOT_BYTES)
        return WAVE_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(d->mutex);
    if (Refused(d, WAVE_OP_PREPARE)) return WAVE_ERR_FAILED;
    header->flags.fetch_or(WHDR_PREPARED);
    return WAVE_OK;
}

int Unprepare(WaveDevice* d, WaveHeader* header) {
    if (!d) return WAVE_ERR_INVALID_HANDLE;
    if (!header) return WAVE_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(d->mutex);
    if (FindHeld(d, header)) return WAVE_ERR_STILL_PLAYING;
    header->flags.fetch_and(~uint32_t{WHDR_PREPARED});
    return WAVE_OK;
}

// Output data is copied, so the owner may refill the buffer at once. A capture buffer is written
// in place and must stay valid until its slot is returned.
int Queue(WaveDevice* d, WaveHeader* header) {
    if (!d) return WAVE_ERR_INVALID_HANDLE;
    if (!header) return WAVE_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(d->mutex);
    if (Refused(d, WAVE_OP_QUEUE)) return WAVE_ERR_FAILED;
    if (!(header->flags.load() & WHDR_PREPARED)) return WAVE_ERR_UNPREPARED;
    // With 4096 bytes of which 1024 are played, bytes 1024 to 4095 are replaced. The result is
    // still WAVE_ERR_STILL_PLAYING, as no second entry is made.
    if (WaveEntry* held = FindHeld(d, header)) {
        // The new content replaces what is left to play of this slot.
        if (!d->capture && held->offset < held->length)
            std::memcpy(held->copy + held->offset, header->data + held->offset, held->length - held->offset);
        return WAVE_ERR_STILL_PLAYING;
    }
    if (d->queueCount == WAVE_MAX_QUEUED) return WAVE_ERR_NO_MEMORY;
    const uint32_t at = (d->queueHead + d->queueCount) % WAVE_MAX_QUEUED;
    WaveEntry& e = d->queue[at];
    e.header = header;
    e.length = header->bufferLength;
    e.offset = 0;
    e.copy = nullptr;
    if (!d->capture) {
        // Tied to the place in the ring, which is reused only after its slot has completed, so no
        // two queued slots share an area.
        e.copy = d->copies.get() + size_t{at} * WAVE_MAX_SLOT_BYTES;
        std::memcpy(e.copy, header->data, e.length);
    } else {
        header->bytesRecorded = 0;
    }
    ++d->queueCount;
    // One store changes both flags, so a reader without the mutex never sees a half-made change;
    // WHDR_PREPARED is kept.
    header->flags.store((header->flags.load() & ~uint32_t{WHDR_DONE}) | WHDR_INQUEUE);
    // A slot behind others changes no time the device thread waits for, unless the backend
    // copies ahead.
    if (d->queueCount == 1 || d->ops->wakeEveryQueue) {
        d->kick = 1;
        WaveCoreWake(d);
    }
    return WAVE_OK;
}

// Returns all slots, played or not, then waits for their callbacks. The capture stop runs without
// d->mutex because SDL's pause can wait for a running callback, which itself takes that mutex.
int Reset(WaveDevice* d) {
    if (!d) return WAVE_ERR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> guard(d->mutex);
        if (Refused(d, WAVE_OP_RESET)) return WAVE_ERR_FAILED;
    }
    if (d->capture && d->ops->stop) (void)d->ops->stop(d);
    std::unique_lock<std::mutex> lock(d->mutex);
    d->started = 0;
    if (!d->capture && d->ops->flush) d->ops->flush(d);
    while (d->queueCount) WaveCoreCompleteHead(d);
    WaveCoreWaitDelivered(d, lock);
    return WAVE_OK;
}

// The queue must be empty, so Reset comes first. It must not be called from the device's callback,
// because it joins the thread that runs it. The handle is gone once this succeeds.
int Close(WaveDevice* d) {
    if (!d) return WAVE_ERR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> guard(d->mutex);
        if (d->queueCount) return WAVE_ERR_STILL_PLAYING;
        d->quit = 1;
        WaveCoreWake(d);
    }
    // Joined before the backend closes, as service and alive use the stream that close frees.
    d->thread.join();
    d->ops->close(d);
    // The last message, sent on the caller's thread.
    d->callback(d, d->capture ? WIM_CLOSE : WOM_CLOSE, d->userData, nullptr);
    delete d;
    return WAVE_OK;
}

}  // namespace

// A steady clock, so setting the system time moves no deadline and fakes no stall.
int64_t WaveNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

WaveEntry* WaveCoreHead(WaveDevice* d) { return d->queueCount ? &d->queue[d->queueHead] : nullptr; }

// The caller holds d->mutex. A capture slot reports the bytes filled so far, an output slot its
// full length even when a reset cut it short. The callback runs later, on the notification thread.
int WaveCoreCompleteHead(WaveDevice* d) {
    if (!d->queueCount) return 0;
    WaveEntry& e = d->queue[d->queueHead];
    d->queueHead = (d->queueHead + 1) % WAVE_MAX_QUEUED;
    --d->queueCount;
    WaveHeader* header = e.header;
    header->bytesRecorded = d->capture ? e.offset : e.length;
    header->flags.store((header->flags.load() & ~uint32_t{WHDR_INQUEUE}) | WHDR_DONE);
    e.header = nullptr;
    // Capture completions are bounded by the queue. Only an output whose notification
    // thread stalls while its returned slots are submitted again can fill the list; the
    // played notice lost then only delays the owner's view of the play position.
    if (d->doneCount < DONE_CAPACITY) {
        d->done[(d->doneHead + d->doneCount) % DONE_CAPACITY] = header;
        ++d->doneCount;
        // Counts only notices that entered the list; counting a dropped one would leave
        // WaveCoreWaitDelivered with a target that is never reached.
        ++d->doneSequence;
    }
    WaveCoreWake(d);
    return 1;
}

// With d->mutex held, spreads the bytes over as many slots as needed: 4096 bytes with 1000 free in
// the head complete it and put 3096 into the next slot. The result is below count when the queue
// runs out.
uint32_t WaveCoreCaptureWrite(WaveDevice* d, const uint8_t* bytes, uint32_t count) {
    uint32_t taken = 0;
    while (taken < count && d->queueCount) {
        WaveEntry& e = d->queue[d->queueHead];
        // Above zero, since Prepare refuses empty slots and full ones leave the queue at once; the
        // loop therefore always advances.
        uint32_t n = e.length - e.offset;
        if (n > count - taken) n = count - taken;
        std::memcpy(e.header->data + e.offset, bytes + taken, n);
        e.offset += n;
        taken += n;
        if (e.offset == e.length) WaveCoreCompleteHead(d);
    }
    return taken;
}

// The output counterpart, also under d->mutex. A null out uses up the bytes without copying, as
// the virtual output does. If 1200 of 2048 bytes are queued it returns 1200, and SDL's callback
// fills the other 848 with silence.
uint32_t WaveCoreOutputRead(WaveDevice* d, uint8_t* out, uint32_t count) {
    uint32_t given = 0;
    while (given < count && d->queueCount) {
        WaveEntry& e = d->queue[d->queueHead];
        uint32_t n = e.length - e.offset;
        if (n > count - given) n = count - given;
        if (out) std::memcpy(out + given, e.copy + e.offset, n);
        e.offset += n;
        given += n;
        if (e.offset == e.length) WaveCoreCompleteHead(d);
    }
    return given;
}

// Call with d->mutex held. It completes no slots itself; the notification thread sends the lost
// message.
void WaveCoreMarkLost(WaveDevice* d) {
    d->lost = 1;
    WaveCoreWake(d);
}

void WaveCoreWake(WaveDevice* d) {
    // The word changes before the wake, so a thread about to sleep notices it too. Overflow does
    // no harm, as waiters only test for a difference. Only one thread per device waits here.
    d->wakeWord.fetch_add(1, std::memory_order_acq_rel);
    (void)syscall(SYS_futex, reinterpret_cast<uint32_t*>(&d->wakeWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void WaveCoreSetRefusal(const char* text) {
    std::lock_guard<std::mutex> guard(g_refusalMutex);
    std::snprintf(g_refusal, sizeof g_refusal, "%s", text ? text : "");
}

void WaveGetLastRefusal(char* text, int size) {
    if (!text || size <= 0) return;
    std::lock_guard<std::mutex> guard(g_refusalMutex);
    std::snprintf(text, static_cast<size_t>(size), "%s", g_refusal);
}

uint64_t WaveDeviceGetXruns(WaveDeviceHandle device) {
    if (!device || !device->ops->xruns) return 0;
    return device->ops->xruns(device);
}

// The target is fixed on entry: with 12 completed and 9 delivered it waits for three, however many
// follow. On the notification thread it returns at once, since that thread would be waiting for
// itself. The wait frees the lock that Deliver needs.
void WaveCoreWaitDelivered(WaveDevice* d, std::unique_lock<std::mutex>& lock) {
    if (std::this_thread::get_id() == d->threadId) return;
    const uint64_t target = d->doneSequence;
    d->delivered.wait(lock, [d, target] { return d->deliveredSequence >= target || d->threadDone; });
}

// Takes names separated by commas and replaces the whole selection. An unknown name returns 0 and
// changes nothing, as the choice is built in a local array first. Empty parts are skipped, so
// "sdl,,virtual" selects two.
int WaveSelectBackends(const char* names) {
    if (!names) return 0;
    bool wanted[BACKEND_COUNT] = {};
    const char* p = names;
    while (*p) {
        const char* end = p;
        while (*end && *end != ',') ++end;
        const size_t n = static_cast<size_t>(end - p);
        bool known = false;
        for (int b = 0; b < BACKEND_COUNT; ++b) {
            // The lengths must match as well, or "sd" would pass for "sdl".
            if (std::strlen(BACKENDS[b].name) == n && std::strncmp(BACKENDS[b].name, p, n) == 0) {
                wanted[b] = true;
                known = true;
            }
        }
        if (!known && n) return 0;
        p = *end ? end + 1 : end;
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    for (int b = 0; b < BACKEND_COUNT; ++b) r.selected[b] = wanted[b];
    r.enumerated[0] = r.enumerated[1] = false;
    return 1;
}

// Backends start again at the next listing. Devices should be closed first, since quit can end the
// audio system their streams run on.
void WaveRestartBackends() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    for (int b = 0; b < BACKEND_COUNT; ++b) {
        if (r.ops[b] && r.ops[b]->quit) r.ops[b]->quit();
        r.tried[b] = false;
        r.ops[b] = nullptr;
    }
    r.enumerated[0] = r.enumerated[1] = false;
}

int WaveInGetNumDevs() { return Count(1); }
int WaveOutGetNumDevs() { return Count(0); }
int WaveInGetName(int device, char* name) { return Name(1, device, name); }
int WaveOutGetName(int device, char* name) { return Name(0, device, name); }

int WaveInOpen(WaveDeviceHandle* out, int device, const WaveFormat* format, WaveCallback callback,
               void* userData) {
    return Open(1, out, device, format, callback, userData);
}
int WaveInPrepareHeader(WaveDeviceHandle device, WaveHeader* header) { return Prepare(device, header); }
int WaveInUnprepareHeader(WaveDeviceHandle device, WaveHeader* header) { return Unprepare(device, header); }
int WaveInAddBuffer(WaveDeviceHandle device, WaveHeader* header) { return Queue(device, header); }

int WaveInStart(WaveDeviceHandle d) {
    if (!d) return WAVE_ERR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> guard(d->mutex);
        if (Refused(d, WAVE_OP_START)) return WAVE_ERR_FAILED;
    }
    // Called without d->mutex, like stop. Sound that arrives before started is set is dropped by
    // SDL's callback.
    if (d->ops->start && d->ops->start(d) != WAVE_OK) return WAVE_ERR_FAILED;
    std::lock_guard<std::mutex> guard(d->mutex);
    d->started = 1;
    // The virtual capture gives no due time while stopped, so its thread sleeps until this kick.
    d->kick = 1;
    WaveCoreWake(d);
    return WAVE_OK;
}

int WaveInStop(WaveDeviceHandle d) {
    if (!d) return WAVE_ERR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> guard(d->mutex);
        if (Refused(d, WAVE_OP_STOP)) return WAVE_ERR_FAILED;
    }
    if (d->ops->stop) (void)d->ops->stop(d);
    std::lock_guard<std::mutex> guard(d->mutex);
    d->started = 0;
    // A partly filled slot is returned with what it holds; untouched ones stay queued for the next
    // start.
    if (WaveEntry* head = WaveCoreHead(d); head && head->offset) WaveCoreCompleteHead(d);
    return WAVE_OK;
}

int WaveInReset(WaveDeviceHandle device) { return Reset(device); }
int WaveInClose(WaveDeviceHandle device) { return Close(device); }

int WaveOutOpen(WaveDeviceHandle* out, int device, const WaveFormat* format, WaveCallback callback,
                void* userData) {
    return Open(0, out, device, format, callback, userData);
}
int WaveOutPrepareHeader(WaveDeviceHandle device, WaveHeader* header) { return Prepare(device, header); }
int WaveOutUnprepareHeader(WaveDeviceHandle device, WaveHeader* header) { return Unprepare(device, header); }
int WaveOutWrite(WaveDeviceHandle device, WaveHeader* header) { return Queue(device, header); }
int WaveOutReset(WaveDeviceHandle device) { return Reset(device); }
int WaveOutClose(WaveDeviceHandle device) { return Close(device); }

const char* WaveInGetBackend(int device) { return BackendOf(1, device); }
const char* WaveOutGetBackend(int device) { return BackendOf(0, device); }

uint32_t WaveDeviceBufferFrames(WaveDeviceHandle device) {
    return device && device->ops && device->ops->bufferFrames ? device->ops->bufferFrames(device) : 0;
}

// Both devices must come from the same backend, told by the shared ops table, and the order of the
// arguments matters.
int WaveDevicesShareClock(WaveDeviceHandle capture, WaveDeviceHandle output) {
    return capture && output && capture->capture && !output->capture && capture->ops == output->ops &&
           capture->ops->sharedClock;
}

// Counts only what the core still holds, not the backend's buffer. A 4096-byte slot read up to
// 1024 and a full one behind it give 7168 bytes, or 1792 frames.
uint32_t WaveOutQueuedFrames(WaveDeviceHandle device) {
    if (!device || device->capture) return 0;
    std::lock_guard<std::mutex> guard(device->mutex);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < device->queueCount; ++i) {
        const WaveEntry& e = device->queue[(device->queueHead + i) % WAVE_MAX_QUEUED];
        bytes += e.length - e.offset;
    }
    return static_cast<uint32_t>(bytes / device->format.blockAlign);
}

void WaveDeviceGetName(WaveDeviceHandle device, char* name) {
    if (!name) return;
    name[0] = 0;
    // Copies the whole array, so the caller's buffer needs WAVE_NAME_CHARS characters even for a
    // short name.
    if (device) std::memcpy(name, device->name, WAVE_NAME_CHARS);
}
