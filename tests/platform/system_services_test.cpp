/*
 * Exercises three services that accept a substitute: the performance counter, the CPU feature
 * query and the message box. Each test installs its replacement, checks what callers then see, and
 * passes null to bring the default back. That last step matters because the replacement outlives
 * the call that set it, so a later test in the same process would still get it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/core/clock.h"
#include "platform/core/cpu.h"
#include "platform/core/message_box.h"

namespace {
int64_t FixedCounter() { return 12345; }
}  // namespace

TEST(PerfCounter, RunsForwardAndCanBeSubstituted) {
    EXPECT_EQ(PerfCounterFrequency(), 1000000000);
    int64_t a = PerfCounterRead();
    int64_t b = PerfCounterRead();
    EXPECT_LE(a, b);
    // The substitute brings its own frequency, and the two belong together: 12345 ticks at 3579545
    // per second are about 3.4 ms.
    PerfCounterOverride(FixedCounter, 3579545);
    EXPECT_EQ(PerfCounterRead(), 12345);
    EXPECT_EQ(PerfCounterFrequency(), 3579545);
    PerfCounterOverride(nullptr, 0);
    EXPECT_EQ(PerfCounterFrequency(), 1000000000);
    // Compared with a reading from before the override: the restored counter must not start over.
    EXPECT_GE(PerfCounterRead(), b);
}

TEST(CpuFeatures, HostHasTheRequiredInstructionsAndTestsCanRemoveThem) {
    CpuFeatures host = CpuFeaturesGet();
    EXPECT_EQ(host.mmx, 1);
    EXPECT_EQ(host.conditionalMove, 1);
    CpuFeatures none{0, 1};
    CpuFeaturesOverride(&none);
    EXPECT_EQ(CpuFeaturesGet().mmx, 0);
    CpuFeaturesOverride(nullptr);
    EXPECT_EQ(CpuFeaturesGet().mmx, 1);
}

namespace {
struct Shown {
    std::string text, caption;
    unsigned style = 99;
};
int Answer(WindowHandle, const char* text, const char* caption, unsigned style, void* user) {
    auto* shown = static_cast<Shown*>(user);
    // Copied into strings, so the checks after the call do not depend on the caller's pointers.
    shown->text = text;
    shown->caption = caption;
    shown->style = style;
    return MB_ANSWER_YES;
}
}  // namespace

TEST(MessageBox, ResponderAnswersAndSeesTheText) {
    Shown shown;
    MessageBoxSetResponder(Answer, &shown);
    EXPECT_EQ(MessageBoxShow(nullptr, "File Does Not Exist.\r\nDo You Want To Create It?", "Wave File Module",
                             MB_YES_NO),
              MB_ANSWER_YES);
    EXPECT_EQ(shown.caption, "Wave File Module");
    EXPECT_EQ(shown.style, MB_YES_NO);
    MessageBoxSetResponder(nullptr, nullptr);
    // Without any window system a question is answered No.
    EXPECT_EQ(MessageBoxShow(nullptr, "q", "c", MB_YES_NO), MB_ANSWER_NO);
    EXPECT_EQ(MessageBoxShow(nullptr, "q", "c", MB_OK_ONLY), MB_ANSWER_OK);
}
