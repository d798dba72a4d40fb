// The pro-audio server's graph through libjack: one client "VORA" with the ports in_1, in_2
// and out_1, out_2. The devices are the client's own port pairs: a capture device for each
// client whose outputs it can connect its inputs to ("JACK: system capture", "JACK: player"),
// an output device for each client whose inputs it can feed, and in both lists "JACK:
// unconnected ports", for routing by the user's patchbay.
//
// One process callback serves both devices in the same period, so capture and output share
// the server's clock. The callback is real-time: it converts between the ports' floats and
// 16-bit frames, moves bytes through two lock-free rings, counts breaks and wakes the
// notification threads; it never locks, allocates or calls into the rest of the program.
// The notification threads move the bytes between the rings and the device slots; an output
// slot comes back when the callback has played it, so the engine sees the true queue.
// Periods of any length (64..4096 frames) meet the slots' 1024-frame blocks in the rings.
//
// The client outlives the devices: closing them keeps its ports and the connections the user
// made; restarting the backends keeps a client whose server is still there. When the server
// goes away (its shutdown notice, or no period for STALL_NS), both devices count as lost.
#include "platform/audio/wave_device_internal.h"

#ifdef VORA_HAVE_JACK

#include <jack/jack.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/audio/byte_ring.h"

namespace {

constexpr int MAX_PEERS = 30;                 // clients listed per direction
constexpr int PEER_NAME_CHARS = 64;
constexpr uint64_t CAPTURE_RING_BYTES = 1u << 17;  // 32768 frames, 0.7 s at 44.1 kHz
constexpr uint64_t OUTPUT_RING_BYTES = 1u << 19;   // 131072 frames: more than the slots a device holds
constexpr uint32_t WAKE_FRAMES = 1024;        // one chain block: the notification thread's pace
constexpr uint32_t CHUNK_FRAMES = 4096;       // the callback's conversion buffer
constexpr uint32_t MIN_PERIOD = 64;
constexpr uint32_t MAX_PERIOD = 4096;
constexpr uint32_t SLOT_COPY_BYTES = 16384;
constexpr int64_t STALL_NS = 2'000'000'000;  // an active client without a period this long: server gone
constexpr int64_t FLUSH_POLL_NS = 5'000'000;
const char UNCONNECTED[] = "JACK: unconnected ports";

struct Peer {
    char client[PEER_NAME_CHARS];
    int physical;
};

struct JackShared {
    jack_client_t* client = nullptr;
    jack_port_t* in[2] = {};
    jack_port_t* out[2] = {};
    char name[PEER_NAME_CHARS] = {};
    uint32_t rate = 0;
    std::atomic<uint32_t> period{0};
    std::atomic<bool> gone{false};
    std::atomic<int64_t> lastCycleNs{0};
    std::atomic<uint64_t> breaks{0};  // server xruns, ring overruns and underruns, dropped capture
    // 1 while the callback is inside a period: the close of a device takes its pointer away,
    // then waits for 0, after which the callback cannot be using it.
    std::atomic<int> busy{0};

    ByteRing captureRing;
    std::atomic<WaveDevice*> captureDevice{nullptr};
    std::atomic<int> captureOn{0};
    uint32_t captureSinceWake = 0;  // callback only

    ByteRing outputRing;
    std::atomic<WaveDevice*> outputDevice{nullptr};
    std::atomic<uint64_t> flushTo{0};  // the callback skips the output ring up to here
    uint32_t outputSinceWake = 0;      // callback only
    bool outputFed = false;            // callback only: the last period was played from the ring

    // Held while the output device's pointer changes outside the callback, and by the capture
    // thread while it completes the output's played slots (lock order: capture device mutex,
    // pairMutex, output device mutex).
    std::mutex pairMutex;

