// The service manager's notify protocol (a datagram of "KEY=value" lines to the socket named
// by NOTIFY_SOCKET), without any library: ready once the first block has reached the output,
// reloading around a reload, stopping, a one-line status, and watchdog pings only while the
// output really advances (a stuck engine, a dead device or a blocked main loop stops them,
// so the manager restarts the service). Without NOTIFY_SOCKET every call does nothing.
#pragma once

#include <cstdint>

// Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID and takes them out of the environment
// (programs started later do not talk to the manager in our name). Once, at start.
void LiveNotifyInit();
int LiveNotifyActive();
// The watchdog interval the manager asked for, 0 for none.
int64_t LiveNotifyWatchdogNs();

void LiveNotifyStatus(const char* text);  // STATUS=, one line
void LiveNotifyReloading();               // RELOADING=1 (with the monotonic time)
void LiveNotifyReloaded();                // READY=1 again after a reload
void LiveNotifyStopping();                // STOPPING=1

// Main loop, at least at LiveNotifyNextNs: playedSlots is the output's played-slot count
// (monotonic). READY=1 the first time it has moved; WATCHDOG=1 when it moved since the last
// check. nowNs on CLOCK_MONOTONIC.
void LiveNotifyTick(int64_t nowNs, uint64_t playedSlots);
// When the next tick is due (INT64_MAX without a socket).
int64_t LiveNotifyNextNs();
// Pings and readiness so far (for the status and tests).
uint64_t LiveNotifyPings();
