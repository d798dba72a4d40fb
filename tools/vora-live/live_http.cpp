/*
 * Serves the program's state over HTTP and takes changes back, with the audio side kept on the
 * main thread. LiveHttpTick carries out a waiting change and, five times a second, has Publish
 * turn the meters into ready JSON and Prometheus strings in g_shared; connection threads copy
 * those strings under its mutex. A change travels the other way: Control puts it into the single
 * command slot, wakes the main thread and sleeps until the answer is there. Events arrive through
 * Tap and go out with the meters on each client's event stream. Options are read before
 * LiveHttpStart, and LiveHttpStop wakes the sleeping threads before it joins them.
 */
#include "live_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "app/engine.h"
#include "dsp/parameter_table.h"
#include "live_alarms.h"
#include "live_control.h"
#include "live_events.h"
#include "live_long_loudness.h"
#include "live_loudness.h"
#include "live_meters.h"
#include "live_settings.h"
#include "live_status.h"
#include "live_web.h"

namespace {

constexpr int64_t PUBLISH_NS = 200'000'000;     // meters five times a second
constexpr int64_t LOUDNESS_NS = 1'000'000'000;  // the short-term loudness once a second
constexpr unsigned CONNECTIONS = 64;           // at once, all clients
constexpr unsigned CONNECTIONS_PER_ADDRESS = 32;
constexpr unsigned IDLE_SECONDS = 10;          // a connection that sends nothing this long goes
constexpr size_t CONNECTION_MEMORY = 32 * 1024;  // per connection: request line and headers must fit
constexpr size_t EVENTS_KEPT = 64;             // for clients that joined late or read slowly
constexpr size_t MAX_TOKEN_CHARS = 256;
constexpr size_t MIN_TOKEN_CHARS = 16;

// These point into argv, or at the part after '=' in one of its strings, and are not copied, so
// argv must outlive the server.
struct Options {
    const char* address = nullptr;  // "ADDRESS:PORT" or "PORT"
    const char* tokenFile = nullptr;
    const char* settingsDir = nullptr;
};

// A change asked for by a client, made on the main thread.
struct Command {
    std::string action;  // "load", "bypass", "set"
    std::string a, b;    // name; switch and 0/1; key and position
    std::string client;
    uint64_t id = 0;  // which request: a late answer never lands on the next one
    // The slot's state: neither flag set means free, pending alone means waiting for the main
    // thread, pending and done together mean the answer is ready for the client's thread to
    // collect.
    bool pending = false;
    bool done = false;
    bool ok = false;
    std::string answer;  // JSON
};

// What the main thread publishes; the server's threads copy from it under the mutex.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;  // a new publication, an event or the stop
    // Counts up with each Publish, so a stream sees that there are new meters by comparing numbers
    // rather than text.
    uint64_t publication = 0;
    std::string status;   // JSON
    std::string metrics;  // Prometheus text
    std::string meters;   // JSON, type "meters"
    bool healthy = false;
    std::string healthReason;
    std::deque<std::pair<uint64_t, std::string>> events;  // sequence number, JSON
    uint64_t nextEvent = 1;
    bool stopping = false;
    // One slot for all clients. The thread that filled it also empties it, after reading the
    // answer or giving up.
    Command command;
    std::condition_variable commandDone;
    uint64_t authFailures = 0;
    uint64_t commands = 0;
    uint64_t refusedRequests = 0;
};

// Filled in before the daemon starts. Connection threads read token and wake without the mutex, so
// neither may change while the server runs; the rest belongs to the main thread.
struct Server {
    Options o;
    MHD_Daemon* daemon = nullptr;
    AudioLock* lock = nullptr;
    void (*wake)() = nullptr;
    const char** settings = nullptr;
    // Owns the characters that *settings points at after a load, so it must stay in place as long
    // as the caller uses that pointer.
    std::string settingsPath;  // after a load by name
    std::string token;
    int64_t nextPublish = 0;
    // Zero makes the first tick publish at once.
    int64_t nextLoudness = 0;
    bool loudnessKnown = false;
    double shortTermLufs = 0.0;
    // Percent of a block's period, NAN until LiveHttpChainCpu is first called. Publish turns it
    // back into busy time for its own window: 10 percent over 40 blocks is 4 block periods.
    double chainCpu = NAN;
    int64_t lastBlocksNs = 0;  // when a window last held blocks
    uint64_t totalBlocks = 0;
    int32_t rate = 44100;
    // A position that LiveLoudnessTakeNew gets by pointer, so that each call continues where the
    // last one ended.
    uint64_t loudnessSeen = 0;  // frames of the loudness module's tail fed to the long meters
};

int16_t g_fresh[LIVE_LOUDNESS_MAX_FRAMES * 2];  // the main thread's copy of the newest audio

Shared g_shared;
Server g_server;

std::string Escaped(const char* text) {
    // Longer text is cut to 1023 escaped bytes, and null gives an empty string.
    char out[1024];
    LiveJsonEscape(out, sizeof out, text ? text : "");
    return out;
}

// A figure for JSON with one decimal: null unless finite.
std::string JsonFigure(double v) {
    if (!std::isfinite(v)) return "null";
    char t[48];
    std::snprintf(t, sizeof t, "%.1f", v);
    return t;
}

// A number for the Prometheus text: +Inf, -Inf and NaN as the format spells them.
std::string PromNumber(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char t[48];
    std::snprintf(t, sizeof t, "%.3f", v);
    return t;
}

// Starts a metric's group. The Prometheus format wants these two lines once per name with the
// samples directly after them, so call this before the Sample calls of that name.
void Metric(std::string* out, const char* name, const char* type, const char* help) {
    *out += "# HELP ";
    *out += name;
    *out += ' ';
    *out += help;
    *out += "\n# TYPE ";
    *out += name;
    *out += ' ';
    *out += type;
    *out += '\n';
}

