/*
 * Reports the program's state to a service manager through the datagram socket named in
 * NOTIFY_SOCKET. LiveNotifyInit reads the environment and opens the socket; without one, messages
 * are dropped and the tick does nothing. LiveNotifyTick, driven by the caller's clock, sends
 * READY=1 once the played count has first moved, and after that a watchdog ping at each due turn
 * that finds it moved again. The reload messages depend on that same ready flag.
 */
#include "live_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t READY_CHECK_NS = 100'000'000;  // how soon the first played block is seen

struct Notify {
    int fd = -1;
    sockaddr_un address{};
    socklen_t addressLength = 0;
    int64_t watchdogNs = 0;
    // INT64_MAX means no turn is due; it stays so while there is no socket.
    int64_t nextNs = INT64_MAX;
    uint64_t lastPlayed = 0;
    bool ready = false;
    uint64_t pings = 0;
};

Notify g_notify;

void Send(const char* text) {
    Notify& n = g_notify;
    if (n.fd < 0) return;
    // A manager that does not read stalls nothing: the socket does not block.
    (void)sendto(n.fd, text, std::strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&n.address), n.addressLength);
}

int64_t MonotonicUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

}  // namespace

void LiveNotifyInit() {
    Notify& n = g_notify;
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    const char* usec = std::getenv("WATCHDOG_USEC");
    const char* pid = std::getenv("WATCHDOG_PID");
    int64_t watchdogUs = 0;
    if (usec && *usec) {
        char* end = nullptr;
        const long long value = std::strtoll(usec, &end, 10);
        // Meant for another process, or not a number: no watchdog.
        const bool ours = !pid || !*pid || std::strtoll(pid, nullptr, 10) == static_cast<long long>(getpid());
        if (end != usec && *end == '\0' && value > 0 && ours) watchdogUs = value;
    }
    if (socketPath && (socketPath[0] == '/' || socketPath[0] == '@') && std::strlen(socketPath) < sizeof n.address.sun_path) {
        n.address.sun_family = AF_UNIX;
        const size_t length = std::strlen(socketPath);
        std::memcpy(n.address.sun_path, socketPath, length);
        if (socketPath[0] == '@') n.address.sun_path[0] = '\0';  // the abstract namespace
        // A path counts its closing null byte, so /run/n gives 6 + 1 bytes. An abstract name must
        // not: each byte within the length is part of the name, and a null too many would address
        // another socket.
        n.addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (socketPath[0] == '/' ? 1 : 0));
        n.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    }
    if (n.fd >= 0) {
        n.watchdogNs = watchdogUs * 1000;
        n.nextNs = 0;
    }
    // Removed so that child processes do not inherit them and report in this one's place. The path
    // has been copied by now; socketPath must not be used after this.
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
}

int LiveNotifyActive() { return g_notify.fd >= 0; }

int64_t LiveNotifyWatchdogNs() { return g_notify.watchdogNs; }

void LiveNotifyStatus(const char* text) {
    char message[512];
    std::snprintf(message, sizeof message, "STATUS=%s", text);
    // A newline would end the STATUS value and start another assignment.
    for (char* p = message; *p; ++p)
        if (*p == '\n') *p = ' ';
    Send(message);
}

void LiveNotifyReloading() {
    if (!g_notify.ready) return;  // still starting: the manager waits for READY=1 anyway
    char message[64];
    std::snprintf(message, sizeof message, "RELOADING=1\nMONOTONIC_USEC=%lld", static_cast<long long>(MonotonicUs()));
    Send(message);
}

void LiveNotifyReloaded() {
    // Not ready yet at all: the first played block says so.
    if (g_notify.ready) Send("READY=1");
}

void LiveNotifyStopping() { Send("STOPPING=1"); }

void LiveNotifyTick(int64_t nowNs, uint64_t playedSlots) {
    Notify& n = g_notify;
    if (n.fd < 0 || nowNs < n.nextNs) return;
    const bool moved = playedSlots != n.lastPlayed;
    n.lastPlayed = playedSlots;
    if (moved && !n.ready) {
        n.ready = true;
        Send("READY=1");
    }
    // No ping goes out while the count stands still, so stalled playback lets the manager's
    // watchdog run out even though this loop still turns.
    if (moved && n.watchdogNs > 0) {
        Send("WATCHDOG=1");
        ++n.pings;
    }
    // Twice per interval, as the manager advises; before the first block, often.
    const int64_t every = n.watchdogNs > 0 ? n.watchdogNs / 2 : INT64_MAX / 4;
    // With a 30 s watchdog the turns come every 100 ms until ready, then every 15 s. Without a
    // watchdog the quarter of INT64_MAX is practically never, yet leaves room to add nowNs without
    // overflow.
    n.nextNs = nowNs + (n.ready ? every : (every < READY_CHECK_NS ? every : READY_CHECK_NS));
}

int64_t LiveNotifyNextNs() { return g_notify.nextNs; }

uint64_t LiveNotifyPings() { return g_notify.pings; }
