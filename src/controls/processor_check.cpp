/*
 * Checks for MMX first and conditional moves second, and stops at the first one missing, so at
 * most one message appears.
 */
#include "controls/processor_check.h"

#include "platform/core/cpu.h"
#include "platform/core/message_box.h"

int ProcessorCheck() {
    const CpuFeatures features = CpuFeaturesGet();
    if (!features.mmx) {
        MessageBoxShow(nullptr, PROCESSOR_NO_MMX_TEXT, "VORA", MB_OK_ONLY);
        return 0;
    }
    if (!features.conditionalMove) {
        MessageBoxShow(nullptr, PROCESSOR_NO_CMOV_TEXT, "VORA", MB_OK_ONLY);
        return 0;
    }
    return 1;
}