    // Application threads, under listMutex.
    std::mutex listMutex;
    Peer peers[2][MAX_PEERS] = {};  // [capture]
    int peerCount[2] = {};
    char autoPeer[2][2][PEER_NAME_CHARS * 2] = {};  // [capture][port]: what we connected
};

JackShared& Shared() {
    // Never destroyed: the server's thread may run the callback while the process ends.
    static JackShared* shared = new JackShared();
    return *shared;
}

struct JackStream {
    uint64_t seenRead = 0;   // output: ring position whose slots have been completed
    uint64_t flushUntil = 0;
    bool flushing = false;
    uint64_t breaksAtOpen = 0;
    bool filled = false;  // capture: a slot took frames in this run (dropped ones count from then on)
    uint8_t buffer[SLOT_COPY_BYTES];  // capture: bytes on their way from the ring to the slots
};

int64_t MonotonicNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void Silent(const char*) {}

int16_t ToSample(float v) {
    const float scaled = v * 32768.0f;
    if (!(scaled > -32768.0f)) return -32768;  // also NaN
    if (scaled >= 32767.0f) return 32767;
    return static_cast<int16_t>(std::lrint(scaled));
}

// ---- The real-time side -----------------------------------------------------------------

void CaptureFrames(JackShared& s, const float* left, const float* right, uint32_t frames) {
    int16_t chunk[CHUNK_FRAMES * 2];
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = frames - done < CHUNK_FRAMES ? frames - done : CHUNK_FRAMES;
        for (uint32_t i = 0; i < n; ++i) {
            chunk[2 * i] = ToSample(left[done + i]);
            chunk[2 * i + 1] = ToSample(right[done + i]);
        }
        uint64_t bytes = uint64_t{n} * 4;
        const uint64_t space = ByteRingSpace(&s.captureRing);
        if (space < bytes) {
            s.breaks.fetch_add(1, std::memory_order_relaxed);
            bytes = space & ~uint64_t{3};
        }
        ByteRingWrite(&s.captureRing, chunk, bytes);
        done += n;
    }
}

void PlayFrames(JackShared& s, float* left, float* right, uint32_t frames) {
    uint64_t at = s.outputRing.read.load(std::memory_order_relaxed);
    bool skipped = false;
    const uint64_t flushTo = s.flushTo.load(std::memory_order_acquire);
    if (at < flushTo) {
        at = flushTo;
        skipped = true;
    }
    const uint64_t readable = ByteRingReadable(&s.outputRing, at) & ~uint64_t{3};
    const uint64_t wanted = uint64_t{frames} * 4;
    const uint64_t take = readable < wanted ? readable : wanted;
    int16_t chunk[CHUNK_FRAMES * 2];
    uint32_t played = 0;
    const uint32_t fromRing = static_cast<uint32_t>(take / 4);
    while (played < fromRing) {
        const uint32_t n = fromRing - played < CHUNK_FRAMES ? fromRing - played : CHUNK_FRAMES;
        ByteRingPeek(&s.outputRing, at + uint64_t{played} * 4, chunk, uint64_t{n} * 4);
        for (uint32_t i = 0; i < n; ++i) {
            left[played + i] = static_cast<float>(chunk[2 * i]) / 32768.0f;
            right[played + i] = static_cast<float>(chunk[2 * i + 1]) / 32768.0f;
        }
        played += n;
    }
    for (uint32_t i = played; i < frames; ++i) left[i] = right[i] = 0.0f;
    if (at + take != s.outputRing.read.load(std::memory_order_relaxed))
        s.outputRing.read.store(at + take, std::memory_order_release);
    // A stream that ran dry in the middle is a break; one that has not started, or was just
    // flushed, is not.
    if (take < wanted && s.outputFed && !skipped) s.breaks.fetch_add(1, std::memory_order_relaxed);
    s.outputFed = take == wanted;
    s.outputSinceWake += fromRing;
}

int Process(jack_nframes_t frames, void*) {
    JackShared& s = Shared();
    s.busy.store(1);
    s.lastCycleNs.store(MonotonicNs(), std::memory_order_relaxed);
    const auto* inLeft = static_cast<const float*>(jack_port_get_buffer(s.in[0], frames));
    const auto* inRight = static_cast<const float*>(jack_port_get_buffer(s.in[1], frames));
    auto* outLeft = static_cast<float*>(jack_port_get_buffer(s.out[0], frames));
    auto* outRight = static_cast<float*>(jack_port_get_buffer(s.out[1], frames));

    WaveDevice* output = s.outputDevice.load();
    if (output) {
        PlayFrames(s, outLeft, outRight, frames);
        if (s.outputSinceWake >= WAKE_FRAMES) {
            s.outputSinceWake = 0;
            WaveCoreWake(output);
        }
    } else {
        std::memset(outLeft, 0, sizeof(float) * frames);
        std::memset(outRight, 0, sizeof(float) * frames);
        s.outputFed = false;
    }
    // After the output: a capture thread that sees this period's frames sees its playing too.
    WaveDevice* capture = s.captureDevice.load();
    if (capture && s.captureOn.load(std::memory_order_acquire)) {
        CaptureFrames(s, inLeft, inRight, frames);
        s.captureSinceWake += frames;
        if (s.captureSinceWake >= WAKE_FRAMES) {
            s.captureSinceWake = 0;
            WaveCoreWake(capture);
        }
    }
    s.busy.store(0);
    return 0;
}