// labels go in as they are, quotes included: channel="left" and -6 give name{channel="left"}
// -6.000.
void Sample(std::string* out, const char* name, const char* labels, double v) {
    *out += name;
    if (labels && *labels) {
        *out += '{';
        *out += labels;
        *out += '}';
    }
    *out += ' ';
    *out += PromNumber(v);
    *out += '\n';
}

void Tap(const char* json, size_t n) {
    // Runs inside LiveEvent, on the thread that sends the event. The mutex is not recursive, so
    // LiveEvent must not be called by a thread that holds it.
    std::lock_guard<std::mutex> hold(g_shared.mutex);
    g_shared.events.emplace_back(g_shared.nextEvent++, std::string(json, n));
    // The sixty-fifth event pushes out the oldest. A stream that had not sent that one yet skips
    // it, which it can do because it goes by sequence number and not by position.
    if (g_shared.events.size() > EVENTS_KEPT) g_shared.events.pop_front();
    g_shared.changed.notify_all();
}

const char* const BAND_NAMES[4] = {"hf", "mid1", "mid2", "bass"};

double ProcessCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Main thread: the window's figures into the three published forms.
void Publish(int64_t now, const LiveHttpView& view) {
    Server& s = g_server;
    LiveMeterWindow w;
    LiveMetersTake(&w);
    LiveStatus st{};
    {
        // The audio lock covers just the copying of the counters; all the formatting below happens
        // after it is released.
        AudioLockGuard guard(s.lock);
        const EngineCounters& c = EngineState()->counters;
        st.pads = c.pads;
        st.drops = c.drops;
        st.queueSlots = w.blocks ? EngineQueuedBlocks(c.lastFree) : 0;
    }
    s.totalBlocks += w.blocks;
    if (w.blocks) s.lastBlocksNs = now;
    // Off air the figure counts as unknown, so the last loudness from before an outage is not
    // shown as current. nextLoudness is left alone, and a return to the air measures again as soon
    // as it has passed.
    if (!view.onAir) s.loudnessKnown = false;
    else if (now >= s.nextLoudness) {
        s.loudnessKnown = LiveLoudnessShortTerm(s.lock, &s.shortTermLufs);
        // Copies the new frames into g_fresh, and the long-running loudness is then computed from
        // that copy, outside the guard above.
        const uint32_t frames = LiveLoudnessTakeNew(s.lock, g_fresh, &s.loudnessSeen);
        LiveLongLoudnessFeed(g_fresh, frames);
        s.nextLoudness = now + LOUDNESS_NS;
    }
    LiveGather& g = st.gathered;
    for (int c = 0; c < 2; ++c) {
        g.inPeak[c] = w.inPeak[c];
        g.outPeak[c] = w.outPeak[c];
    }
    g.agcMinGain = w.agcMinGain;
    for (int b = 0; b < 4; ++b) g.bandMinGain[b] = w.bandMinGain[b];
    g.limiterLevel = w.limiterLevel;
    g.gatedBlocks = w.gatedBlocks;
    g.blocks = w.blocks;
    // The chain's time comes from the status line's gathering: spread over this window's blocks.
    if (std::isfinite(s.chainCpu) && view.sampleRate > 0)
        g.busyNs = static_cast<int64_t>(s.chainCpu / 100.0 * 1e9 * BLOCK_FRAMES / view.sampleRate * w.blocks);
    st.sampleRate = view.sampleRate;
    st.outages = view.outages;
    st.linesDropped = LiveEventsDropped();
    st.clips = LiveAlarmsClips();
    st.truePeakOvers = LiveAlarmsTruePeakOversTotal();
    st.alarms = LiveAlarmsRaised();
    st.onAir = view.onAir;
    st.loudnessKnown = s.loudnessKnown;
    st.shortTermLufs = s.shortTermLufs;

    char line[2048];
    size_t n = LiveStatusJson(st, line, sizeof line);
    // Drops the closing brace so that more members can follow; the last append below closes the
    // object again. If no line came back, an object holding just the type is opened, and the rest
    // still makes valid JSON.
    std::string status = n ? std::string(line, n - 1) : std::string("{\"type\":\"status\"");
    std::string bypass;
    // The row number is also the index for LiveControlBypassed, so both must keep the same order.
    for (int i = 0; i < SWITCH_ROWS; ++i) {
        bypass += i ? "," : "";
        bypass += "\"" + Escaped(SWITCH_TABLE[i].key) + "\":" + (LiveControlBypassed(i) ? "true" : "false");
    }
    // Either pointer may be null, and the page then gets a JSON null rather than an empty name.
    const char* settings = s.settings && *s.settings ? *s.settings : nullptr;
    status += ",\"settings\":" + (settings ? "\"" + Escaped(settings) + "\"" : std::string("null"));
    status += ",\"capture\":\"" + Escaped(view.capture) + "\",\"output\":\"" + Escaped(view.output) + "\"";
    char loudness[160];
    std::snprintf(loudness, sizeof loudness, ",\"integrated_lufs\":%s,\"true_peak_dbtp\":%s,\"true_peak_max_dbtp\":%s",
                  JsonFigure(LiveLongLoudnessIntegrated()).c_str(), JsonFigure(LiveLongLoudnessTruePeakLatest()).c_str(),
                  JsonFigure(LiveLongLoudnessTruePeakMax()).c_str());
    status += loudness;
    status += ",\"rate\":" + std::to_string(view.sampleRate) + ",\"bypass\":{" + bypass + "}";
    status += ",\"window_ms\":" + std::to_string(PUBLISH_NS / 1'000'000) + ",\"control\":" +
              (s.token.empty() ? "false" : "true") + "}";

    // The meters are the status under another type. The cut takes the first 16 characters, so this
    // needs status to begin with exactly that text and a comma to follow it.
    std::string meters = "{\"type\":\"meters\"" + status.substr(std::strlen("{\"type\":\"status\""));

    // Prometheus: gauges of the window, counters since the start.
    std::string m;
    // A window without blocks gives NaN below, which a graph shows as a gap, whereas zeros would
    // look like real readings. It also keeps the gate ratio from dividing by zero.
    const bool measured = w.blocks > 0;
    Metric(&m, "vora_up", "gauge", "1 while vora-live runs and answers.");
    Sample(&m, "vora_up", nullptr, 1);
    Metric(&m, "vora_on_air", "gauge", "1 while the devices run and audio flows.");
    Sample(&m, "vora_on_air", nullptr, view.onAir ? 1 : 0);
    Metric(&m, "vora_input_peak_dbfs", "gauge", "Input peak over the last window, dBFS.");
    Sample(&m, "vora_input_peak_dbfs", "channel=\"left\"", measured ? LiveMetersPeakDb(w.inPeak[0]) : NAN);
    Sample(&m, "vora_input_peak_dbfs", "channel=\"right\"", measured ? LiveMetersPeakDb(w.inPeak[1]) : NAN);
    Metric(&m, "vora_output_peak_dbfs", "gauge", "Output peak of the chain over the last window, dBFS.");
    Sample(&m, "vora_output_peak_dbfs", "channel=\"left\"", measured ? LiveMetersPeakDb(w.outPeak[0]) : NAN);
    Sample(&m, "vora_output_peak_dbfs", "channel=\"right\"", measured ? LiveMetersPeakDb(w.outPeak[1]) : NAN);
    Metric(&m, "vora_agc_gain_reduction_db", "gauge", "Largest AGC gain reduction over the last window, dB.");
    Sample(&m, "vora_agc_gain_reduction_db", nullptr, measured ? LiveMetersGainReductionDb(w.agcMinGain) : NAN);
    Metric(&m, "vora_band_gain_reduction_db", "gauge", "Largest band compressor gain reduction over the last window, dB.");
    for (int b = 0; b < 4; ++b) {
        const std::string label = std::string("band=\"") + BAND_NAMES[b] + "\"";
        Sample(&m, "vora_band_gain_reduction_db", label.c_str(), measured ? LiveMetersGainReductionDb(w.bandMinGain[b]) : NAN);
    }
    Metric(&m, "vora_limiter_gain_reduction_db", "gauge", "Largest limiter gain reduction over the last window, dB.");
    Sample(&m, "vora_limiter_gain_reduction_db", nullptr, measured ? LiveMetersLimiterReductionDb(w.limiterLevel) : NAN);
    Metric(&m, "vora_gate_closed_ratio", "gauge", "Share of the last window's blocks with the AGC gate closed (0..1).");
    Sample(&m, "vora_gate_closed_ratio", nullptr, measured ? static_cast<double>(w.gatedBlocks) / w.blocks : NAN);
    Metric(&m, "vora_queue_blocks", "gauge", "Blocks queued for the output at the last block.");
    Sample(&m, "vora_queue_blocks", nullptr, measured ? static_cast<double>(st.queueSlots) : NAN);
    Metric(&m, "vora_blocks_total", "counter", "Blocks processed since the start.");
    Sample(&m, "vora_blocks_total", nullptr, static_cast<double>(s.totalBlocks));
    // This count and the drops start again when the engine reopens. Prometheus takes a falling
    // counter as a restart, so rates over it still work.
    Metric(&m, "vora_pads_total", "counter", "Output pad corrections since the engine last opened.");
    Sample(&m, "vora_pads_total", nullptr, static_cast<double>(st.pads));
    Metric(&m, "vora_drops_total", "counter", "Output drop corrections since the engine last opened.");
    Sample(&m, "vora_drops_total", nullptr, static_cast<double>(st.drops));
    Metric(&m, "vora_outages_total", "counter", "Times the devices went away since the start.");
    Sample(&m, "vora_outages_total", nullptr, view.outages);
    Metric(&m, "vora_alarm_active", "gauge", "1 while the alarm is raised.");
    // Bit 0 stands for input silence and bit 1 for output silence, so a value of 3 sets both
    // samples to 1.
    Sample(&m, "vora_alarm_active", "alarm=\"input_silence\"", st.alarms & 1 ? 1 : 0);
    Sample(&m, "vora_alarm_active", "alarm=\"output_silence\"", st.alarms & 2 ? 1 : 0);
    Metric(&m, "vora_clips_total", "counter", "Output clips (three full-scale samples in a row) since the start.");
    Sample(&m, "vora_clips_total", nullptr, static_cast<double>(st.clips));
    Metric(&m, "vora_true_peak_overs_total", "counter", "Samples the true-peak ceiling held down since the start.");
    Sample(&m, "vora_true_peak_overs_total", nullptr, static_cast<double>(st.truePeakOvers));
    Metric(&m, "vora_event_lines_dropped_total", "counter", "Event lines the reader of the stream did not take.");
    Sample(&m, "vora_event_lines_dropped_total", nullptr, static_cast<double>(st.linesDropped));
    Metric(&m, "vora_chain_cpu_ratio", "gauge", "Share of the block period the chain took, from the latest status line.");
    Sample(&m, "vora_chain_cpu_ratio", nullptr, std::isfinite(s.chainCpu) ? s.chainCpu / 100.0 : NAN);
    Metric(&m, "vora_process_cpu_seconds_total", "counter", "CPU time of the whole process (user and system, all threads), s.");
    Sample(&m, "vora_process_cpu_seconds_total", nullptr, ProcessCpuSeconds());
    Metric(&m, "vora_short_term_loudness_lufs", "gauge", "Short-term loudness (last 3 s) of the output, LUFS.");
    Sample(&m, "vora_short_term_loudness_lufs", nullptr, s.loudnessKnown ? s.shortTermLufs : NAN);
    Metric(&m, "vora_integrated_loudness_lufs", "gauge", "Integrated loudness of the output since the start, LUFS.");
    Sample(&m, "vora_integrated_loudness_lufs", nullptr, LiveLongLoudnessIntegrated());
    Metric(&m, "vora_true_peak_dbtp", "gauge", "True peak of the output over the last second, dBTP.");
    Sample(&m, "vora_true_peak_dbtp", nullptr, LiveLongLoudnessTruePeakLatest());
    Metric(&m, "vora_true_peak_max_dbtp", "gauge", "Largest true peak of the output since the start, dBTP.");
    Sample(&m, "vora_true_peak_max_dbtp", nullptr, LiveLongLoudnessTruePeakMax());
    Metric(&m, "vora_sample_rate_hertz", "gauge", "Frames per second.");
    Sample(&m, "vora_sample_rate_hertz", nullptr, view.sampleRate);
    Metric(&m, "vora_bypass", "gauge", "1 while the stage is bypassed.");
    for (int i = 0; i < SWITCH_ROWS; ++i) {
        const std::string label = std::string("switch=\"") + SWITCH_TABLE[i].key + "\"";
        Sample(&m, "vora_bypass", label.c_str(), LiveControlBypassed(i));
    }

    // Healthy: on air, and audio processed within the last two seconds.
    bool healthy = view.onAir && now - s.lastBlocksNs < 2'000'000'000;
    // The order of the cases matters: waiting is tested before the general off-air case, which
    // would otherwise hide it. On air, with the last blocks at 10.0 s, the answer is healthy at
    // 11.9 s and no longer at 12.0 s.
    const char* reason = healthy              ? "on air"
                         : view.waiting       ? "off air: waiting for the devices"
                         : !view.onAir        ? "off air: the devices are gone, trying them again"
                                              : "on air but no audio processed for 2 s";
    // Taken this late so that connection threads wait for two counters and a few moves, not for
    // the whole formatting. Those two metrics are written here because their counters belong to
    // the mutex.
    std::lock_guard<std::mutex> hold(g_shared.mutex);
    Metric(&m, "vora_http_auth_failures_total", "counter", "Control requests refused for a missing or wrong token.");
    Sample(&m, "vora_http_auth_failures_total", nullptr, static_cast<double>(g_shared.authFailures));
    Metric(&m, "vora_http_refused_total", "counter", "Requests refused as malformed, too large or unknown.");
    Sample(&m, "vora_http_refused_total", nullptr, static_cast<double>(g_shared.refusedRequests));
    g_shared.status = std::move(status);
    g_shared.meters = std::move(meters);
    g_shared.metrics = std::move(m);
    g_shared.healthy = healthy;
    g_shared.healthReason = reason;
    // Counted after the strings are in place and still under the mutex, so a stream that sees the
    // new number also gets the new meters.
    ++g_shared.publication;
    g_shared.changed.notify_all();
}

