// A JACK client for the tests: plays a programme into its outputs and records its inputs.
//
//   jack_test_client NAME PROGRAMME.raw RECORDING.raw MAX_SECONDS
//
// PROGRAMME is 16-bit little-endian stereo; the client plays silence until "start" comes on
// standard input, then the programme from the next period on, then silence. Its inputs are
// recorded from its first period until "stop" (or the end of standard input, or MAX_SECONDS)
// into RECORDING, the same format. Standard output gets one line per event, in recording
// frames: "ready RATE PERIOD", "connected FRAME" (the first connection to one of its
// outputs), "programme FRAME", and at the end "recorded FRAMES xruns N".
#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

jack_client_t* g_client = nullptr;
jack_port_t* g_out[2];
jack_port_t* g_in[2];
std::vector<int16_t> g_programme;  // interleaved
std::vector<int16_t> g_recording;  // interleaved, preallocated
std::atomic<uint64_t> g_recorded{0};
std::atomic<int> g_startWanted{0};
std::atomic<int64_t> g_programmeFrame{-1};  // recording frame of the programme's first frame
std::atomic<uint64_t> g_firstFrameTime{0};
std::atomic<int> g_running{0};
std::atomic<uint64_t> g_xruns{0};
std::atomic<int64_t> g_connectedFrame{-1};
std::atomic<int> g_full{0};

int16_t ToSample(float v) {
    const float scaled = v * 32768.0f;
    if (!(scaled > -32768.0f)) return -32768;
    if (scaled >= 32767.0f) return 32767;
    return static_cast<int16_t>(std::lrint(scaled));
}

int Process(jack_nframes_t frames, void*) {
    if (!g_running.load()) {
        g_firstFrameTime.store(jack_last_frame_time(g_client));
        g_running.store(1);
    }
    const uint64_t at = g_recorded.load(std::memory_order_relaxed);
    if (g_startWanted.load() && g_programmeFrame.load() < 0) g_programmeFrame.store(static_cast<int64_t>(at));
    const int64_t start = g_programmeFrame.load();
    auto* l = static_cast<float*>(jack_port_get_buffer(g_out[0], frames));
    auto* r = static_cast<float*>(jack_port_get_buffer(g_out[1], frames));
    const uint64_t programmeFrames = g_programme.size() / 2;
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const int64_t p = start < 0 ? -1 : static_cast<int64_t>(at + i) - start;
        if (p >= 0 && static_cast<uint64_t>(p) < programmeFrames) {
            l[i] = g_programme[2 * p] / 32768.0f;
            r[i] = g_programme[2 * p + 1] / 32768.0f;
        } else {
            l[i] = r[i] = 0.0f;
        }
    }
    const auto* il = static_cast<const float*>(jack_port_get_buffer(g_in[0], frames));
    const auto* ir = static_cast<const float*>(jack_port_get_buffer(g_in[1], frames));
    const uint64_t capacity = g_recording.size() / 2;
    jack_nframes_t n = frames;
    if (at + n > capacity) {
        n = static_cast<jack_nframes_t>(capacity - at);
        g_full.store(1);
    }
    for (jack_nframes_t i = 0; i < n; ++i) {
        g_recording[2 * (at + i)] = ToSample(il[i]);
        g_recording[2 * (at + i) + 1] = ToSample(ir[i]);
    }
    g_recorded.store(at + n, std::memory_order_release);
    return 0;
}

int Xrun(void*) {
    g_xruns.fetch_add(1);
    return 0;
}

void Connected(jack_port_id_t a, jack_port_id_t b, int connect, void*) {
    if (!connect || g_connectedFrame.load() >= 0) return;
    jack_port_t* pa = jack_port_by_id(g_client, a);
    jack_port_t* pb = jack_port_by_id(g_client, b);
    for (jack_port_t* ours : g_out) {
        if (pa == ours || pb == ours) {
            const int64_t frame = static_cast<int64_t>(jack_frame_time(g_client) - g_firstFrameTime.load());
            g_connectedFrame.store(frame < 0 ? 0 : frame);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: jack_test_client NAME PROGRAMME.raw RECORDING.raw MAX_SECONDS\n");
        return 2;
    }
    FILE* in = std::fopen(argv[2], "rb");
    if (!in) {
        std::perror(argv[2]);
        return 1;
    }
    std::fseek(in, 0, SEEK_END);
    const long bytes = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    g_programme.resize(static_cast<size_t>(bytes / 2));
    if (std::fread(g_programme.data(), 2, g_programme.size(), in) != g_programme.size()) {
        std::fprintf(stderr, "%s: short read\n", argv[2]);
        return 1;
    }
    std::fclose(in);
    // A server still closing the previous client (a loaded machine, the synchronous mode) can
    // refuse an open for a moment: a few tries, 0.25 s apart.
    jack_status_t status{};
    for (int attempt = 0; attempt < 20 && !g_client; ++attempt) {
        if (attempt > 0) usleep(250000);
        g_client = jack_client_open(argv[1], static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                                    &status);
    }
    if (!g_client) {
        std::fprintf(stderr, "jack_test_client: no JACK server (status 0x%x)\n", status);
        return 1;
    }
    const uint32_t rate = jack_get_sample_rate(g_client);
    g_recording.assign(static_cast<size_t>(std::atof(argv[4]) * rate) * 2, 0);
    const char* outs[2] = {"out_1", "out_2"};
    const char* ins[2] = {"in_1", "in_2"};
    for (int k = 0; k < 2; ++k) {
        g_out[k] = jack_port_register(g_client, outs[k], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        g_in[k] = jack_port_register(g_client, ins[k], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback(g_client, Process, nullptr);
    jack_set_xrun_callback(g_client, Xrun, nullptr);
    jack_set_port_connect_callback(g_client, Connected, nullptr);
    if (jack_activate(g_client) != 0) {
        std::fprintf(stderr, "jack_test_client: the server refused to activate the client\n");
        return 1;
    }
    while (!g_running.load()) usleep(1000);
    std::printf("ready %u %u\n", rate, jack_get_buffer_size(g_client));
    std::fflush(stdout);
    bool toldConnected = false;
    bool toldProgramme = false;
    char line[64];
    // Standard input is read in a loop that also reports events; it is line-buffered by the test.
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(0, &set);
        timeval wait{0, 20000};
        const int ready = select(1, &set, nullptr, nullptr, &wait);
        if (!toldConnected && g_connectedFrame.load() >= 0) {
            std::printf("connected %lld\n", static_cast<long long>(g_connectedFrame.load()));
            toldConnected = true;
        }
        if (!toldProgramme && g_programmeFrame.load() >= 0) {
            std::printf("programme %lld\n", static_cast<long long>(g_programmeFrame.load()));
            toldProgramme = true;
        }
        std::fflush(stdout);
        if (g_full.load()) break;
        if (ready > 0) {
            if (!std::fgets(line, sizeof line, stdin)) break;
            if (std::strncmp(line, "start", 5) == 0) g_startWanted.store(1);
            if (std::strncmp(line, "stop", 4) == 0) break;
        }
    }
    jack_deactivate(g_client);
    jack_client_close(g_client);
    const uint64_t frames = g_recorded.load();
    FILE* out = std::fopen(argv[3], "wb");
    if (!out || std::fwrite(g_recording.data(), 4, frames, out) != frames || std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    std::printf("recorded %llu xruns %llu\n", static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(g_xruns.load()));
    return 0;
}
