#include "app/engine.h"

#include <cstdio>
#include <cstring>

#include "dsp/dsp_processor.h"
#include "files/wave_file.h"
#include "platform/core/message_box.h"
#include "platform/core/text.h"

const char DISK_FULL_TEXT[] = "Disk Full\r\nRecorded Audio Is Being Lost";

namespace {

const char* const CAPTION = "VORA";

AudioEngine g_engine;
EngineSettings g_settings{};
EngineHooks g_hooks{};

// Never cleared: the playback slots hold silence at start and later whatever they last held.
AudioBlock g_captureRing[RING_SLOTS];
AudioBlock g_playbackRing[RING_SLOTS];
WaveHeader g_captureHeaders[RING_SLOTS];
WaveHeader g_playbackHeaders[RING_SLOTS];

void Say(WindowHandle owner, const char* text) { MessageBoxShow(owner, text, CAPTION, MB_OK_ONLY); }

// The engine stays closed after this message: kept for a later press of PLAY or RECORD.
char g_closedWhy[256];

void SayClosed(WindowHandle owner, const char* text) {
    std::snprintf(g_closedWhy, sizeof g_closedWhy, "%s", text);
    Say(owner, text);
}

// A device that did not open: the device layer's reason, when it gave one, under the words.
void SayNotOpened(WindowHandle owner, const char* text) {
    char why[160];
    WaveGetLastRefusal(why, sizeof why);
    char full[256];
    std::snprintf(full, sizeof full, "%s%s%s", text, why[0] ? "\r\n" : "", why);
    SayClosed(owner, full);
}

void Changed(EngineChange change) {
    if (g_hooks.changed) g_hooks.changed(change);
}

// Binds a header to its ring slot for good. The index kept in user comes back in
// EnginePlaybackDone, which is how the engine learns how far the output has played.
void SetupHeader(WaveHeader& header, AudioBlock& slot, int index) {
    header.data = reinterpret_cast<uint8_t*>(&slot);
    header.bufferLength = BLOCK_BYTES;
    header.bytesRecorded = 0;
    header.user = static_cast<uintptr_t>(index);
    header.flags.store(0);
    header.loops = 0;
}

// Refusals are ignored: a slot the output still holds plays its new content in place.
void Submit(AudioEngine& e, int32_t index) {
    (void)WaveOutPrepareHeader(e.outputDevice, &g_playbackHeaders[index]);
    (void)WaveOutWrite(e.outputDevice, &g_playbackHeaders[index]);
}

// Repeats k slots as they stand (k >= 1).
void Pad(AudioEngine& e, int32_t k) {
    for (int32_t i = 0; i < k; ++i) {
        Submit(e, e.writeIndex);
        e.writeIndex = (e.writeIndex + 1) % RING_SLOTS;
        ++e.counters.padSlots;
    }
    ++e.counters.pads;
}

// Moves W back by k slots (k >= 1): the next blocks replace queued ones in place.
void Drop(AudioEngine& e, int32_t k) {
    e.writeIndex = (e.writeIndex - k + RING_SLOTS) % RING_SLOTS;
    ++e.counters.drops;
}

// Brings the level to the target; false when there was nothing to correct.
bool Correct(AudioEngine& e, int32_t halves, int32_t free) {
    const int32_t k = DriftCorrection(e.rule, halves, free, RING_SLOTS);
    if (k > 0) Pad(e, k);
    else if (k < 0) Drop(e, -k);
    else return false;
    DriftLevelShift(&e.level, -k);
    return true;
}

void Recentre(AudioEngine& e, int32_t free) {
    const int32_t halves = DriftLevelHalves(&e.level);
    if (e.mode != e.previousMode) {
        (void)Correct(e, halves, free);
        return;
    }
    // The first re-centring after opening saw one block's F; once the history spans the
    // devices' bursts, a level left off the target by half the window or more is brought to
    // it once (never for devices that move one block at a time, whose F was the level).
    if (!e.settled && e.level.count == DRIFT_HISTORY) {
        e.settled = 1;
        const int32_t off = DriftCorrection(e.rule, halves, free, RING_SLOTS);
        const int32_t least = (e.rule.high - e.rule.target + 1) / 2;
        if ((off >= least || -off >= least) && Correct(e, halves, free)) return;
    }
    // A stream's first seconds move the level (a server starting its streams) and leave it
    // a block or two off the target, inside the window, where the drift rule lets it stand.
    // A queue shorter than the default is asked for less delay, and a block is much of it:
    // for devices whose F holds within a block, which give the level to the block, each
    // further fill of the history in the first seconds brings it to the target once more.
    if (e.rule.queueBlocks < QUEUE_DEFAULT_BLOCKS && e.settleBlocks < DRIFT_SETTLE_CHECKS * DRIFT_HISTORY &&
        ++e.settleBlocks % DRIFT_HISTORY == 0 && e.settleBlocks > DRIFT_HISTORY && DriftLevelSpread(&e.level) <= 1 &&
        Correct(e, halves, free))
        return;
    if (halves > 2 * e.rule.high || halves < 2 * e.rule.low) {
        if (++e.runCount > DRIFT_RUN_LIMIT) {
            (void)Correct(e, halves, free);
            e.runCount = 0;
        }
    }
}

// Picks the one source of a block. Stopped gives silence. Running unpaused takes the input file if
// there is one, else the capture. Paused gives silence, except that a recording without an input
// file still passes the capture through, so the source can be heard before recording starts.
void FillSlot(AudioEngine& e, AudioBlock* slot, const WaveHeader* capture, int32_t mode, int32_t paused) {
    const bool record = mode != MODE_STOPPED && mode != MODE_PLAY;
    bool fromCapture = false;
    bool fromFile = false;
    if (mode != MODE_STOPPED) {
        if (!paused) {
            fromFile = e.inputFile != nullptr;
            fromCapture = !fromFile;
        } else {
            fromCapture = record && !e.inputFile;  // heard, not recorded
        }
    }
    if (fromFile) (void)WaveFileReadBlock(e.inputFile, slot);
    else if (fromCapture) std::memcpy(slot, capture->data, BLOCK_BYTES);
    else std::memset(slot, 0, BLOCK_BYTES);
}

void NoteLost(int32_t bit) {
    // Bits add up until EngineService takes them: capture and output both lost give 3.
    g_engine.lostDevices.fetch_or(bit);
    if (g_hooks.wakeUi) g_hooks.wakeUi();
}

// The file leaves the pipeline under the lock before it is closed.
void CloseFile(AudioEngine& e, WaveFile** file, WindowHandle owner) {
    WaveFile* closing = nullptr;
    {
        AudioLockGuard guard(e.lock);
        // Only the pointer swap needs the lock. Closing happens after the guard ends, so file work
        // does not hold up the audio thread.
        closing = *file;
        *file = nullptr;
    }
    if (closing) (void)WaveFileClose(closing, owner);
}

// Opens the file the settings name; with none, a path that is no directory is emptied.
WaveFile* OpenSettingFile(char* directory, const char* name, int output, WindowHandle owner) {
    char path[MAX_PATH_CHARS];
    WaveFile* file = nullptr;
    if (name && name[0]) {
        PathJoin(path, directory ? directory : "", name, MAX_PATH_CHARS);
        // A name whose file does not exist opens nothing, for output too: no new file is created
        // from the settings.
        if (FileExists(path)) file = output ? WaveFileOpenOutput(path, owner) : WaveFileOpenInput(path, owner);
    }
    if (!file && directory && !DirectoryExists(directory)) directory[0] = 0;
    return file;
}

void SetMode(AudioEngine& e, int32_t mode) {
    AudioLockGuard guard(e.lock);
    e.mode = mode;
}

}  // namespace

