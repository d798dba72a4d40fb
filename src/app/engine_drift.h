// The playback queue's level as the devices' timing really moves, and the corrections it needs.
//
// A sound server hands audio over in bursts (a 200 ms buffer brings eight or nine blocks at
// once), so the free distance F seen at one block swings by about the bursts of both devices
// even when they share one clock. The level is the middle of the range F covered over the
// last DRIFT_HISTORY blocks: it stands still for clock-locked devices, however bursty, and
// moves only as their clocks drift apart. For devices that take and give one block at a time
// F stands still and the level is F itself. Pure arithmetic: no clock, no allocation.
#pragma once

#include <cstdint>

constexpr int32_t DRIFT_HISTORY = 64;  // blocks (1.5 s at 44100 Hz): several bursts of the slowest server
constexpr int32_t DRIFT_SETTLE_CHECKS = 4;  // fills of the history (6 s) in which the level is settled
constexpr int32_t QUEUE_DEFAULT_BLOCKS = 15;
constexpr int32_t QUEUE_MIN_BLOCKS = 2;
// Capture and output in the same period of one clock (JACK): a block waits for nothing but
// the engine's own work, so one block queued is enough.
constexpr int32_t QUEUE_MIN_SHARED_CLOCK_BLOCKS = 1;
constexpr int32_t QUEUE_MAX_BLOCKS = 24;

// The free distances the rule holds the level between, for a queue of that many blocks.
struct DriftRule {
    int32_t queueBlocks;
    int32_t target;  // F of the queue's length
    int32_t low;     // the level below this is too long a queue
    int32_t high;    // above this too short a one
};

// 15 blocks: target 16, window 12..20. Shorter queues narrow the window in proportion (at
// least two blocks each side). Lengths outside minimum..QUEUE_MAX_BLOCKS are clamped.
DriftRule DriftRuleFor(int32_t queueBlocks, int32_t minimum = QUEUE_MIN_BLOCKS);

struct DriftLevel {
    int32_t free[DRIFT_HISTORY];
    int32_t count;  // filled, up to DRIFT_HISTORY
    int32_t next;
};

void DriftLevelReset(DriftLevel* level);
void DriftLevelAdd(DriftLevel* level, int32_t free);
// Twice the level (min + max of the history): halves of a block, 0 when empty.
int32_t DriftLevelHalves(const DriftLevel* level);
// max - min of the history: how far the devices' bursts swing F.
int32_t DriftLevelSpread(const DriftLevel* level);
// The history as it would have been had W moved by the correction (pad k: F - k).
void DriftLevelShift(DriftLevel* level, int32_t by);

// The correction that brings the level to the target: k > 0 pad k slots, k < 0 drop -k,
// rounded toward no correction, and limited so that W neither reaches D (F stays >= 1) nor
// falls behind it (F stays <= ringSlots - 1).
int32_t DriftCorrection(const DriftRule& rule, int32_t levelHalves, int32_t free, int32_t ringSlots);