int Xrun(void*) {
    Shared().breaks.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int BufferSize(jack_nframes_t frames, void*) {
    Shared().period.store(frames);
    return 0;
}

void ServerGone(jack_status_t, const char*, void*) { Shared().gone.store(true); }

// ---- Listing and connecting (application threads) ---------------------------------------

// The client part of "client:port" (at most PEER_NAME_CHARS - 1 characters).
void ClientOf(const char* port, char* out) {
    const char* colon = std::strchr(port, ':');
    const size_t n = colon ? static_cast<size_t>(colon - port) : std::strlen(port);
    std::snprintf(out, PEER_NAME_CHARS, "%.*s", static_cast<int>(n), port);
}

// The clients with audio ports a capture device (their outputs) or an output device (their
// inputs) can connect to, physical ones first. listMutex held.
void ListPeers(JackShared& s, int capture) {
    s.peerCount[capture] = 0;
    const char** ports = jack_get_ports(s.client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        capture ? JackPortIsOutput : JackPortIsInput);
    if (!ports) return;
    for (int pass = 1; pass >= 0; --pass) {
        for (int i = 0; ports[i] && s.peerCount[capture] < MAX_PEERS; ++i) {
            jack_port_t* port = jack_port_by_name(s.client, ports[i]);
            const int physical = port && (jack_port_flags(port) & JackPortIsPhysical) ? 1 : 0;
            if (physical != pass) continue;
            char client[PEER_NAME_CHARS];
            ClientOf(ports[i], client);
            if (std::strcmp(client, s.name) == 0) continue;
            bool known = false;
            for (int k = 0; k < s.peerCount[capture] && !known; ++k)
                known = std::strcmp(s.peers[capture][k].client, client) == 0;
            if (known) continue;
            Peer& p = s.peers[capture][s.peerCount[capture]++];
            std::snprintf(p.client, sizeof p.client, "%s", client);
            p.physical = physical;
        }
    }
    jack_free(ports);
}

// The first two audio ports of the peer in the direction given (one port twice for a mono
// peer). 0 when it has none now.
int PeerPorts(JackShared& s, int capture, const char* client, char out[2][PEER_NAME_CHARS * 2]) {
    const char** ports = jack_get_ports(s.client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        capture ? JackPortIsOutput : JackPortIsInput);
    if (!ports) return 0;
    int found = 0;
    const size_t n = std::strlen(client);
    for (int i = 0; ports[i] && found < 2; ++i)
        if (std::strncmp(ports[i], client, n) == 0 && ports[i][n] == ':')
            std::snprintf(out[found++], PEER_NAME_CHARS * 2, "%s", ports[i]);
    jack_free(ports);
    if (found == 1) std::memcpy(out[1], out[0], PEER_NAME_CHARS * 2);
    return found;
}

// Connects our port pair to the peer's (null: to nobody). Connections we made for an earlier
// device are undone when they differ; those the user made stay.
void Connect(JackShared& s, int capture, const char* peer) {
    char wanted[2][PEER_NAME_CHARS * 2] = {};
    if (peer && !PeerPorts(s, capture, peer, wanted)) peer = nullptr;
    for (int k = 0; k < 2; ++k) {
        jack_port_t* ours = capture ? s.in[k] : s.out[k];
        const char* ourName = jack_port_name(ours);
        char* before = s.autoPeer[capture][k];
        if (before[0] && (!peer || std::strcmp(before, wanted[k]) != 0)) {
            if (capture) (void)jack_disconnect(s.client, before, ourName);
            else (void)jack_disconnect(s.client, ourName, before);
        }
        before[0] = 0;
        if (!peer) continue;
        const int made = capture ? jack_connect(s.client, wanted[k], ourName) : jack_connect(s.client, ourName, wanted[k]);
        if (made == 0 || made == EEXIST) std::memcpy(before, wanted[k], sizeof wanted[k]);
    }
}

bool Running(const JackShared& s) { return s.client && !s.gone.load(); }

int Count(int capture) {
    JackShared& s = Shared();
    std::lock_guard<std::mutex> guard(s.listMutex);
    if (!Running(s)) return 0;
    ListPeers(s, capture);
    return s.peerCount[capture] + 1;
}

void Name(int capture, int index, char* out) {
    JackShared& s = Shared();
    std::lock_guard<std::mutex> guard(s.listMutex);
    if (index < 0 || index >= s.peerCount[capture]) {
        std::snprintf(out, WAVE_NAME_CHARS, "%s", UNCONNECTED);
        return;
    }
    const Peer& p = s.peers[capture][index];
    std::snprintf(out, WAVE_NAME_CHARS, "JACK: %s%s", p.client, p.physical ? (capture ? " capture" : " playback") : "");
}

// Waits until the callback is outside a period (it then sees the device pointers as they are
// now); at once when the server is gone.
void WaitOutsidePeriod(JackShared& s) {
    const int64_t limit = MonotonicNs() + STALL_NS;
    while (s.busy.load() && !s.gone.load() && MonotonicNs() < limit) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

int Open(WaveDevice* d, int index) {
    JackShared& s = Shared();
    std::lock_guard<std::mutex> guard(s.listMutex);
    if (!Running(s)) return WAVE_ERR_FAILED;
    char text[160];
    if (s.rate != 44100 && s.rate != 48000) {
        std::snprintf(text, sizeof text, "the JACK server runs at %u Hz; VORA works at 44100 or 48000 Hz only", s.rate);
        WaveCoreSetRefusal(text);
        return WAVE_ERR_BAD_FORMAT;
    }
    if (d->format.samplesPerSec != s.rate) {
        std::snprintf(text, sizeof text, "the JACK server runs at %u Hz, not %u Hz: choose %u Hz", s.rate,
                      d->format.samplesPerSec, s.rate);
        WaveCoreSetRefusal(text);
        return WAVE_ERR_BAD_FORMAT;
    }
    const uint32_t period = s.period.load();
    if (period < MIN_PERIOD || period > MAX_PERIOD) {
        std::snprintf(text, sizeof text, "the JACK server's period is %u frames; VORA takes %u to %u", period,
                      MIN_PERIOD, MAX_PERIOD);
        WaveCoreSetRefusal(text);
        return WAVE_ERR_FAILED;
    }
    std::atomic<WaveDevice*>& slot = d->capture ? s.captureDevice : s.outputDevice;
    if (slot.load()) return WAVE_ERR_FAILED;  // one device of each kind at a time
    Connect(s, d->capture, index < s.peerCount[d->capture] ? s.peers[d->capture][index].client : nullptr);

    auto* stream = new JackStream();
    stream->breaksAtOpen = s.breaks.load();
    d->stream = stream;
    if (d->capture) {
        s.captureOn.store(0);
    } else {
        // Whatever an earlier device left in the ring is skipped before anything plays.
        const uint64_t end = s.outputRing.written.load();
        stream->seenRead = end;
        s.flushTo.store(end);
    }
    std::lock_guard<std::mutex> pair(s.pairMutex);
    slot.store(d);
    return WAVE_OK;
}

int Start(WaveDevice* d) {
    JackShared& s = Shared();
    {
        std::lock_guard<std::mutex> guard(d->mutex);
        // Frames of an earlier run are not this one's.
        static_cast<JackStream*>(d->stream)->filled = false;
        s.captureRing.read.store(s.captureRing.written.load(std::memory_order_acquire), std::memory_order_release);
    }
    s.captureOn.store(1, std::memory_order_release);
    return WAVE_OK;
}

int Stop(WaveDevice*) {
    Shared().captureOn.store(0, std::memory_order_release);
    return WAVE_OK;
}

void Close(WaveDevice* d) {
    JackShared& s = Shared();
    if (d->capture) {
        s.captureOn.store(0);
        s.captureDevice.store(nullptr);
    } else {
        std::lock_guard<std::mutex> pair(s.pairMutex);
        s.outputDevice.store(nullptr);
    }
    WaitOutsidePeriod(s);
    delete static_cast<JackStream*>(d->stream);
    d->stream = nullptr;
}

void CompletePlayedOfPair(JackShared& s);

int64_t ServiceCapture(WaveDevice* d, JackStream* st, JackShared& s) {
    ByteRing& r = s.captureRing;
    uint64_t at = r.read.load(std::memory_order_relaxed);
    if (ByteRingReadable(&r, at) && d->started) CompletePlayedOfPair(s);
    for (;;) {
        uint64_t n = ByteRingReadable(&r, at);
        if (n == 0) break;
        if (n > SLOT_COPY_BYTES) n = SLOT_COPY_BYTES;
        ByteRingPeek(&r, at, st->buffer, n);
        at += n;
        r.read.store(at, std::memory_order_release);
        if (!d->started) continue;
        const uint32_t taken = WaveCoreCaptureWrite(d, st->buffer, static_cast<uint32_t>(n));
        if (taken < n && st->filled) s.breaks.fetch_add(1, std::memory_order_relaxed);  // no slot queued for them
        if (taken) st->filled = true;
    }
    return -1;
}

// Completes the slots the callback has played. Output device mutex held. 0 while a flush
// is not through yet.
int CompletePlayed(WaveDevice* d, JackStream* st, JackShared& s) {
    ByteRing& r = s.outputRing;
    if (st->flushing) {
        if (r.read.load(std::memory_order_acquire) < st->flushUntil && !s.gone.load()) return 0;
        st->flushing = false;
        st->seenRead = r.read.load(std::memory_order_acquire);
        if (st->seenRead < st->flushUntil) st->seenRead = st->flushUntil;
    }
    const uint64_t played = r.read.load(std::memory_order_acquire);
    if (played > st->seenRead) {
        (void)WaveCoreOutputRead(d, nullptr, static_cast<uint32_t>(played - st->seenRead));
        st->seenRead = played;
    }
    return 1;
}

// Before the capture of a period is delivered, the output's slots played in it come back: the
// engine sees the queue as it stands after that period, whatever the period's length.
void CompletePlayedOfPair(JackShared& s) {
    std::lock_guard<std::mutex> pair(s.pairMutex);
    WaveDevice* out = s.outputDevice.load();
    if (!out) return;
    std::lock_guard<std::mutex> guard(out->mutex);
    if (out->stream) (void)CompletePlayed(out, static_cast<JackStream*>(out->stream), s);
}

// Completes the slots the callback has played, then copies what is queued and not yet in the
// ring into it.
int64_t ServiceOutput(WaveDevice* d, JackStream* st, JackShared& s, int64_t now) {
    ByteRing& r = s.outputRing;
    if (!CompletePlayed(d, st, s)) return now + FLUSH_POLL_NS;
    uint64_t skip = r.written.load(std::memory_order_relaxed) - st->seenRead;  // queued bytes in the ring
    for (uint32_t i = 0; i < d->queueCount; ++i) {
        WaveEntry& e = d->queue[(d->queueHead + i) % WAVE_MAX_QUEUED];
        uint32_t from = i == 0 ? e.offset : 0;
        const uint32_t left = e.length - from;
        if (skip >= left) {
            skip -= left;
            continue;
        }
        from += static_cast<uint32_t>(skip);
        skip = 0;
        const uint64_t space = ByteRingSpace(&r);
        uint32_t n = e.length - from;
        if (n > space) n = static_cast<uint32_t>(space);
        if (n == 0) break;
        ByteRingWrite(&r, e.copy + from, n);
        if (from + n < e.length) break;
    }
    return -1;
}

int64_t Service(WaveDevice* d, int64_t now) {
    JackShared& s = Shared();
    auto* st = static_cast<JackStream*>(d->stream);
    return d->capture ? ServiceCapture(d, st, s) : ServiceOutput(d, st, s, now);
}

void Flush(WaveDevice* d) {
    JackShared& s = Shared();
    auto* st = static_cast<JackStream*>(d->stream);
    st->flushUntil = s.outputRing.written.load();
    st->flushing = true;
    s.flushTo.store(st->flushUntil, std::memory_order_release);
}

int Alive(WaveDevice*) {
    JackShared& s = Shared();
    if (s.gone.load()) return 0;
    if (MonotonicNs() - s.lastCycleNs.load(std::memory_order_relaxed) > STALL_NS) {
        s.gone.store(true);
        return 0;
    }
    return 1;
}

// The server's own latency on the pair's side, as it reports it for the connected ports
// (0 between clients; hardware buffers for the system ports), and on the output one period:
// a block completed in a period plays from the next one on. The rings add nothing more: the
// output ring holds only slots not yet played back, and the capture ring is drained every
// block.
uint32_t BufferFrames(WaveDevice* d) {
    JackShared& s = Shared();
    if (!Running(s)) return 0;
    jack_latency_range_t range{};
    jack_port_get_latency_range(d->capture ? s.in[0] : s.out[0], d->capture ? JackCaptureLatency : JackPlaybackLatency,
                                &range);
    return range.max + (d->capture ? 0 : s.period.load());
}

uint64_t Xruns(WaveDevice* d) {
    const auto* st = static_cast<const JackStream*>(d->stream);
    return Shared().breaks.load() - st->breaksAtOpen;
}

// A client whose server is still there is kept (its ports keep the user's connections).
void Quit() {
    JackShared& s = Shared();
    std::lock_guard<std::mutex> guard(s.listMutex);
    if (!s.client || !s.gone.load()) return;
    (void)jack_client_close(s.client);
    s.client = nullptr;
}

// At the end of the process the client leaves the server as a client should: a server that
// finds a client gone without a word waits for it before it can take it out of its graph.
void CloseAtExit() {
    JackShared& s = Shared();
    std::lock_guard<std::mutex> guard(s.listMutex);
    if (!s.client) return;
    if (!s.gone.load()) (void)jack_deactivate(s.client);
    (void)jack_client_close(s.client);
    s.client = nullptr;
}

bool OpenClient(JackShared& s) {
    static const bool closesAtExit = std::atexit(CloseAtExit) == 0;
    (void)closesAtExit;
    jack_status_t status{};
    s.client = jack_client_open("VORA", JackNoStartServer, &status);
    if (!s.client) return false;
    std::snprintf(s.name, sizeof s.name, "%s", jack_get_client_name(s.client));
    const char* names[2] = {"in_1", "in_2"};
    const char* outNames[2] = {"out_1", "out_2"};
    for (int k = 0; k < 2; ++k) {
        s.in[k] = jack_port_register(s.client, names[k], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        s.out[k] = jack_port_register(s.client, outNames[k], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!s.in[k] || !s.out[k]) return false;
    }
    s.rate = jack_get_sample_rate(s.client);
    s.period.store(jack_get_buffer_size(s.client));
    s.gone.store(false);
    s.busy.store(0);
    s.lastCycleNs.store(MonotonicNs());
    for (auto& capture : s.autoPeer)
        for (auto& port : capture) port[0] = 0;
    if (jack_set_process_callback(s.client, Process, nullptr) != 0) return false;
    (void)jack_set_xrun_callback(s.client, Xrun, nullptr);
    (void)jack_set_buffer_size_callback(s.client, BufferSize, nullptr);
    jack_on_info_shutdown(s.client, ServerGone, nullptr);
    return jack_activate(s.client) == 0;
}

}  // namespace

const WaveBackendOps* JackWaveInit() {
    static constexpr WaveBackendOps OPS{.count = Count, .name = Name, .open = Open, .start = Start,
                                        .stop = Stop, .close = Close, .service = Service, .alive = Alive,
                                        .bufferFrames = BufferFrames, .quit = Quit, .flush = Flush, .xruns = Xruns,
                                        .wakeEveryQueue = 1, .sharedClock = 1};
    JackShared& s = Shared();
    std::lock_guard<std::mutex> guard(s.listMutex);
    if (Running(s)) return &OPS;
    if (s.client) {
        (void)jack_client_close(s.client);
        s.client = nullptr;
    }
    if (!s.captureRing.bytes) {
        ByteRingInit(&s.captureRing, CAPTURE_RING_BYTES);
        ByteRingInit(&s.outputRing, OUTPUT_RING_BYTES);
    }
    jack_set_error_function(Silent);
    jack_set_info_function(Silent);
    if (!OpenClient(s)) {
        if (s.client) (void)jack_client_close(s.client);
        s.client = nullptr;
        return nullptr;
    }
    return &OPS;
}

#else

const WaveBackendOps* JackWaveInit() { return nullptr; }  // built without libjack

#endif
