// The audio engine: moves AudioBlocks from the capture device (or the input WAVE file)
// through the processor to the output device and, while recording, into the output file.
//
// The capture device drives everything: each filled capture slot runs the whole block
// pipeline in EngineCaptureDone on the capture device's thread, under the audio lock.
// Two rings of RING_SLOTS blocks, static for the life of the program, hold the slots.
// The playback queue is held near 15 slots (free distance F = DRIFT_TARGET; a shorter queue
// on request) by padding (repeating slots) or dropping (overwriting queued slots in place),
// decided on the queue's level over the last blocks (engine_drift.h), so that devices that
// hand audio over in bursts are not corrected for their bursts, only for their drift.
//
// A device that goes away while the engine runs is noticed by its lost notification
// (within about 0.1 s for the sdl backend; 1 s without any callback counts as gone). The
// engine then asks the user interface thread (hook wakeUi) to call EngineService, which
// closes the engine as the device dialog would — a recording is cut where it stopped and
// gets its final header — and names the device in a message. The device dialog opens it
// again.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/engine_drift.h"
#include "app/engine_latency.h"
#include "dsp/audio_block.h"
#include "platform/audio/wave_device.h"
#include "platform/core/handle.h"
#include "platform/core/lock.h"

struct WaveFile;

constexpr int RING_SLOTS = 32;
constexpr int32_t DRIFT_TARGET = 16;
constexpr int32_t DRIFT_HIGH = 20;
constexpr int32_t DRIFT_LOW = 12;
constexpr uint32_t DRIFT_RUN_LIMIT = 43;

// A recording that loses blocks because the disk is full is reported once, from the user
// interface thread (EngineService); the audio thread goes on writing what the disk takes.
enum DiskFullNotice : int32_t {
    DISK_FULL_NONE = 0,
    DISK_FULL_PENDING = 1,  // noticed by the audio thread, not yet shown
    DISK_FULL_TOLD = 2,
};
extern const char DISK_FULL_TEXT[];

enum TransportMode : int32_t {
    MODE_STOPPED = 0,
    MODE_PLAY = 1,
    MODE_RECORD = 2,
};

// What the engine tells the code around it, which owns the displays, the name boxes and the
// buttons (the main window) or has none of them (vora-live). The engine knows no window.
enum EngineChange : int32_t {
    ENGINE_INPUT_OPENED = 0,   // EngineOpen has set the input file (or none)
    ENGINE_OUTPUT_OPENED = 1,  // the same for the output file
    ENGINE_FILES_CLOSING = 2,  // EngineClose: the files are about to close; let go of them now
    ENGINE_STOPPED = 3,        // EngineClose has stopped the transport and cleared the pause flag
};

// Every member may be null and is then a no-op.
struct EngineHooks {
    // Audio thread, audio lock held (they must not take it), in this order in every block:
    // its start, after the processor and before the recording write, its end.
    void (*blockStart)();
    void (*blockProcessed)();
    void (*blockEnd)();
    // A device thread, without the lock: must only post (the user interface thread then
    // calls EngineService).
    void (*wakeUi)();
    // User interface thread, inside EngineOpen and EngineClose.
    void (*changed)(int32_t change);  // EngineChange
};

// Copies the table under the audio lock; null restores all no-ops.
void EngineSetHooks(const EngineHooks* hooks);

// The general settings the engine reads (owned by start-up): path and name buffers of
// MAX_PATH_CHARS, which EngineOpen may empty (a path that is no directory), and the
// device numbers and sample rate, read at each EngineOpen.
struct EngineSettings {
    char* inputPath;
    char* inputFile;
    char* outputPath;
    char* outputFile;
    const int32_t* inputDevice;
    const int32_t* outputDevice;
    const int32_t* sampleRate;
    const int32_t* queueBlocks;  // output queue length in blocks; null: QUEUE_DEFAULT_BLOCKS
};

// The blocks queued ahead of the block made with free distance free (F = 32: none), as the
// queue length is asked for (QueueBlocks, --queue).
inline int32_t EngineQueuedBlocks(int32_t free) { return free < RING_SLOTS ? RING_SLOTS - 1 - free : 0; }

// Counters for tests and diagnostics; never reset.
struct EngineCounters {
    uint64_t blocks;      // blocks made
    uint64_t pads;        // pad corrections
    uint64_t drops;       // drop corrections
    uint64_t padSlots;    // slots submitted by padding
    int32_t lastFree;     // F of the last block, before re-centring
    int32_t levelHalves;  // twice the queue's level (F) the rule decided on, last block
    int32_t spread;       // how far F swung over the level's history
    uint32_t queueWaitFrames;  // what a block waited in the output queue, mean of the last blocks
};

