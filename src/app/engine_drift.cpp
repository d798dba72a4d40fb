#include "app/engine_drift.h"

DriftRule DriftRuleFor(int32_t queueBlocks, int32_t minimum) {
    int32_t q = queueBlocks;
    if (q < minimum) q = minimum;
    if (q > QUEUE_MAX_BLOCKS) q = QUEUE_MAX_BLOCKS;
    // 4 blocks each side for the 15-block queue, rounded; at least 2, so that the timing
    // jitter of a device that returns two blocks at once does not count as drift.
    int32_t half = (4 * q + QUEUE_DEFAULT_BLOCKS / 2) / QUEUE_DEFAULT_BLOCKS;
    if (half < 2) half = 2;
    const int32_t target = 31 - q;  // F = 32 - queued - 1
    return {q, target, target - half, target + half};
}

void DriftLevelReset(DriftLevel* level) {
    level->count = 0;
    level->next = 0;
}

void DriftLevelAdd(DriftLevel* level, int32_t free) {
    level->free[level->next] = free;
    level->next = (level->next + 1) % DRIFT_HISTORY;
    if (level->count < DRIFT_HISTORY) ++level->count;
}

namespace {

void Range(const DriftLevel* level, int32_t* least, int32_t* most) {
    *least = *most = level->count ? level->free[0] : 0;
    for (int32_t i = 1; i < level->count; ++i) {
        if (level->free[i] < *least) *least = level->free[i];
        if (level->free[i] > *most) *most = level->free[i];
    }
}

}  // namespace

int32_t DriftLevelHalves(const DriftLevel* level) {
    int32_t least, most;
    Range(level, &least, &most);
    return least + most;
}

int32_t DriftLevelSpread(const DriftLevel* level) {
    int32_t least, most;
    Range(level, &least, &most);
    return most - least;
}

void DriftLevelShift(DriftLevel* level, int32_t by) {
    for (int32_t i = 0; i < level->count; ++i) level->free[i] += by;
}

int32_t DriftCorrection(const DriftRule& rule, int32_t levelHalves, int32_t free, int32_t ringSlots) {
    const int32_t offHalves = levelHalves - 2 * rule.target;
    int32_t k = offHalves / 2;  // C++ division rounds toward zero
    const int32_t padRoom = free > 1 ? free - 1 : 0;
    const int32_t dropRoom = ringSlots - 1 - free > 0 ? ringSlots - 1 - free : 0;
    if (k > padRoom) k = padRoom;
    if (-k > dropRoom) k = -dropRoom;
    return k;
}