// Main thread: the pending change, made.
void Execute(Command* c) {
    // Must run without g_shared.mutex: every outcome sends an event, and LiveEvent comes back
    // through Tap, which takes it. A call that fails may leave its reason in why; with none, the
    // text is "refused".
    const char* why = nullptr;
    LiveFields f{};
    LiveFieldsString(&f, "action", c->action.c_str());
    LiveFieldsString(&f, "client", c->client.c_str());
    // The calls below take C strings and would stop at the NUL, acting on a shorter name than the
    // one the client sent.
    if (c->a.find('\0') != std::string::npos || c->b.find('\0') != std::string::npos) {
        why = "a NUL byte in the request";
    } else if (c->action == "load") {
        std::string path;
        LiveFieldsString(&f, "name", c->a.c_str());
        // The reload runs only with a path that the resolver accepted. Until both succeed,
        // settingsPath and the caller's pointer keep their old values.
        if (LiveControlResolve(g_server.o.settingsDir, c->a.c_str(), &path, &why) &&
            LiveSettingsReload(path.c_str(), g_server.rate, g_server.lock, &why)) {
            g_server.settingsPath = path;
            // Set again after each load, since assigning to settingsPath may move its characters
            // and leave the old pointer dangling.
            if (g_server.settings) *g_server.settings = g_server.settingsPath.c_str();
            c->ok = true;
            LiveFieldsString(&f, "file", path.c_str());
            LiveEvent(LIVE_EVENT_CONTROL, &f, "%s: settings loaded from %s", c->client.c_str(), path.c_str());
        }
    } else if (c->action == "bypass") {
        // Other text also gives false here, but the check below refuses it before anything is
        // switched.
        const bool on = c->b == "1" || c->b == "true";
        LiveFieldsString(&f, "switch", c->a.c_str());
        LiveFieldsBool(&f, "bypassed", on);
        if (c->b != "0" && c->b != "1" && c->b != "true" && c->b != "false") why = "on must be 0 or 1";
        else if (LiveControlBypass(c->a.c_str(), on, &why)) {
            c->ok = true;
            LiveEvent(LIVE_EVENT_CONTROL, &f, "%s: %s %s", c->client.c_str(), c->a.c_str(), on ? "on" : "off");
        }
    } else if (c->action == "set") {
        int32_t applied = 0;
        LiveFieldsString(&f, "key", c->a.c_str());
        if (LiveControlSet(c->a.c_str(), c->b.c_str(), &applied, &why)) {
            c->ok = true;
            // The event carries the position that came back from LiveControlSet, not the text the
            // client sent.
            LiveFieldsInt(&f, "position", applied);
            LiveEvent(LIVE_EVENT_CONTROL, &f, "%s: %s set to %d", c->client.c_str(), c->a.c_str(), static_cast<int>(applied));
        }
    } else {
        why = "no such action";
    }
    if (!c->ok) {
        LiveFieldsString(&f, "reason", why ? why : "refused");
        LiveEvent(LIVE_EVENT_CONTROL, &f, "%s: %s refused: %s", c->client.c_str(), c->action.c_str(), why ? why : "refused");
    }
    // The client reads the same reason that the event reports.
    c->answer = c->ok ? "{\"ok\":true}" : "{\"ok\":false,\"reason\":\"" + Escaped(why ? why : "refused") + "\"}";
}