struct AudioEngine {
    AudioLock* lock;
    WaveFormat format;
    int32_t inputDeviceNumber;
    int32_t outputDeviceNumber;
    WaveDeviceHandle captureDevice;
    WaveDeviceHandle outputDevice;
    int32_t halted = 1;  // under the lock; 1 at program start
    int32_t captureStarted;
    int32_t outputOpened;
    int32_t mode;          // TransportMode; written under the lock
    int32_t previousMode;  // audio thread
    std::atomic<int32_t> paused;
    int32_t writeIndex;                // W
    std::atomic<int32_t> playedIndex;  // D, written only by EnginePlaybackDone
    int32_t freeDistance;              // F
    uint32_t runCount;
    DriftRule rule;     // from the queue length, at EngineOpen
    DriftLevel level;   // audio thread; emptied by EngineOpen
    int32_t settled;    // 0 until the level's history first filled after EngineOpen
    int32_t settleBlocks;  // blocks since EngineOpen, counted up to the last settling check
    QueueWait queueWait;  // audio thread; emptied by EngineOpen
    WaveFile* inputFile;   // set under the lock
    WaveFile* outputFile;
    std::atomic<int32_t> lostDevices;  // bit 0 capture, bit 1 output
    std::atomic<int32_t> diskFull;     // DISK_FULL_*: what the user has been told this recording
    char inputDeviceName[WAVE_NAME_CHARS];
    char outputDeviceName[WAVE_NAME_CHARS];
    EngineCounters counters;  // under the lock
};

// Start-up, once, before EngineOpen. The references must outlive the engine.
void EngineInit(AudioLock* lock, const EngineSettings* settings);
// Read-only for everyone else: the state changes through the operations here.
AudioEngine* EngineState();

// The main window's file commands (transport stopped): the file the pipeline uses from
// the next block on; stored under the audio lock.
void EngineSetInputFile(WaveFile* file);
void EngineSetOutputFile(WaveFile* file);

// The transport (user interface thread); the pipeline follows from the next block on. Each
// mode change is made under the audio lock; 1 when the mode changed, 0 when it was refused
// or nothing was to be done (nothing changes then).
// Both refuse while the engine is closed (devices lost or not opened).
int EnginePlay();    // stopped -> play
int EngineRecord();  // stopped with an output file -> record, paused: the user hears the source first
// play or record -> stopped: the input rewound, a recording cut where it stopped and rewound,
// the pause flag cleared.
int EngineStop();
void EngineSetPaused(int32_t paused);  // any mode
// 1 in play with an input file, the only state in which skipping does anything.
int EngineCanSkip();
// Moves the input file by blocks (negative: back), clamped to its data; 0 when EngineCanSkip is 0.
int EngineSkip(int32_t blocks);

// Front ends without transport buttons, engine open and stopped: capture runs through the
// processor to the output from the next block on and, with a file, into that file, unpaused.
// The file stays the caller's: it leaves the pipeline again by EngineSetOutputFile(nullptr)
// before EngineClose, which then neither cuts nor rewinds it. 0 when not open or not stopped.
int EngineStartLive(WaveFile* recording);

// The rings (tests and the main window read them; slot i of each).
AudioBlock* EngineCaptureSlot(int index);
AudioBlock* EnginePlaybackSlot(int index);

// 1 running; 0 after a message owned by owner.
int EngineOpen(WindowHandle owner);
// 1 closed; 0 after a message when a device refused to reset or stop.
int EngineClose(WindowHandle owner);
// 1 while open (capture or output device present).
int EngineIsOpen();
// The message that left the engine closed (a device lost, one that would not open); "" once
// it opened, and before the first open.
const char* EngineClosedWhy();

// Capture to output in frames, under the audio lock: the block being filled, what a block
// waits in the output queue (engine_latency.h), the chain's delay and the buffers the two
// devices report. 0 before a block was made.
uint32_t EngineLatencyFrames();

void EngineCaptureDone(WaveDeviceHandle device, uint32_t message, void* userData, WaveHeader* header);
void EnginePlaybackDone(WaveDeviceHandle device, uint32_t message, void* userData, WaveHeader* header);

// User interface thread, whenever woken by the hook wakeUi (calling it more often is
// harmless): tells the user once per recording that the disk is full, and handles a lost
// device. Returns 1 when it closed the engine.
int EngineService(WindowHandle owner);
