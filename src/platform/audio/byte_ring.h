// A single-producer single-consumer ring of bytes with a fixed power-of-two capacity,
// allocated once. Lock-free and allocation-free on both sides: one side may be a real-time
// audio callback. Positions count bytes ever written and read (64 bits never wrap).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

struct ByteRing {
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t capacity = 0;  // power of two
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> read{0};
};

inline void ByteRingInit(ByteRing* r, uint64_t capacity) {
    r->bytes = std::make_unique<uint8_t[]>(capacity);
    r->capacity = capacity;
    r->written.store(0);
    r->read.store(0);
}

// Producer side.
inline uint64_t ByteRingSpace(const ByteRing* r) {
    return r->capacity - (r->written.load(std::memory_order_relaxed) - r->read.load(std::memory_order_acquire));
}

// Copies count bytes in; the caller has checked the space.
inline void ByteRingWrite(ByteRing* r, const void* from, uint64_t count) {
    const uint64_t at = r->written.load(std::memory_order_relaxed);
    const uint64_t start = at & (r->capacity - 1);
    const uint64_t first = count < r->capacity - start ? count : r->capacity - start;
    std::memcpy(r->bytes.get() + start, from, first);
    std::memcpy(r->bytes.get(), static_cast<const uint8_t*>(from) + first, count - first);
    r->written.store(at + count, std::memory_order_release);
}

// Consumer side: bytes readable from position at on.
inline uint64_t ByteRingReadable(const ByteRing* r, uint64_t at) {
    return r->written.load(std::memory_order_acquire) - at;
}

// Copies count bytes from position at out; the caller publishes the new read position.
inline void ByteRingPeek(const ByteRing* r, uint64_t at, void* to, uint64_t count) {
    const uint64_t start = at & (r->capacity - 1);
    const uint64_t first = count < r->capacity - start ? count : r->capacity - start;
    std::memcpy(to, r->bytes.get() + start, first);
    std::memcpy(static_cast<uint8_t*>(to) + first, r->bytes.get(), count - first);
}
