// What a block waits in the output queue, as the output device reports it when the block is
// submitted: the queued slots' frames less what of the oldest has already played. Counted in
// slots (the drift rule's F) the oldest would count whole, up to a block more than the wait.
// The mean over the last blocks is the queue's part of the capture-to-output latency. Pure
// arithmetic: no clock, no allocation.
#pragma once

#include <cstdint>

constexpr int32_t QUEUE_WAIT_HISTORY = 64;  // blocks, as the drift rule's level

struct QueueWait {
    uint32_t frames[QUEUE_WAIT_HISTORY];
    uint64_t sum;
    int32_t count;  // filled, up to QUEUE_WAIT_HISTORY
    int32_t next;
};

void QueueWaitReset(QueueWait* wait);
void QueueWaitAdd(QueueWait* wait, uint32_t frames);
// Rounded mean of the history; 0 when empty.
uint32_t QueueWaitMeanFrames(const QueueWait* wait);