// The audio thread reads the table under the lock.
void EngineSetHooks(const EngineHooks* hooks) {
    AudioLockGuard guard(g_engine.lock);
    g_hooks = hooks ? *hooks : EngineHooks{};
}

void EngineInit(AudioLock* lock, const EngineSettings* settings) {
    // EngineSetHooks and the other operations lock through this pointer, so it is set before any
    // of them is used.
    g_engine.lock = lock;
    g_engine.halted = 1;
    g_settings = settings ? *settings : EngineSettings{};
}

AudioEngine* EngineState() { return &g_engine; }

// The file set before is neither closed nor rewound here; whoever replaces it must still hold its
// pointer.
void EngineSetInputFile(WaveFile* file) {
    AudioLockGuard guard(g_engine.lock);
    g_engine.inputFile = file;
}

void EngineSetOutputFile(WaveFile* file) {
    AudioLockGuard guard(g_engine.lock);
    g_engine.outputFile = file;
}

int EnginePlay() {
    AudioEngine& e = g_engine;
    if (e.mode != MODE_STOPPED || !EngineIsOpen()) return 0;
    SetMode(e, MODE_PLAY);
    return 1;
}

int EngineRecord() {
    AudioEngine& e = g_engine;
    if (e.mode != MODE_STOPPED || !e.outputFile || !EngineIsOpen()) return 0;
    e.paused.store(1);
    e.diskFull.store(DISK_FULL_NONE);  // a new recording: a full disk is told again
    SetMode(e, MODE_RECORD);
    return 1;
}