// ---- the server's threads ----

MHD_Result Send(MHD_Connection* connection, unsigned code, const char* type, const std::string& body,
                bool cache = false) {
    // The library sends after this function has returned, when body may already be gone, so it
    // needs its own copy.
    MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    // Live figures must not come out of a cache. The page's own files are the ones sent with cache
    // set, and may be up to a minute old.
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, cache ? "max-age=60" : "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
    // HTTP requires a 401 to name the scheme it expects.
    if (code == MHD_HTTP_UNAUTHORIZED) MHD_add_response_header(r, MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Bearer");
    const MHD_Result result = MHD_queue_response(connection, code, r);
    // Gives up this function's reference. A queued response stays alive in the library until it
    // has been sent.
    MHD_destroy_response(r);
    return result;
}

// Counts the request and answers in plain text. The lock ends with the inner block, so no other
// thread waits while the response is queued. A wrong token does not come through here; Control
// counts that separately.
MHD_Result Refuse(MHD_Connection* connection, unsigned code, const char* text) {
    {
        std::lock_guard<std::mutex> hold(g_shared.mutex);
        ++g_shared.refusedRequests;
    }
    return Send(connection, code, "text/plain; charset=utf-8", std::string(text) + "\n");
}

// One Server-Sent Events client: what it has seen, and the bytes still to send.
struct Stream {
    // Publish counts from 1, so zero makes the first read deliver the current meters without
    // waiting for the next window.
    uint64_t publication = 0;
    uint64_t nextEvent = 0;
    std::string pending;
    // How much of pending has gone out; it is refilled only once this reaches the end.
    size_t sent = 0;
};

ssize_t StreamRead(void* cls, uint64_t, char* buffer, size_t max) {
    Stream* s = static_cast<Stream*>(cls);
    // The library calls this again and again, each time for at most max bytes. With 10000 bytes
    // pending and a max of 4096 it returns 4096, 4096 and 1808, and the call after that looks for
    // news.
    if (s->sent >= s->pending.size()) {
        s->pending.clear();
        s->sent = 0;
        std::unique_lock<std::mutex> hold(g_shared.mutex);
        // Thread per connection: this client's thread alone waits here.
        g_shared.changed.wait_for(hold, std::chrono::seconds(1), [s] {
            // The condition is tested before the first sleep, so whatever arrived while the last
            // bytes were being sent is picked up at once, with no notification lost. It also lets
            // the stop end the wait early.
            return g_shared.stopping || g_shared.publication != s->publication ||
                   (!g_shared.events.empty() && g_shared.events.back().first >= s->nextEvent);
        });
        if (g_shared.stopping) return MHD_CONTENT_READER_END_OF_STREAM;
        for (const auto& e : g_shared.events) {
            if (e.first < s->nextEvent) continue;
            s->pending += "data: " + e.second + "\n\n";
            s->nextEvent = e.first + 1;
        }
        // However many publications went by while the client was slow, it gets just the newest
        // meters; events, in contrast, are sent one by one.
        if (g_shared.publication != s->publication) {
            s->publication = g_shared.publication;
            s->pending += "data: " + g_shared.meters + "\n\n";
        }
        // In this format a line that starts with a colon is a comment, so the page receives no
        // message from it.
        if (s->pending.empty()) s->pending = ": idle\n\n";  // keeps proxies from closing it
    }
    const size_t n = std::min(max, s->pending.size() - s->sent);
    std::memcpy(buffer, s->pending.data() + s->sent, n);
    s->sent += n;
    return static_cast<ssize_t>(n);
}

// Called by the library when it lets go of the response, which is also how a client that
// disconnects gets its Stream freed.
void StreamFree(void* cls) { delete static_cast<Stream*>(cls); }

MHD_Result SendEvents(MHD_Connection* connection) {
    Stream* s = new Stream;
    {
        std::lock_guard<std::mutex> hold(g_shared.mutex);
        // The latest events first, for a page that opens now.
        s->nextEvent = g_shared.events.empty() ? g_shared.nextEvent : g_shared.events.front().first;
    }
    MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, StreamRead, s, StreamFree);
    if (!r) {
        // Without a response nobody will call StreamFree, so it is freed here. Once the response
        // exists it owns the Stream, and deleting it here would free it twice.
        delete s;
        return MHD_NO;
    }
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return result;
}

