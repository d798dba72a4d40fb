// vora-live's HTTP server for monitoring systems and browsers (off unless --http):
//   GET /metrics  Prometheus text: meters, counters, alarms, loudness, vora_up
//   GET /status   the status object (as a --json status line) with the devices and settings
//   GET /health   200 while on air, else 503 with the reason (for load balancers)
//   GET /events   Server-Sent Events: the event stream and the meters five times a second
//   GET /         the page (its files built into the program)
// and, only with --http-token-file, control with a bearer token:
//   POST /control/load?name=FILE, /control/bypass?switch=KEY&on=0|1,
//   POST /control/set?key=KEY&position=N
//
// Threads: the server's own (one per connection, bounded in number, each with a time-out
// and a memory bound). They only copy what the main thread publishes a few times a second;
// changes are handed to the main thread, which makes them between its other work. Nothing
// here takes the audio lock but the main thread's short copies.
#pragma once

#include <cstdint>

#include "platform/core/lock.h"

// The options' own parsing: 1 when argv[*i] was one of ours (its value taken), 0 when not,
// -1 with *why.
int LiveHttpOption(int argc, char** argv, int* i, const char** why);

// What the main thread knows that the server shows.
struct LiveHttpView {
    bool onAir;
    bool waiting;  // not yet on air since the start
    uint32_t outages;
    int32_t sampleRate;
    const char* capture;  // device names
    const char* output;
};

// Reads the token file and starts listening. settings: the running settings file's path,
// which a load by name replaces (a SIGHUP then reloads that one). 1, or 0 with *why.
int LiveHttpStart(AudioLock* lock, void (*wake)(), const char** settings, int32_t sampleRate, const char** why);
void LiveHttpStop();
// Main thread, at every turn of its loop: publishes what is due, makes pending changes.
void LiveHttpTick(int64_t nowNs, const LiveHttpView& view);
// When the main thread must turn next for the server.
int64_t LiveHttpNextNs();
// The chain's share of the block period from the latest status line, in percent.
void LiveHttpChainCpu(double percent);