int EngineStop() {
    AudioEngine& e = g_engine;
    if (e.mode == MODE_STOPPED) return 0;
    const bool recording = e.mode != MODE_PLAY;
    SetMode(e, MODE_STOPPED);
    if (recording && e.outputFile) {
        (void)WaveFileTruncate(e.outputFile);
        (void)WaveFileFinish(e.outputFile);  // sizes and marker now, not at the close
        (void)WaveFileSeek(e.outputFile, 0);
    }
    if (e.inputFile) (void)WaveFileSeek(e.inputFile, 0);
    e.paused.store(0);
    return 1;
}

void EngineSetPaused(int32_t paused) { g_engine.paused.store(paused ? 1 : 0); }

int EngineCanSkip() { return g_engine.mode == MODE_PLAY && g_engine.inputFile; }

int EngineSkip(int32_t blocks) {
    if (!EngineCanSkip()) return 0;
    (void)WaveFileSkipBlocks(g_engine.inputFile, blocks);
    return 1;
}

int EngineStartLive(WaveFile* recording) {
    AudioEngine& e = g_engine;
    if (!EngineIsOpen() || e.mode != MODE_STOPPED) return 0;
    // File, pause flag and mode change under one lock, so no block sees record mode with the old
    // file.
    AudioLockGuard guard(e.lock);
    e.outputFile = recording;
    e.paused.store(0);
    e.mode = recording ? MODE_RECORD : MODE_PLAY;
    return 1;
}

AudioBlock* EngineCaptureSlot(int index) { return &g_captureRing[index % RING_SLOTS]; }
AudioBlock* EnginePlaybackSlot(int index) { return &g_playbackRing[index % RING_SLOTS]; }
int EngineIsOpen() { return g_engine.captureDevice || g_engine.outputDevice; }
const char* EngineClosedWhy() { return g_closedWhy; }

uint32_t EngineLatencyFrames() {
    AudioEngine& e = g_engine;
    AudioLockGuard guard(e.lock);
    if (!e.counters.blocks || !EngineIsOpen()) return 0;
    // A frame waits for the rest of its block to be captured and, once the block plays, for
    // the frames before it in the block: one block in all, wherever it lies in the block.
    const int64_t frames = int64_t{BLOCK_FRAMES} + e.counters.queueWaitFrames + DSP_CHAIN_DELAY_FRAMES +
                           WaveDeviceBufferFrames(e.captureDevice) + WaveDeviceBufferFrames(e.outputDevice);
    return frames > 0 ? static_cast<uint32_t>(frames) : 0;
}