// The token compared without an early end: the time depends on the token's length only.
bool TokenMatches(const char* header) {
    // The token must not be empty, as a header with nothing after "Bearer " would then match.
    // Answer sees to that before it calls Control.
    const std::string& token = g_server.token;
    const char* prefix = "Bearer ";
    if (!header || std::strncmp(header, prefix, 7) != 0) return false;
    const char* given = header + 7;
    // Counting stops at 257, already more than ReadToken accepts, so a very long header is not
    // walked to its end and still differs in length.
    const size_t n = strnlen(given, MAX_TOKEN_CHARS + 1);
    // A difference in length sets a bit that the loop can add to but not clear. Positions past the
    // end of what was given compare against zero.
    unsigned diff = n != token.size() ? 1u : 0u;
    for (size_t i = 0; i < token.size(); ++i) {
        const unsigned char g = i < n ? static_cast<unsigned char>(given[i]) : 0;
        diff |= g ^ static_cast<unsigned char>(token[i]);
    }
    return diff == 0;
}

std::string ClientAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    // The question mark stays when the library gives no address or one of another family.
    char text[INET6_ADDRSTRLEN + 8] = "?";
    if (info && info->client_addr) {
        const sockaddr* a = info->client_addr;
        if (a->sa_family == AF_INET) {
            const sockaddr_in* v4 = reinterpret_cast<const sockaddr_in*>(a);
            inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        } else if (a->sa_family == AF_INET6) {
            const sockaddr_in6* v6 = reinterpret_cast<const sockaddr_in6*>(a);
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        }
    }
    return text;
}

