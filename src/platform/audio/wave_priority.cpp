// Real-time scheduling for the devices' notification threads, which run the engine's whole
// block (capture) and feed the output: under heavy load a thread of normal priority waits
// behind every busy process and the output runs dry. SCHED_FIFO at a modest priority, below
// the sound servers' own threads; where it is not permitted (no CAP_SYS_NICE, RLIMIT_RTPRIO
// below it) the thread stays as it is. VORA_AUDIO_PRIORITY: 0 keeps normal scheduling, 1..20
// another priority (benchmarks compare the two).
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/audio/wave_device_internal.h"

namespace {

constexpr int DEFAULT_PRIORITY = 5;
constexpr int MAX_PRIORITY = 20;

std::mutex g_mutex;
int g_state = -1;  // WaveAudioPriority's result
char g_text[128];

int WantedPriority() {
    const char* value = std::getenv("VORA_AUDIO_PRIORITY");
    if (!value || !*value) return DEFAULT_PRIORITY;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (*end || n < 0 || n > MAX_PRIORITY) return DEFAULT_PRIORITY;
    return static_cast<int>(n);
}

}  // namespace

void WaveCoreRaisePriority(std::thread& thread) {
    const int priority = WantedPriority();
    std::lock_guard<std::mutex> guard(g_mutex);
    if (priority == 0) {
        g_state = 0;
        std::snprintf(g_text, sizeof g_text, "normal scheduling (VORA_AUDIO_PRIORITY=0)");
        return;
    }
    sched_param param{};
    param.sched_priority = priority;
    const int refused = pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
    if (!refused) {
        g_state = 1;
        std::snprintf(g_text, sizeof g_text, "real-time scheduling (SCHED_FIFO, priority %d)", priority);
        return;
    }
    g_state = 0;
    rlimit limit{};
    (void)getrlimit(RLIMIT_RTPRIO, &limit);
    std::snprintf(g_text, sizeof g_text, "normal scheduling: real-time not permitted (RLIMIT_RTPRIO %lld, priority %d asked)",
                  limit.rlim_cur == RLIM_INFINITY ? -1LL : static_cast<long long>(limit.rlim_cur), priority);
}

int WaveAudioPriority(char* text, int size) {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", g_state < 0 ? "" : g_text);
    return g_state;
}
