// The jack backend on a JACK server of the test's own (jackd, dummy driver, a unique name):
// its devices, a rate the server does not run at, a server that goes away and comes back as
// the device dialog sees it (devices closed, backends restarted, listed and opened again),
// and a connection the user made that stays across a reopen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/audio/wave_device.h"
#include "wave_slots.h"

namespace {

using Clock = std::chrono::steady_clock;

// Judges the jack backend by counters that the devices' callback keeps while buffers circulate.
// The fixture sets this name once per test, and both the server it starts and, through the
// environment, the JACK tools it runs use it. Pair opens the two devices, waits for their counters
// to rise and closes them, and can be opened again after a restart of the backends.
std::string g_name;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Returns what the command wrote to stdout, or an empty string if it could not be started; the
// exit status is dropped.
std::string Output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// Polls for about five seconds (100 tries, 50 ms apart) until the server answers. The pid comes
// back even if it never did, so the caller has to check again.
pid_t StartServer() {
    const pid_t pid = fork();
    if (pid == 0) {
        // The kernel ends jackd if the test dies first, so a crashed run leaves no server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        (void)!freopen("/dev/null", "w", stdout);
        (void)!freopen("/dev/null", "w", stderr);
        execlp("jackd", "jackd", "-n", g_name.c_str(), "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "1024",
               static_cast<char*>(nullptr));
        // Reached only when jackd could not be started; _exit keeps the forked copy from running
        // the test program's exit handlers.
        _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
        if (Shell("jack_lsp >/dev/null 2>&1")) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pid;
}

void StopServer(pid_t pid, int signal) {
    // server_ is still -1 after a skipped set-up, and kill(-1) would signal every process the user
    // may signal.
    if (pid <= 0) return;
    kill(pid, signal);
    int status;
    // Reaps the child, so on return the server is really gone and its name can be used again.
    waitpid(pid, &status, 0);
}


// Two channels of 16 bits make 4 bytes a frame, so 176400 bytes a second, at the rate the server
// is started with.
const WaveFormat FORMAT_44100{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};

// A capture and an output device running, each with its slots going round.
struct Pair {
    WaveDeviceHandle in = nullptr;
    WaveDeviceHandle out = nullptr;
    Counts counts;
    // The devices hold pointers to these headers and to counts, so a Pair must stay in place until
    // Close.
    Slot inSlots[SLOTS], outSlots[SLOTS];

    // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void Open() {
        const int i = FindDevice(1, "JACK: system capture");
        const int o = FindDevice(0, "JACK: system playback");
        ASSERT_GE(i, 0);
        ASSERT_GE(o, 0);
        counts.stopping = false;
        ASSERT_EQ(WaveOutOpen(&out, o, &FORMAT_44100, Requeue, &counts), WAVE_OK);
        ASSERT_EQ(WaveInOpen(&in, i, &FORMAT_44100, Requeue, &counts), WAVE_OK);
        ASSERT_EQ(WaveInStart(in), WAVE_OK);
        for (Slot& s : inSlots) {
            WaveInPrepareHeader(in, &s.header);
            ASSERT_EQ(WaveInAddBuffer(in, &s.header), WAVE_OK);
        }
        for (Slot& s : outSlots) {
            WaveOutPrepareHeader(out, &s.header);
            ASSERT_EQ(WaveOutWrite(out, &s.header), WAVE_OK);
        }
    }

    // Both ran for a while: slots came back filled and played.
    bool Flows() {
        // Counting from the current values keeps slots from before a reopen from passing for new
        // ones: at 12 on entry, 22 are needed.
        const int data = counts.data, done = counts.done;
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < end) {
            if (counts.data >= data + 10 && counts.done >= done + 10) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Close() {
        // Set before the resets, so callbacks that arrive during them already see it.
        counts.stopping = true;
        EXPECT_EQ(WaveInReset(in), WAVE_OK);
        EXPECT_EQ(WaveInStop(in), WAVE_OK);
        EXPECT_EQ(WaveOutReset(out), WAVE_OK);
        EXPECT_EQ(WaveOutClose(out), WAVE_OK);
        EXPECT_EQ(WaveInClose(in), WAVE_OK);
        in = out = nullptr;
    }
};

class WaveJack : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Shell("command -v jackd >/dev/null 2>&1")) GTEST_SKIP() << "jackd is not installed";
        g_name = "vora_wavetest_" + std::to_string(getpid());
        // The shell commands inherit this, so it has to be set before the first jack_lsp.
        setenv("JACK_DEFAULT_SERVER", g_name.c_str(), 1);
        server_ = StartServer();
        ASSERT_TRUE(Shell("jack_lsp >/dev/null 2>&1")) << "jackd did not start";
        ASSERT_EQ(WaveSelectBackends("jack"), 1);
        WaveRestartBackends();
    }
    void TearDown() override {
        // Runs after a skip or a failed set-up too. The wider backend list is put back for tests
        // that follow in the same process.
        StopServer(server_, SIGTERM);
        WaveRestartBackends();
        WaveSelectBackends("sdl,virtual,jack");
    }
    pid_t server_ = -1;
};