MHD_Result Control(MHD_Connection* connection, const char* what) {
    const char* auth = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    // Comes before the arguments are even looked at, so a request without the token cannot take
    // the command slot or reach the main thread.
    if (!TokenMatches(auth)) {
        {
            std::lock_guard<std::mutex> hold(g_shared.mutex);
            ++g_shared.authFailures;
        }
        return Send(connection, MHD_HTTP_UNAUTHORIZED, "application/json", "{\"ok\":false,\"reason\":\"no valid token\"}");
    }
    // The argument's decoded bytes whole: a %00 inside makes it no name at all (it could not
    // be told from a shorter one).
    auto arg = [connection](const char* key) {
        const char* v = nullptr;
        size_t n = 0;
        if (MHD_lookup_connection_value_n(connection, MHD_GET_ARGUMENT_KIND, key, std::strlen(key), &v, &n) != MHD_YES || !v)
            return std::string();
        return std::string(v, n);
    };
    Command c;
    c.action = what;
    // The two strings mean something different for each action, and Execute has to read them the
    // same way. A missing argument arrives as an empty string.
    if (c.action == "load") c.a = arg("name");
    else if (c.action == "bypass") c.a = arg("switch"), c.b = arg("on");
    else c.a = arg("key"), c.b = arg("position");
    if (c.a.size() > 256 || c.b.size() > 32)
        return Send(connection, MHD_HTTP_BAD_REQUEST, "application/json", "{\"ok\":false,\"reason\":\"too long\"}");
    c.client = ClientAddress(connection);
    std::unique_lock<std::mutex> hold(g_shared.mutex);
    // A second client is turned away rather than queued, since writing to the slot now would
    // replace a change whose sender is still waiting.
    if (g_shared.command.pending)
        return Send(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "application/json", "{\"ok\":false,\"reason\":\"busy\"}");
    c.pending = true;
    c.id = ++g_shared.commands;
    g_shared.command = c;
    // Released before wake, so that a main thread which starts at once can take the mutex and read
    // the command.
    hold.unlock();
    if (g_server.wake) g_server.wake();
    hold.lock();
    // The main thread may have answered between the unlock and this line; the condition is tested
    // first, so that answer is found without sleeping.
    const bool done = g_shared.commandDone.wait_for(hold, std::chrono::seconds(3), [] {
        return g_shared.command.done || g_shared.stopping;
    });
    std::string answer = done && g_shared.command.done ? g_shared.command.answer : "{\"ok\":false,\"reason\":\"no answer\"}";
    const bool ok = done && g_shared.command.done && g_shared.command.ok;
    // Empties the slot on every outcome, or later clients would keep getting "busy". After a
    // timeout the main thread may still be working on its own copy, so "no answer" does not mean
    // that nothing changed; its late result is thrown away because the id no longer matches.
    g_shared.command = Command{};
    hold.unlock();
    return Send(connection, ok ? MHD_HTTP_OK : (done ? MHD_HTTP_BAD_REQUEST : MHD_HTTP_SERVICE_UNAVAILABLE),
                "application/json", answer);
}

MHD_Result Answer(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t* uploadSize, void** state) {
    // First call: headers only. A request with a body is refused before any of it is read
    // (nothing here takes one), and the connection then closes.
    if (!*state) {
        *state = connection;
        // The library may call this function several times for one request, and *state, null on
        // the first call, tells them apart. A length of "0" passes because a POST without a body
        // commonly carries it.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        const char* chunked = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
        if ((length && std::strcmp(length, "0") != 0) || chunked)
            return Refuse(connection, MHD_HTTP_CONTENT_TOO_LARGE, "no request body is taken");
        if (*uploadSize == 0) {
            // Answered at once.
        }
    }
    if (*uploadSize != 0) {
        *uploadSize = 0;
        return Refuse(connection, MHD_HTTP_CONTENT_TOO_LARGE, "no request body is taken");
    }
    // HEAD goes the same way as GET, and the library leaves the body out by itself.
    const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    const bool post = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
    const std::string path = url;
    // Without a token there is no control at all: the path falls through to the file lookup and is
    // treated like any other address.
    if (std::strncmp(url, "/control/", 9) == 0 && !g_server.token.empty()) {
        const std::string what = path.substr(9);
        // The name is checked before the method, so an unknown action gives 404 with any method,
        // and a known one gives 405 unless it is a POST.
        if (what != "load" && what != "bypass" && what != "set") return Refuse(connection, MHD_HTTP_NOT_FOUND, "not found");
        if (!post) return Refuse(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "POST only");
        return Control(connection, what.c_str());
    }
    const LiveWebFile* file = LiveWebFind(path == "/" ? "/index.html" : path.c_str());
    // Paths that do not exist are refused before the method is looked at, again 404 ahead of 405.
    if (!file && path != "/events" && path != "/metrics" && path != "/status" && path != "/health")
        return Refuse(connection, MHD_HTTP_NOT_FOUND, "not found");
    if (!get) return Refuse(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "GET only");
    if (file) return Send(connection, MHD_HTTP_OK, file->type, std::string(file->data, file->size), true);
    if (path == "/events") return SendEvents(connection);
    // Each branch copies its string and unlocks before sending, so a connection does not hold up
    // Publish or Tap while its response is made.
    std::unique_lock<std::mutex> hold(g_shared.mutex);
    if (path == "/metrics") {
        const std::string body = g_shared.metrics;
        hold.unlock();
        return Send(connection, MHD_HTTP_OK, "text/plain; version=0.0.4; charset=utf-8", body);
    }
    if (path == "/status") {
        const std::string body = g_shared.status;
        hold.unlock();
        return Send(connection, MHD_HTTP_OK, "application/json", body + "\n");
    }
    if (path == "/health") {
        // Monitors can go by the status code alone: 200 when healthy, 503 otherwise. Before the
        // first publication the answer is 503 with an empty reason.
        const bool healthy = g_shared.healthy;
        const std::string body = g_shared.healthReason;
        hold.unlock();
        return Send(connection, healthy ? MHD_HTTP_OK : MHD_HTTP_SERVICE_UNAVAILABLE, "text/plain; charset=utf-8",
                    body + "\n");
    }
    hold.unlock();
    return Refuse(connection, MHD_HTTP_NOT_FOUND, "not found");
}

