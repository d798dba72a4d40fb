// Window timers: periods held to the scheduler tick, due times on the steady clock.
#include <algorithm>
#include <vector>

#include "platform/ui/ui_internal.h"

namespace {

struct Timer {
    Window* window;
    uintptr_t id;
    UiClock::duration period;
    UiClock::time_point due;
};
std::vector<Timer> g_timers;
constexpr auto TIMER_FLOOR = std::chrono::duration_cast<UiClock::duration>(std::chrono::microseconds(15625));

}  // namespace

bool TimerNextDue(Message* m, UiClock::time_point now, UiClock::time_point* nextDue) {
    Timer* best = nullptr;
    for (Timer& t : g_timers)
        if (!best || t.due < best->due) best = &t;
    if (!best) return false;
    if (best->due > now) {
        *nextDue = std::min(*nextDue, best->due);
        return false;
    }
    best->due += best->period;
    if (best->due <= now) best->due = now + best->period;  // missed ticks are dropped
    *m = {best->window, MSG_TIMER, best->id, 0};
    return true;
}

void TimersOfWindowKilled(Window* w) {
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                  [w](const Timer& t) { return t.window == w; }),
                   g_timers.end());
}

void TimersReset() { g_timers.clear(); }

uintptr_t WindowTimerSet(WindowHandle window, uintptr_t id, unsigned periodMs) {
    Window* w = WindowFromHandle(window);
    if (!w || id == 0) return 0;
    // No timer runs faster than the scheduler tick the program's timings were chosen on
    // (1/64 s): the push buttons' 5 ms repeat, say, ticks 64 times a second.
    auto period = std::max<UiClock::duration>(
        std::chrono::duration_cast<UiClock::duration>(std::chrono::milliseconds(periodMs)), TIMER_FLOOR);
    for (Timer& t : g_timers) {
        if (t.window == w && t.id == id) {
            t.period = period;
            t.due = UiClock::now() + period;
            return id;
        }
    }
    g_timers.push_back({w, id, period, UiClock::now() + period});
    return id;
}

int WindowTimerKill(WindowHandle window, uintptr_t id) {
    auto it = std::find_if(g_timers.begin(), g_timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == g_timers.end()) return 0;
    g_timers.erase(it);
    return 1;
}

void UiNextDeadline(UiClock::time_point* deadline) {
    for (const Timer& t : g_timers) *deadline = std::min(*deadline, t.due);
    ComposeAndPresentDue(UiClock::now(), deadline);
}
