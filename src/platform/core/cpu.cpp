/*
 * Reports two processor flags, queried anew on each call unless an override has been copied in.
 */
#include "platform/core/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <atomic>

namespace {

CpuFeatures HostFeatures() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return {0, 0};
    // CPUID leaf 1 reports MMX in EDX bit 23 and conditional move in bit 15.
    return {(edx >> 23) & 1 ? 1 : 0, (edx >> 15) & 1 ? 1 : 0};
#else
    // The chain is portable C++; other processors need neither instruction.
    return {1, 1};
#endif
}

std::atomic<bool> g_overridden{false};
CpuFeatures g_override{0, 0};

}  // namespace

CpuFeatures CpuFeaturesGet() {
    return g_overridden.load(std::memory_order_acquire) ? g_override : HostFeatures();
}

void CpuFeaturesOverride(const CpuFeatures* features) {
    if (features) {
        g_override = *features;
        // Stored after the copy; paired with the acquire load, it ensures a reader seeing true
        // sees these flags.
        g_overridden.store(true, std::memory_order_release);
    } else {
        g_overridden.store(false, std::memory_order_release);
    }
}
