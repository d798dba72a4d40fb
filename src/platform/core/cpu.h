// Processor feature flags the program checks at start.
#pragma once

struct CpuFeatures {
    int mmx;               // 1 when present
    int conditionalMove;
};

CpuFeatures CpuFeaturesGet();
// Tests substitute the flags; null restores the processor's.
void CpuFeaturesOverride(const CpuFeatures* features);