int EngineOpen(WindowHandle owner) {
    AudioEngine& e = g_engine;
    const int32_t rate = g_settings.sampleRate ? *g_settings.sampleRate : 44100;
    const uint32_t urate = static_cast<uint32_t>(rate);
    e.format = {WAVE_FORMAT_PCM, 2, urate, urate * 4u, 4, 16, 0};

    {
        AudioLockGuard guard(e.lock);
        e.halted = 1;
        e.mode = MODE_STOPPED;
        e.previousMode = MODE_STOPPED;
    }
    e.captureStarted = 0;
    e.outputOpened = 0;
    e.paused.store(0);
    e.captureDevice = nullptr;
    e.outputDevice = nullptr;
    e.playedIndex.store(0);
    e.writeIndex = 0;
    DriftLevelReset(&e.level);
    QueueWaitReset(&e.queueWait);
    e.settled = 0;
    e.settleBlocks = 0;
    e.lostDevices.store(0);
    e.diskFull.store(DISK_FULL_NONE);
    e.inputDeviceNumber = g_settings.inputDevice ? *g_settings.inputDevice : 0;
    e.outputDeviceNumber = g_settings.outputDevice ? *g_settings.outputDevice : 0;
    for (int i = 0; i < RING_SLOTS; ++i) {
        SetupHeader(g_captureHeaders[i], g_captureRing[i], i);
        SetupHeader(g_playbackHeaders[i], g_playbackRing[i], i);
    }

    if (WaveOutOpen(&e.outputDevice, e.outputDeviceNumber, &e.format, EnginePlaybackDone, nullptr) != WAVE_OK) {
        e.outputDevice = nullptr;
        SayNotOpened(owner, "Failed To Open Wave Out Device");
        return 0;
    }
    WaveDeviceGetName(e.outputDevice, e.outputDeviceName);
    e.outputOpened = 1;
    if (WaveInOpen(&e.captureDevice, e.inputDeviceNumber, &e.format, EngineCaptureDone, nullptr) != WAVE_OK) {
        e.captureDevice = nullptr;
        EngineClose(owner);
        SayNotOpened(owner, "Failed To Open Wave In Device");
        return 0;
    }
    WaveDeviceGetName(e.captureDevice, e.inputDeviceName);
    e.rule = DriftRuleFor(g_settings.queueBlocks ? *g_settings.queueBlocks : QUEUE_DEFAULT_BLOCKS,
                          WaveDevicesShareClock(e.captureDevice, e.outputDevice) ? QUEUE_MIN_SHARED_CLOCK_BLOCKS
                                                                                 : QUEUE_MIN_BLOCKS);
    {
        AudioLockGuard guard(e.lock);
        e.halted = 0;
    }
    if (WaveInStart(e.captureDevice) != WAVE_OK) {
        EngineClose(owner);
        SayClosed(owner, "Start Wave In Failure");
        return 0;
    }
    e.captureStarted = 1;
    for (int i = 0; i < RING_SLOTS; ++i) {
        if (WaveInPrepareHeader(e.captureDevice, &g_captureHeaders[i]) != WAVE_OK) {
            EngineClose(owner);
            SayClosed(owner, "Prepare Header Failure");
            return 0;
        }
        if (WaveInAddBuffer(e.captureDevice, &g_captureHeaders[i]) != WAVE_OK) {
            EngineClose(owner);
            SayClosed(owner, "Add Buffer Failure");
            return 0;
        }
    }

    g_closedWhy[0] = '\0';
    EngineSetInputFile(OpenSettingFile(g_settings.inputPath, g_settings.inputFile, 0, owner));
    Changed(ENGINE_INPUT_OPENED);
    EngineSetOutputFile(OpenSettingFile(g_settings.outputPath, g_settings.outputFile, 1, owner));
    Changed(ENGINE_OUTPUT_OPENED);
    return 1;
}

// Each device step clears its flag or handle when done. After a refusal the rest stays set, so a
// later call resumes at the device that refused.
int EngineClose(WindowHandle owner) {
    AudioEngine& e = g_engine;
    // The displays read their files' positions on the audio thread: they let go before
    // the files go.
    Changed(ENGINE_FILES_CLOSING);

    // Stopped as STOP does it (a recording cut where it stopped), then the files closed: a
    // recording first.
    const bool recording = e.mode != MODE_STOPPED && e.mode != MODE_PLAY;
    (void)EngineStop();
    CloseFile(e, recording ? &e.outputFile : &e.inputFile, owner);
    CloseFile(e, recording ? &e.inputFile : &e.outputFile, owner);

    // Needed although EngineStop clears it too: that call returns early when the transport is
    // already stopped.
    e.paused.store(0);
    Changed(ENGINE_STOPPED);

    {
        AudioLockGuard guard(e.lock);
        // Taking the lock also waits for a block in progress to end.
        e.halted = 1;
    }
    // Without the lock: the reset hands every queued capture slot back through
    // EngineCaptureDone, which must see halted = 1.
    if (e.captureStarted) {
        if (WaveInReset(e.captureDevice) != WAVE_OK) {
            Say(owner, "Failed To Reset Wave In\r\nSystem May Be Unstable");
            return 0;
        }
        if (WaveInStop(e.captureDevice) != WAVE_OK) {
            Say(owner, "Failed To Stop Wave In\r\nSystem May Be Unstable");
            return 0;
        }
        e.captureStarted = 0;
    }
    if (e.outputOpened) {
        if (WaveOutReset(e.outputDevice) != WAVE_OK) {
            Say(owner, "Failed To Reset Wave Out\r\nSystem May Be Unstable");
            return 0;
        }
        e.outputOpened = 0;
    }
    if (e.outputDevice) {
        (void)WaveOutClose(e.outputDevice);
        e.outputDevice = nullptr;
    }
    if (e.captureDevice) {
        (void)WaveInClose(e.captureDevice);
        e.captureDevice = nullptr;
    }
    return 1;
}