void Logger(void*, const char*, va_list) {}  // the library's own complaints about clients stay quiet

// "ADDRESS:PORT", "[IPV6]:PORT" or "PORT" (then 127.0.0.1).
int ParseAddress(const char* text, sockaddr_storage* out, socklen_t* size) {
    // Returns 0 when the text is no address, 1 for IPv4 and 6 for IPv6; LiveHttpStart needs the 6
    // to pick the socket type.
    std::string host = "127.0.0.1";
    std::string port = text;
    // The last colon is the one before the port, as an IPv6 address has colons of its own.
    // [::1]:8080 splits into [::1] and 8080, and the brackets then come off.
    const char* colon = std::strrchr(text, ':');
    if (colon) {
        host.assign(text, static_cast<size_t>(colon - text));
        port = colon + 1;
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    }
    char* end = nullptr;
    const long p = std::strtol(port.c_str(), &end, 10);
    // The whole text must be a number, so 80x is refused, as are 0 and 65536.
    if (port.empty() || *end || p < 1 || p > 65535) return 0;
    std::memset(out, 0, sizeof *out);
    sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(out);
    sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(out);
    // Only numeric addresses get through, since inet_pton looks up no names: localhost:8080 ends
    // in the 0 below, and so does :8080 with its empty host.
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(p));
        *size = sizeof *v4;
        return 1;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(p));
        *size = sizeof *v6;
        return 6;
    }
    return 0;
}

// The token: the file's first line, the file a regular one of this user that no one else
// may read or write.
int ReadToken(const char* path, std::string* token, const char** why) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The checks below use
    // the descriptor and not the path, so they apply to the very file that is read.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *why = "the token file cannot be opened (a symbolic link is refused)";
        return 0;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        *why = "the token file is not a regular file";
        return 0;
    }
    // Any permission for group or others refuses the file: mode 0600 leaves nothing under the mask
    // 077, while 0640 leaves 040.
    if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        close(fd);
        *why = "the token file must belong to this user and be readable by its owner only (chmod 600)";
        return 0;
    }
    // Room beyond the longest token, so that one of 257 characters is seen as too long instead of
    // being cut to a valid 256.
    char text[MAX_TOKEN_CHARS + 2];
    const ssize_t got = read(fd, text, sizeof text);
    close(fd);
    if (got < 0) {
        *why = "the token file cannot be read";
        return 0;
    }
    // The line ends at either line-end character or at the end of what was read, so files with CR
    // LF and files without a final newline both work.
    size_t n = 0;
    while (n < static_cast<size_t>(got) && text[n] != '\n' && text[n] != '\r') ++n;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, because bytes from 0x80 up could be negative as plain char. What passes is
        // 0x21 to 0x7E.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c > 0x7E) {
            *why = "the token must be printable characters without blanks";
            return 0;
        }
    }
    if (n < MIN_TOKEN_CHARS || n > MAX_TOKEN_CHARS) {
        *why = "the token must be 16 to 256 characters on the file's first line";
        return 0;
    }
    token->assign(text, n);
    std::memset(text, 0, sizeof text);
    return 1;
}

}  // namespace

// Returns 1 when the option was taken, 0 when it is not one of these and -1 with why set when its
// value is bad. With the value in a separate argument, *i is moved on to it, so the caller's loop
// does not see it as an option.
int LiveHttpOption(int argc, char** argv, int* i, const char** why) {
    const char* names[] = {"--http", "--http-token-file", "--settings-dir"};
    const char** targets[] = {&g_server.o.address, &g_server.o.tokenFile, &g_server.o.settingsDir};
    for (int k = 0; k < 3; ++k) {
        const size_t n = std::strlen(names[k]);
        const char* a = argv[*i];
        // The character after the name must end it. Without that test --http would also match
        // --http-token-file, where the next character is a dash.
        if (std::strncmp(a, names[k], n) != 0 || (a[n] != '\0' && a[n] != '=')) continue;
        const char* value = nullptr;
        if (a[n] == '=') value = a + n + 1;
        else if (*i + 1 < argc) value = argv[++*i];
        if (!value || !*value) {
            *why = "option needs a value: ";
            return -1;
        }
        sockaddr_storage address;
        socklen_t size = 0;
        // Parsed here just to refuse a bad value while the options are being read; LiveHttpStart
        // parses it again for use.
        if (k == 0 && !ParseAddress(value, &address, &size)) {
            *why = "--http takes ADDRESS:PORT (an IPv4 or [IPv6] address) or a PORT from 1 to 65535, not ";
            return -1;
        }
        *targets[k] = value;
        return 1;
    }
    return 0;
}

