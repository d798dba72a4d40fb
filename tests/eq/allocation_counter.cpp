/*
 * Replaces the global operator new and delete with malloc and free, and counts the calls to new
 * made between AllocationsWatch(true) and AllocationsWatch(false).
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_watch{false};
std::atomic<int> g_count{0};
}  // namespace

void AllocationsWatch(bool on) {
    if (on) g_count = 0;
    g_watch = on;
}
int AllocationsCounted() { return g_count.load(); }

void* operator new(std::size_t size) {
    if (g_watch.load(std::memory_order_relaxed)) g_count.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would throw here, so 0 bytes become 1.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
