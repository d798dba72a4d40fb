// The layer's presenting thread: it shows on the display what other threads drew into the
// windows it may present, so that those threads (the audio's) never wait on the display
// server. It sleeps on a doorbell that drawing threads ring at the end of a batch, and
// until a pass it was asked for is due.
#include <thread>

#include "platform/ui/doorbell.h"
#include "platform/ui/ui_internal.h"

namespace {

Doorbell g_bell;
std::atomic<bool> g_running{false};
std::atomic<bool> g_stop{false};
// On the heap and never destroyed: a program may end without UiShutdown while it runs.
std::thread* g_thread = nullptr;  // user interface thread

void Run(UiClock::time_point (*pass)()) {
    uint32_t seen = g_bell.rings.load();
    UiClock::time_point due = UiClock::time_point::max();
    // Stop is set before its ring: read after the count above, it is seen here or the ring wakes the wait.
    while (!g_stop.load()) {
        (void)DoorbellWait(&g_bell, &seen, due);
        if (g_stop.load()) return;
        due = pass();
    }
}

}  // namespace

void PresenterStart(UiClock::time_point (*pass)()) {
    if (g_thread) return;
    g_stop = false;
    g_thread = new std::thread(Run, pass);
    g_running = true;
}

void PresenterStop() {
    if (!g_thread) return;
    g_running = false;
    g_stop = true;
    DoorbellRing(&g_bell);
    g_thread->join();
    delete g_thread;
    g_thread = nullptr;
}

bool PresenterRunning() { return g_running.load(std::memory_order_relaxed); }

void PresenterPublish() { DoorbellRing(&g_bell); }