int LiveHttpStart(AudioLock* lock, void (*wake)(), const char** settings, int32_t sampleRate, const char** why) {
    Server& s = g_server;
    // No address means no server, which counts as success. daemon stays null, and that turns
    // LiveHttpTick and LiveHttpStop into calls that do nothing.
    if (!s.o.address) {
        if (s.o.tokenFile) {
            *why = "--http-token-file needs --http";
            return 0;
        }
        return 1;
    }
    sockaddr_storage address;
    socklen_t size = 0;
    const int family = ParseAddress(s.o.address, &address, &size);
    if (!family) {
        *why = "--http takes ADDRESS:PORT (an IPv4 or [IPv6] address) or a PORT from 1 to 65535";
        return 0;
    }
    // Has to be done before the daemon starts, because its threads read the token without a lock.
    // With no token file it stays empty and the server is read only.
    if (s.o.tokenFile && !ReadToken(s.o.tokenFile, &s.token, why)) return 0;
    if (s.o.settingsDir) {
        struct stat info;
        if (stat(s.o.settingsDir, &info) != 0 || !S_ISDIR(info.st_mode)) {
            *why = "--settings-dir names no directory";
            return 0;
        }
    }
    s.lock = lock;
    s.wake = wake;
    s.rate = sampleRate;
    LiveLongLoudnessInit(sampleRate);
    s.settings = settings;
    // In place before the daemon, so a client that connects at once misses no event; taken out
    // again if the start fails.
    LiveEventsSetTap(Tap);
    // Each connection needs a thread of its own, since StreamRead and Control sleep inside the
    // library's callbacks. With shared threads one open event stream would hold up the other
    // clients.
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG |
                     MHD_USE_SUPPRESS_DATE_NO_CLOCK;
    if (family == 6) flags |= MHD_USE_IPv6;
    // The port argument is 0 because the socket address option carries the port. The options are
    // variadic, so each value must have exactly the type the library reads, which is why the stack
    // size is cast to size_t.
    s.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, Answer, nullptr,
                                MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
                                MHD_OPTION_CONNECTION_LIMIT, CONNECTIONS,
                                MHD_OPTION_PER_IP_CONNECTION_LIMIT, CONNECTIONS_PER_ADDRESS,
                                MHD_OPTION_CONNECTION_TIMEOUT, IDLE_SECONDS,
                                MHD_OPTION_CONNECTION_MEMORY_LIMIT, CONNECTION_MEMORY,
                                MHD_OPTION_THREAD_STACK_SIZE, static_cast<size_t>(256 * 1024),
                                MHD_OPTION_STRICT_FOR_CLIENT, 1,
                                MHD_OPTION_EXTERNAL_LOGGER, Logger, nullptr,
                                MHD_OPTION_END);
    if (!s.daemon) {
        LiveEventsSetTap(nullptr);
        *why = "the HTTP server could not listen on that address (in use? not this machine's?)";
        return 0;
    }
    LiveFields f{};
    const std::string shown = std::strchr(s.o.address, ':') ? s.o.address : std::string("127.0.0.1:") + s.o.address;
    LiveFieldsString(&f, "address", shown.c_str());
    LiveFieldsBool(&f, "control", !s.token.empty());
    LiveEvent(LIVE_EVENT_MESSAGE, &f, "HTTP server on %s%s", shown.c_str(),
              s.token.empty() ? " (read only)" : " (control with the token)");
    return 1;
}

void LiveHttpStop() {
    if (!g_server.daemon) return;
    {
        std::lock_guard<std::mutex> hold(g_shared.mutex);
        // Set and announced before MHD_stop_daemon, which waits for the connection threads.
        // Otherwise it would have to sit out the waits in StreamRead and Control, and an event
        // stream would find no reason to end.
        g_shared.stopping = true;
        g_shared.changed.notify_all();
        g_shared.commandDone.notify_all();
    }
    MHD_stop_daemon(g_server.daemon);
    g_server.daemon = nullptr;
    LiveEventsSetTap(nullptr);
}

void LiveHttpTick(int64_t nowNs, const LiveHttpView& view) {
    Server& s = g_server;
    if (!s.daemon) return;
    // Kept for Execute, which loads settings for the rate that is running now.
    s.rate = view.sampleRate;
    Command c;
    {
        std::lock_guard<std::mutex> hold(g_shared.mutex);
        // Copied so that the change is made without the mutex; meanwhile other clients are still
        // served, and events can pass through Tap.
        if (g_shared.command.pending && !g_shared.command.done) c = g_shared.command;
    }
    if (c.pending) {
        Execute(&c);
        std::lock_guard<std::mutex> hold(g_shared.mutex);
        // The slot may be empty by now, with id 0, or hold another client's command, and this
        // answer belongs to neither.
        if (g_shared.command.id != c.id) return;  // the client stopped waiting
        g_shared.command.ok = c.ok;
        g_shared.command.answer = c.answer;
        g_shared.command.done = true;
        g_shared.commandDone.notify_all();
        s.nextPublish = nowNs;  // show the change at once
    }
    if (nowNs < s.nextPublish) return;
    Publish(nowNs, view);
    // Adding to the planned time keeps the rhythm even when ticks come a little late: planned for
    // 1.000 s and run at 1.010 s, the next is due at 1.200 s. After a long delay, say at 1.450 s,
    // that would already be past, so the next is set to 1.650 s and the missed ones are not made
    // up.
    s.nextPublish += PUBLISH_NS;
    if (s.nextPublish <= nowNs) s.nextPublish = nowNs + PUBLISH_NS;
}

// When the next tick has something to publish. Without a server it is the largest value, so a
// caller that takes the earliest of several times is not woken for it.
int64_t LiveHttpNextNs() { return g_server.daemon ? g_server.nextPublish : INT64_MAX; }

void LiveHttpChainCpu(double percent) { g_server.chainCpu = percent; }