namespace {

// The block pipeline, under the audio lock. True when the user interface thread must be
// woken (a recording started losing blocks).
bool RunBlock(AudioEngine& e, WaveDeviceHandle device, uint32_t message, WaveHeader* header) {
    if (message != WIM_DATA || !header) return false;
    (void)WaveInUnprepareHeader(device, header);
    header->flags.store(0);
    if (e.halted) return false;  // closing: the slot stays with the engine

    if (g_hooks.blockStart) g_hooks.blockStart();
    const int32_t played = e.playedIndex.load(std::memory_order_relaxed);
    const int32_t free = played > e.writeIndex ? played - e.writeIndex : played - e.writeIndex + RING_SLOTS;
    e.freeDistance = free;
    e.counters.lastFree = free;
    // F = 32 (W = D, right after opening) is nothing queued, as F = 31 is: counted as 32 the
    // level would pad one slot too many and leave the queue a block long.
    DriftLevelAdd(&e.level, free < RING_SLOTS ? free : RING_SLOTS - 1);
    Recentre(e, free);
    e.counters.levelHalves = DriftLevelHalves(&e.level);
    e.counters.spread = DriftLevelSpread(&e.level);

    const int32_t mode = e.mode;
    const int32_t paused = e.paused.load(std::memory_order_relaxed);
    const bool record = mode != MODE_STOPPED && mode != MODE_PLAY;
    AudioBlock* slot = &g_playbackRing[e.writeIndex];
    FillSlot(e, slot, header, mode, paused);
    DspProcessBlock(slot);
    if (g_hooks.blockProcessed) g_hooks.blockProcessed();
    bool wake = false;
    if (record && !paused && e.outputFile && !WaveFileWriteBlock(e.outputFile, slot) && e.outputFile->writeShort) {
        int32_t none = DISK_FULL_NONE;
        wake = e.diskFull.compare_exchange_strong(none, DISK_FULL_PENDING);
    }
    QueueWaitAdd(&e.queueWait, WaveOutQueuedFrames(e.outputDevice));
    e.counters.queueWaitFrames = QueueWaitMeanFrames(&e.queueWait);
    Submit(e, e.writeIndex);
    e.previousMode = mode;
    e.writeIndex = (e.writeIndex + 1) % RING_SLOTS;
    ++e.counters.blocks;

    (void)WaveInPrepareHeader(device, header);
    (void)WaveInAddBuffer(device, header);
    if (g_hooks.blockEnd) g_hooks.blockEnd();
    return wake;
}

}  // namespace

void EngineCaptureDone(WaveDeviceHandle device, uint32_t message, void*, WaveHeader* header) {
    AudioEngine& e = g_engine;
    if (message == WIM_LOST) {
        NoteLost(1);
        return;
    }
    void (*wake)() = nullptr;
    {
        AudioLockGuard guard(e.lock);
        // The hook is copied while the lock is held, since EngineSetHooks may replace the table at
        // any time.
        if (RunBlock(e, device, message, header)) wake = g_hooks.wakeUi;
    }
    if (wake) wake();  // it posts; not under the audio lock
}

void EnginePlaybackDone(WaveDeviceHandle device, uint32_t message, void*, WaveHeader* header) {
    if (message == WOM_LOST) {
        NoteLost(2);
        return;
    }
    if (message != WOM_DONE || !header) return;
    (void)WaveOutUnprepareHeader(device, header);
    // Runs without the audio lock. Relaxed order suffices because RunBlock uses just the number
    // and reads no other data on the strength of it.
    g_engine.playedIndex.store(static_cast<int32_t>(header->user), std::memory_order_relaxed);
    header->flags.store(0);
}

int EngineService(WindowHandle owner) {
    AudioEngine& e = g_engine;
    int32_t pending = DISK_FULL_PENDING;
    if (e.diskFull.compare_exchange_strong(pending, DISK_FULL_TOLD)) Say(owner, DISK_FULL_TEXT);
    const int32_t lost = e.lostDevices.exchange(0);
    if (!lost || !EngineIsOpen()) return 0;
    char text[256];
    if (lost == 1) std::snprintf(text, sizeof text, "Wave In Device Lost: %s", e.inputDeviceName);
    else if (lost == 2) std::snprintf(text, sizeof text, "Wave Out Device Lost: %s", e.outputDeviceName);
    else
        std::snprintf(text, sizeof text, "Wave In Device Lost: %s\r\nWave Out Device Lost: %s",
                      e.inputDeviceName, e.outputDeviceName);
    EngineClose(owner);
    SayClosed(owner, text);
    return 1;
}
