// vora-live's one output stream: every event and status line, as a readable line
// ("2027-01-01T12:00:00Z vora-live: on air ...") or, with --json, as one JSON object per line
// with a "type". A reader that stops reading never holds the program up: a pipe, FIFO or
// socket is written without blocking, what does not fit waits in a small buffer, and lines
// that do not fit there are dropped and counted (a "lines_dropped" event says how many once
// the reader is back).
#pragma once

#include <cstddef>
#include <cstdint>

enum LiveEventType {
    LIVE_EVENT_STARTED,
    LIVE_EVENT_WAITING,
    LIVE_EVENT_ON_AIR,
    LIVE_EVENT_DEVICE_LOST,
    LIVE_EVENT_OFF_AIR,
    LIVE_EVENT_BACK_ON_AIR,
    LIVE_EVENT_RELOAD_DONE,
    LIVE_EVENT_RELOAD_REFUSED,
    LIVE_EVENT_ALARM_RAISED,
    LIVE_EVENT_ALARM_CLEARED,
    LIVE_EVENT_ALARM_COMMAND,
    LIVE_EVENT_RECORDING_STARTED,
    LIVE_EVENT_RECORDING_ROLLED,
    LIVE_EVENT_RECORDING_CLOSED,
    LIVE_EVENT_RECORDING_CONTINUES,
    LIVE_EVENT_RECORDING_LOST,
    LIVE_EVENT_DISK_FULL,
    LIVE_EVENT_DISK_SPACE_BACK,
    LIVE_EVENT_STOPPING,
    LIVE_EVENT_MESSAGE,  // a module's message (an engine or file refusal)
    LIVE_EVENT_ERROR,
    LIVE_EVENT_LINES_DROPPED,
    LIVE_EVENT_CONTROL,  // a change made from afar (the HTTP server)
    LIVE_EVENT_TYPES
};

// The JSON name of an event type ("on_air").
const char* LiveEventName(LiveEventType type);

// An event's own fields as JSON members, built up before the event is sent.
struct LiveFields {
    char json[1024];
    size_t n;
};
void LiveFieldsInt(LiveFields* f, const char* key, int64_t value);
void LiveFieldsNumber(LiveFields* f, const char* key, double value, int decimals);  // null unless finite
void LiveFieldsString(LiveFields* f, const char* key, const char* value);
void LiveFieldsBool(LiveFields* f, const char* key, bool value);
// value is already JSON (an array, an object).
void LiveFieldsRaw(LiveFields* f, const char* key, const char* value);

// The stream on fd (not owned). json: JSON lines. Before any event.
void LiveEventsInit(int fd, bool json);
// The descriptor's blocking mode as it was, after the last event.
void LiveEventsEnd();
int LiveEventsJson();

// One event: text is its readable form (also the JSON "text"); fields may be null.
void LiveEvent(LiveEventType type, const LiveFields* fields, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// One ready line (a status line); '\n' is added.
void LiveEventsLine(const char* line, size_t n);
// Tries to write what waits in the buffer (the reader may be back).
void LiveEventsFlush();
// The stream's descriptor while lines wait for the reader (poll it for POLLOUT, then
// LiveEventsFlush), else -1.
int LiveEventsWaitingFd();
// Every event also as one JSON object (no '\n'), whatever the stream's form: for the
// HTTP server's event stream. Called on the thread that sends the event.
void LiveEventsSetTap(void (*tap)(const char* json, size_t n));
// Lines dropped so far because the reader did not take them.
uint64_t LiveEventsDropped();

// JSON string escaping of text into out (bounded, always terminated); the characters written.
size_t LiveJsonEscape(char* out, size_t n, const char* text);