TEST_F(WaveJack, ListsItsPortPairsAndRefusesAnotherRate) {
    EXPECT_GE(FindDevice(1, "JACK: system capture"), 0);
    EXPECT_GE(FindDevice(0, "JACK: system playback"), 0);
    // The entry for unconnected ports comes last in each list.
    EXPECT_EQ(FindDevice(1, "JACK: unconnected ports"), WaveInGetNumDevs() - 1);
    EXPECT_EQ(FindDevice(0, "JACK: unconnected ports"), WaveOutGetNumDevs() - 1);
    const WaveFormat other{WAVE_FORMAT_PCM, 2, 48000, 48000 * 4, 4, 16, 0};
    WaveDeviceHandle device = nullptr;
    Counts counts;
    // The format differs from the server's only in its rate, 48000 against 44100, and the reason
    // is then read back as text.
    EXPECT_EQ(WaveInOpen(&device, FindDevice(1, "JACK: system capture"), &other, Requeue, &counts), WAVE_ERR_BAD_FORMAT);
    char why[160];
    WaveGetLastRefusal(why, sizeof why);
    EXPECT_NE(std::strstr(why, "runs at 44100 Hz"), nullptr) << why;
}

TEST_F(WaveJack, ServerGoneIsLostAndComesBackAfterARestart) {
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    ASSERT_TRUE(pair.Flows());
    EXPECT_EQ(WaveDeviceGetXruns(pair.in), 0u);

    // SIGKILL gives the server no chance to take leave of its clients.
    StopServer(server_, SIGKILL);
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (pair.counts.lost < 2 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Both devices share one counter, so 2 stands for one loss each.
    EXPECT_EQ(pair.counts.lost, 2) << "both devices are lost";
    pair.Close();

    // As the device dialog does: devices closed, the backends afresh, listed and opened again.
    server_ = StartServer();
    // The new server has the same name but is another process, and server_ now holds its pid for
    // TearDown.
    WaveRestartBackends();
    ASSERT_GT(WaveInGetNumDevs(), 0);
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    EXPECT_TRUE(pair.Flows());
    pair.Close();
}

TEST_F(WaveJack, ConnectionsTheUserMadeStayAcrossAReopen) {
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    // Joins the second capture port to the first input, a link to tell apart from the capture_1
    // one also expected below.
    ASSERT_TRUE(Shell("jack_connect system:capture_2 VORA:in_1"));
    pair.Close();
    WaveRestartBackends();  // the server is still there: the client and its connections stay
    ASSERT_NO_FATAL_FAILURE(pair.Open());
    // With -c the listing shows what each port is connected to.
    const std::string listing = Output("jack_lsp -c VORA:in_1");
    EXPECT_NE(listing.find("system:capture_2"), std::string::npos) << listing;
    EXPECT_NE(listing.find("system:capture_1"), std::string::npos) << listing;
    EXPECT_TRUE(pair.Flows());
    pair.Close();
}

}  // namespace
