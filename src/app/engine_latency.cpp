/*
 * Keeps a ring of waits together with its running sum, so the mean needs no pass over the history.
 */
#include "app/engine_latency.h"

void QueueWaitReset(QueueWait* wait) {
    wait->sum = 0;
    wait->count = 0;
    wait->next = 0;
}

void QueueWaitAdd(QueueWait* wait, uint32_t frames) {
    if (wait->count == QUEUE_WAIT_HISTORY) wait->sum -= wait->frames[wait->next];
    else ++wait->count;
    wait->frames[wait->next] = frames;
    wait->sum += frames;
    wait->next = (wait->next + 1) % QUEUE_WAIT_HISTORY;
}

uint32_t QueueWaitMeanFrames(const QueueWait* wait) {
    if (!wait->count) return 0;
    const uint64_t n = static_cast<uint64_t>(wait->count);
    // Adding half the count rounds to nearest: waits of 3 and 4 give (7 + 1) / 2 = 4.
    return static_cast<uint32_t>((wait->sum + n / 2) / n);
}
