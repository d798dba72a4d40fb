// The engine with hooks that record what it reports, a scratch directory for WAVE files and
// a message box responder that records what was shown.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine.h"
#include "files/wave_file.h"
#include "platform/audio/wave_scripted.h"
#include "platform/core/message_box.h"

namespace engine_test {

// One report of the engine (hook changed) and what the engine held at that moment.
struct Change {
    int32_t change;  // EngineChange
    // Kept for comparing addresses only: a test may look at the record after the engine has closed
    // the file, so don't dereference it.
    WaveFile* input;
    WaveFile* output;
    int32_t mode;
    int32_t paused;
    bool operator==(const Change&) const = default;
};

// Tests and hooks meet here. The mutex guards messages, which may be added off the test's thread;
// changes has no lock and relies on being touched from one thread only.
struct Stand {
    std::mutex mutex;
    std::vector<std::string> messages;  // "caption|text"
    std::vector<Change> changes;        // user interface thread
    std::atomic<int> wakes{0};
    int answer = MB_ANSWER_YES;
};

// One instance for the whole process, because the hooks are plain functions with no context
// argument. It outlives each test, so SetUp has to empty it.
inline Stand& TheStand() {
    static Stand stand;
    return stand;
}

inline const EngineHooks& StandHooks() {
    static const EngineHooks hooks = {
        nullptr,
        nullptr,
        nullptr,
        [] { TheStand().wakes.fetch_add(1); },
        [](int32_t change) {
            // Read at the moment of the report, so tests can check order: an input reported while
            // the output is still null shows that the input was in place first.
            const AudioEngine& e = *EngineState();
            TheStand().changes.push_back({change, e.inputFile, e.outputFile, e.mode, e.paused.load()});
        },
    };
    return hooks;
}

// The transport's transitions while running: what the engine's operations do (tests/engine)
// and what the buttons show afterwards (tests/app).
enum TransportEvent { PLAY_EVENT, STOP_EVENT, RECORD_EVENT };
// A row whose result is 0 is a refused operation: to equals from, yet a button may still change.
struct TransportRow {
    const char* name;
    int32_t from;
    bool withOutput;
    TransportEvent event;
    int result;  // of EnginePlay, EngineStop or EngineRecord
    int32_t to;
    // Starting a recording leaves this at 1, so tests must release PAUSE before blocks reach the
    // output file.
    int32_t paused;
    // "UU-O" reads: PLAY up, STOP up, RECORD left alone, PAUSE on.
    const char* buttons;  // PLAY, STOP, RECORD, PAUSE afterwards: U up, O on, - left alone
};
inline constexpr TransportRow TRANSPORT_ROWS[] = {
    {"stopped PLAY", MODE_STOPPED, true, PLAY_EVENT, 1, MODE_PLAY, 0, "-UU-"},
    {"stopped RECORD", MODE_STOPPED, true, RECORD_EVENT, 1, MODE_RECORD, 1, "UU-O"},
    {"stopped RECORD no output", MODE_STOPPED, false, RECORD_EVENT, 0, MODE_STOPPED, 0, "--U-"},
    {"play STOP", MODE_PLAY, true, STOP_EVENT, 1, MODE_STOPPED, 0, "U-UU"},
    {"record STOP", MODE_RECORD, true, STOP_EVENT, 1, MODE_STOPPED, 0, "U-UU"},
    {"play RECORD", MODE_PLAY, true, RECORD_EVENT, 0, MODE_PLAY, 0, "--U-"},
    {"play PLAY", MODE_PLAY, true, PLAY_EVENT, 0, MODE_PLAY, 0, "O---"},
    {"record PLAY", MODE_RECORD, true, PLAY_EVENT, 0, MODE_RECORD, 1, "U---"},
    {"stopped STOP", MODE_STOPPED, true, STOP_EVENT, 0, MODE_STOPPED, 0, "----"},
};

inline int Responder(WindowHandle, const char* text, const char* caption, unsigned, void*) {
    Stand& s = TheStand();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Null becomes an empty string first, since std::string must not be built from a null pointer.
    s.messages.push_back(std::string(caption ? caption : "") + "|" + (text ? text : ""));
    return s.answer;
}

// The brace list makes a string of exactly two bytes, so zero bytes are kept. Le32(44100) gives 44
// AC 00 00.
inline std::string Le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A plain 44-byte-header WAVE file of the program's format.
inline void WriteWave(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate = 44100) {
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size leaves out its own first 8 bytes, hence 36 of the 44. A frame is two 16-bit
    // samples, 4 bytes, so 44100 Hz gives 176400 bytes per second.
    std::string h = "RIFF" + Le32(36 + bytes) + "WAVEfmt " + Le32(16) + Le16(1) + Le16(2) + Le32(rate) +
                    Le32(rate * 4) + Le16(4) + Le16(16) + "data" + Le32(bytes);
    std::ofstream out(path, std::ios::binary);
    out << h;
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

// Every sample of block b holds tag + b.
inline std::vector<int16_t> TaggedBlocks(int blocks, int16_t tag) {
    std::vector<int16_t> s(static_cast<size_t>(blocks) * BLOCK_FRAMES * 2);
    // TaggedBlocks(2, 500) fills the first block with 500 and the second with 501; both channels
    // get the same value.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(tag + static_cast<int>(i / (BLOCK_FRAMES * 2)));
    return s;
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vora-engine-XXXXXX";
        // mkdtemp writes the final name into its argument, so pattern must be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        Stand& s = TheStand();
        {
            std::lock_guard<std::mutex> guard(s.mutex);
            s.messages.clear();
        }
        s.changes.clear();
        s.wakes.store(0);
        s.answer = MB_ANSWER_YES;
        MessageBoxSetResponder(Responder, nullptr);
        ASSERT_EQ(WaveSelectBackends(Backends()), 1);
        WaveScriptedClear();
        std::memset(inputPath_, 0, sizeof inputPath_);
        std::memset(inputFile_, 0, sizeof inputFile_);
        std::memset(outputPath_, 0, sizeof outputPath_);
        std::memset(outputFile_, 0, sizeof outputFile_);
        const std::string ini = dir_ + "/VORA.INI";
        WaveFileModuleInit(nullptr, &lock_, ini.c_str(), BLOCK_BYTES, &rate_);
        // These are addresses of the fixture's members, so a test can change queue_, rate_ or a
        // device after SetUp and the next EngineOpen uses the new value.
        const EngineSettings settings = {inputPath_,   inputFile_,    outputPath_, outputFile_,
                                         &inputDevice_, &outputDevice_, &rate_,   &queue_};
        EngineInit(&lock_, &settings);
        EngineSetHooks(&StandHooks());
        AudioEngine& e = *EngineState();
        // The engine's state outlives a test and runCount survives a close; a leftover 30 would
        // bring the first padding after 14 blocks instead of 44.
        e.runCount = 0;
        e.counters = {};
    }

    void TearDown() override {
        // Scripted refusals go first, or the close below could fail on one. The close must happen
        // here, while the members the engine points to still exist.
        WaveScriptedClear();
        if (EngineIsOpen()) EngineClose(nullptr);
        EngineSetHooks(nullptr);
        MessageBoxSetResponder(nullptr, nullptr);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // Called from SetUp rather than a constructor, so a derived fixture's override takes effect.
    virtual const char* Backends() const { return "scripted"; }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Only sets the names; EngineOpen opens the file, so call this before it.
    void UseInput(const std::string& name) {
        std::snprintf(inputPath_, sizeof inputPath_, "%s", dir_.c_str());
        std::snprintf(inputFile_, sizeof inputFile_, "%s", name.c_str());
    }
    // Creates an empty output file the way the program does, then names it.
    void UseOutput(const std::string& name) {
        WaveFile* f = WaveFileOpenOutput(Path(name).c_str(), nullptr);
        ASSERT_NE(f, nullptr);
        WaveFileClose(f, nullptr);
        std::snprintf(outputPath_, sizeof outputPath_, "%s", dir_.c_str());
        std::snprintf(outputFile_, sizeof outputFile_, "%s", name.c_str());
    }

    // Returns a copy made under the lock, so the caller can inspect it while more messages arrive.
    std::vector<std::string> Messages() {
        Stand& s = TheStand();
        std::lock_guard<std::mutex> guard(s.mutex);
        return s.messages;
    }

    AudioLock lock_;
    int32_t rate_ = 44100;
    int32_t queue_ = QUEUE_DEFAULT_BLOCKS;
    int32_t inputDevice_ = 0;
    int32_t outputDevice_ = 0;
    // The engine writes here too: EngineOpen empties the output path when that file can't be
    // opened, but keeps its name.
    char inputPath_[MAX_PATH_CHARS];
    char inputFile_[MAX_PATH_CHARS];
    char outputPath_[MAX_PATH_CHARS];
    char outputFile_[MAX_PATH_CHARS];
    std::string dir_;
};

}  // namespace engine_test
