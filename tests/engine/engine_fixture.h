// The engine with stand-in buttons, timers and name boxes, a scratch directory for WAVE
// files and a message box responder that records what was shown.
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
#include "app/transport.h"
#include "files/wave_file.h"
#include "platform/audio/wave_scripted.h"
#include "platform/core/message_box.h"

namespace engine_test {

enum ButtonIndex { PLAY, STOP, RECORD, PAUSE, REV, FWD, BUTTON_COUNT };

struct Stand {
    std::mutex mutex;
    std::vector<std::string> messages;  // "caption|text"
    int32_t buttons[BUTTON_COUNT] = {};
    char buttonStorage[BUTTON_COUNT] = {};
    char timerStorage[2] = {};
    WaveFile* bound[2] = {};
    int updates[2] = {};  // audio thread
    std::string inputName, outputName;
    std::atomic<int> wakes{0};
    int answer = MB_ANSWER_YES;
};

inline Stand& TheStand() {
    static Stand stand;
    return stand;
}

inline PushButton* Button(int i) { return reinterpret_cast<PushButton*>(&TheStand().buttonStorage[i]); }
inline ElapsedTimer* Timer(int i) { return reinterpret_cast<ElapsedTimer*>(&TheStand().timerStorage[i]); }

inline int ButtonIndexOf(PushButton* b) {
    for (int i = 0; i < BUTTON_COUNT; ++i)
        if (Button(i) == b) return i;
    return -1;
}
inline int TimerIndexOf(ElapsedTimer* t) { return t == Timer(0) ? 0 : t == Timer(1) ? 1 : -1; }

inline const EngineHooks& StandHooks() {
    static const EngineHooks hooks = {
        nullptr,
        nullptr,
        [](ElapsedTimer* t) {
            if (int i = TimerIndexOf(t); i >= 0) ++TheStand().updates[i];
        },
        [](ElapsedTimer* t, WaveFile* f) {
            if (int i = TimerIndexOf(t); i >= 0) TheStand().bound[i] = f;
        },
        [](ElapsedTimer* t) {
            if (int i = TimerIndexOf(t); i >= 0) TheStand().bound[i] = nullptr;
        },
        [](PushButton* b, int32_t s) {
            if (int i = ButtonIndexOf(b); i >= 0) TheStand().buttons[i] = s;
            return 1;
        },
        [](PushButton* b) {
            const int i = ButtonIndexOf(b);
            return i >= 0 ? TheStand().buttons[i] : int32_t{0};
        },
        [](const char* text) { TheStand().inputName = text; },
        [](const char* text) { TheStand().outputName = text; },
        [] { TheStand().wakes.fetch_add(1); },
    };
    return hooks;
}

inline int Responder(WindowHandle, const char* text, const char* caption, unsigned, void*) {
    Stand& s = TheStand();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.messages.push_back(std::string(caption ? caption : "") + "|" + (text ? text : ""));
    return s.answer;
}

inline std::string Le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A plain 44-byte-header WAVE file of the program's format.
inline void WriteWave(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate = 44100) {
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    std::string h = "RIFF" + Le32(36 + bytes) + "WAVEfmt " + Le32(16) + Le16(1) + Le16(2) + Le32(rate) +
                    Le32(rate * 4) + Le16(4) + Le16(16) + "data" + Le32(bytes);
    std::ofstream out(path, std::ios::binary);
    out << h;
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

// Every sample of block b holds tag + b.
inline std::vector<int16_t> TaggedBlocks(int blocks, int16_t tag) {
    std::vector<int16_t> s(static_cast<size_t>(blocks) * BLOCK_FRAMES * 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(tag + static_cast<int>(i / (BLOCK_FRAMES * 2)));
    return s;
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vora-engine-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        Stand& s = TheStand();
        {
            std::lock_guard<std::mutex> guard(s.mutex);
            s.messages.clear();
        }
        std::memset(s.buttons, 0, sizeof s.buttons);
        s.bound[0] = s.bound[1] = nullptr;
        s.updates[0] = s.updates[1] = 0;
        s.inputName.clear();
        s.outputName.clear();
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
        const EngineSettings settings = {inputPath_,   inputFile_,    outputPath_, outputFile_,
                                         &inputDevice_, &outputDevice_, &rate_};
        EngineInit(&lock_, &settings);
        EngineSetHooks(&StandHooks());
        EngineSetButtons(Button(PLAY), Button(STOP), Button(RECORD), Button(PAUSE), Button(REV), Button(FWD));
        EngineSetTimers(Timer(0), Timer(1));
        AudioEngine& e = *EngineState();
        e.runCount = 0;
        e.counters = {};
        e.revCount = 0;
        e.fwdCount = 0;
    }

    void TearDown() override {
        WaveScriptedClear();
        if (EngineIsOpen()) EngineClose(nullptr);
        EngineSetHooks(nullptr);
        MessageBoxSetResponder(nullptr, nullptr);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    virtual const char* Backends() const { return "scripted"; }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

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

    std::vector<std::string> Messages() {
        Stand& s = TheStand();
        std::lock_guard<std::mutex> guard(s.mutex);
        return s.messages;
    }

    AudioLock lock_;
    int32_t rate_ = 44100;
    int32_t inputDevice_ = 0;
    int32_t outputDevice_ = 0;
    char inputPath_[MAX_PATH_CHARS];
    char inputFile_[MAX_PATH_CHARS];
    char outputPath_[MAX_PATH_CHARS];
    char outputFile_[MAX_PATH_CHARS];
    std::string dir_;
};

}  // namespace engine_test
