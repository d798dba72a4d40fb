// The program on the headless window system with scripted wave devices, in a scratch
// directory of its own: the test decides when each capture block arrives, answers the
// message boxes (recording what they said) and drives the modal dialogs.
#pragma once

#include "app/app_main.h"

#include <SDL_image.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/dsp_meters_set.h"
#include "app/elapsed_timer.h"
#include "app/engine.h"
#include "app/general_settings.h"
#include "app/main_window.h"
#include "controls/processor_check.h"
#include "app/transport.h"
#include "controls/level_meter.h"
#include "controls/panel_layout.h"
#include "controls/panels.h"
#include "controls/push_button.h"
#include "eq/eq_window.h"
#include "dsp/dsp_processor.h"
#include "files/settings_load.h"
#include "files/wave_file.h"
#include "files/wave_format.h"
#include "platform/audio/wave_device.h"
#include "platform/audio/wave_scripted.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog.h"
#include "platform/controls/menu.h"
#include "platform/core/cpu.h"
#include "platform/core/message_box.h"
#include "platform/core/profile.h"
#include "platform/ui/ui.h"
#include "resources/menu_resources.h"

namespace app_main_test {

namespace fs = std::filesystem;

constexpr double TWO_PI = 6.283185307179586;

struct Shown {
    std::string text, caption;
};
inline std::vector<Shown> g_shown;

inline int Responder(WindowHandle, const char* text, const char* caption, unsigned style, void*) {
    g_shown.push_back({text, caption});
    return style == MB_YES_NO ? MB_ANSWER_YES : MB_ANSWER_OK;
}

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A canonical 44-byte header and the frames given.
inline void WriteWave(const fs::path& path, const std::vector<int16_t>& samples, uint32_t rate = 44100) {
    uint8_t h[44] = {};
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    std::memcpy(h, "RIFF", 4);
    WavePut32(h + 4, 36 + bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    WavePut32(h + 16, 16);
    WavePut16(h + 20, 1);
    WavePut16(h + 22, 2);
    WavePut32(h + 24, rate);
    WavePut32(h + 28, rate * 4);
    WavePut16(h + 32, 4);
    WavePut16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    WavePut32(h + 40, bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h), sizeof h);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

// Programme-like test material: two tones and a little noise, deterministic.
inline std::vector<int16_t> Material(int blocks) {
    std::vector<int16_t> s(static_cast<size_t>(blocks) * BLOCK_FRAMES * 2);
    uint32_t noise = 12345;
    for (size_t i = 0; i < s.size() / 2; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 44100.0;
        const double l = 9000.0 * std::sin(TWO_PI * 220.0 * t) + 3000.0 * std::sin(TWO_PI * 3100.0 * t);
        const double r = 7000.0 * std::sin(TWO_PI * 330.0 * t) + static_cast<int16_t>(noise >> 16) / 16.0;
        s[2 * i] = static_cast<int16_t>(l);
        s[2 * i + 1] = static_cast<int16_t>(r);
    }
    return s;
}

inline std::string IniValue(const char* key) {
    char value[MAX_PATH_CHARS];
    ProfileGetString(GENERAL_SECTION, key, "<missing>", value, sizeof value, PROGRAM_INI_NAME);
    return value;
}

// The file selector runs modally; a timer on a helper window presses one of its buttons.
constexpr unsigned SELECTOR_QUIT = 103, SELECTOR_CLOSE = 1007;
inline unsigned g_selectorAnswer = 0;
inline std::vector<std::string> g_selectorCaptions;

inline int g_popupEntry = -1;

inline intptr_t HelperProcedure(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    if (m == MSG_TIMER && wp == 2) {
        Rect r{};
        if (MenuOpenPopup() && MenuPopupEntryRect(g_popupEntry, &r)) {
            WindowTimerKill(w, wp);
            const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
            UiInjectMouseButton(x, y, 1);
            UiInjectMouseButton(x, y, 0);
        }
        return 0;
    }
    if (m == MSG_TIMER) {
        WindowHandle dialog = WindowGetActive();
        if (dialog && dialog != VoraMainWindow() && dialog != w) {
            char caption[128];
            WindowGetText(dialog, caption, sizeof caption);
            g_selectorCaptions.push_back(caption);
            WindowTimerKill(w, wp);
            MessageSend(dialog, MSG_COMMAND, g_selectorAnswer, 0);
        }
        return 0;
    }
    return WindowDefaultProc(w, m, wp, lp);
}

// Steps for the next modal dialog of a caption, one on each idle turn of its loop (input a
// step injects is taken before the next step); a dialog still open when the steps are used
// up fails the test and is closed.
struct DialogScript {
    std::string caption;
    std::vector<std::function<void(WindowHandle)>> steps;
    size_t next = 0;
    int runs = 0;  // dialogs of that caption the script met
};
inline DialogScript g_dialogScript;

inline void DialogScriptIdle(WindowHandle modal, void*) {
    DialogScript& d = g_dialogScript;
    char caption[128] = "";
    WindowGetText(modal, caption, sizeof caption);
    if (d.caption != caption) return;
    if (d.next == 0) ++d.runs;
    if (d.next < d.steps.size()) {
        d.steps[d.next++](modal);
        MessagePost(modal, MSG_NULL, 0, 0);  // the next idle turn, also after a step that only looked
        return;
    }
    ADD_FAILURE() << "the dialog \"" << caption << "\" is still open";
    d.caption.clear();
    MessagePost(modal, MSG_CLOSE, 0, 0);
}

// The pixels of a PNG file as 0x00RRGGBB, row by row; false when it cannot be read.
inline bool LoadPng(const std::string& path, std::vector<Color>* pixels, int* width, int* height) {
    SDL_Surface* image = IMG_Load(path.c_str());
    if (!image) return false;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(image);
    if (!rgb) return false;
    *width = rgb->w;
    *height = rgb->h;
    pixels->resize(static_cast<size_t>(rgb->w) * static_cast<size_t>(rgb->h));
    for (int y = 0; y < rgb->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch);
        for (int x = 0; x < rgb->w; ++x) (*pixels)[static_cast<size_t>(y * rgb->w + x)] = row[x] & 0xFFFFFFu;
    }
    SDL_FreeSurface(rgb);
    return true;
}

inline std::string ScreenshotPath(const char* name) {
    fs::create_directories(VORA_SCREENSHOT_DIR);
    return std::string(VORA_SCREENSHOT_DIR) + "/" + name;
}

// A press and release at client (x, y) of a window, for the loop to take.
inline void InjectClick(WindowHandle window, int x, int y) {
    Point p{x, y};
    WindowClientToScreen(window, &p);
    UiInjectMouseButton(p.x, p.y, 1);
    UiInjectMouseButton(p.x, p.y, 0);
}

class AppMain : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        char pattern[] = "/tmp/vora-app-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
        ASSERT_EQ(WaveSelectBackends("scripted"), 1);
        WaveScriptedClear();
        ASSERT_EQ(UiInit("headless"), 1);
        g_shown.clear();
        g_selectorCaptions.clear();
        MessageBoxSetResponder(Responder, nullptr);
        CpuFeaturesOverride(nullptr);
        // The program's processor starts fresh in every test, as in a new process.
        DspProcessorInit(DspProgramProcessor());
    }
    void TearDown() override {
        ModalSetIdleHook(nullptr, nullptr);
        g_dialogScript = DialogScript{};
        // Devices a failing test left open would refuse the next test's open.
        WaveScriptedClear();
        if (EngineIsOpen()) (void)EngineClose(nullptr);
        VoraReset();
        UiShutdown();
        MessageBoxSetResponder(nullptr, nullptr);
        CpuFeaturesOverride(nullptr);
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    // The next dialog of that caption runs these steps (see DialogScript).
    void ScriptDialog(const char* caption, std::vector<std::function<void(WindowHandle)>> steps) {
        g_dialogScript = DialogScript{caption, std::move(steps)};
        ModalSetIdleHook(DialogScriptIdle, nullptr);
    }

    void AnswerSelector(unsigned button) {
        MakeHelper();
        g_selectorAnswer = button;
        WindowTimerSet(helper_, 1, 10);
    }

    // Once the pop-up menu is open, clicks its entry.
    void AnswerPopup(int entry) {
        MakeHelper();
        g_popupEntry = entry;
        WindowTimerSet(helper_, 2, 10);
    }

    void MakeHelper() {
        if (!helper_) {
            WindowClassInfo info{};
            info.procedure = HelperProcedure;
            info.name = "AppMainTestHelper";
            WindowClassRegister(&info);
            helper_ = WindowCreate(0, "AppMainTestHelper", "", STYLE_POPUP, 0, 0, 1, 1, nullptr, 0,
                                   nullptr, nullptr);
        }
    }

    void WriteIni(const std::vector<std::pair<const char*, std::string>>& keys) {
        for (const auto& [key, value] : keys)
            ASSERT_EQ(ProfileWriteString(GENERAL_SECTION, key, value.c_str(), PROGRAM_INI_NAME), 1);
    }

    // An output file as the program creates it (marker chunk included), empty.
    void CreateOutputFile(const char* name) {
        const int32_t rate = 44100;
        AudioLock lock;
        ASSERT_EQ(WaveFileModuleInit(nullptr, &lock, "", BLOCK_BYTES, &rate), 1);
        WaveFile* f = WaveFileOpenOutput((dir_ / name).c_str(), nullptr);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(WaveFileClose(f, nullptr), 1);
        g_shown.clear();
    }

    void Pump() {
        Message m{};
        while (MessagePeek(&m)) {
            if (m.message == MSG_QUIT) {
                quit_ = true;
                break;
            }
            VoraLoopStep(&m);
        }
    }

    void Click(PushButton* button) {
        ASSERT_NE(button, nullptr);
        Point p{button->clientRect.right / 2, button->clientRect.bottom / 2};
        WindowClientToScreen(button->window, &p);
        UiInjectMouseButton(p.x, p.y, 1);
        Pump();
        UiInjectMouseButton(p.x, p.y, 0);
        Pump();
    }

    void Key(unsigned key) {
        UiInjectKey(key, 1);
        Pump();
        UiInjectKey(key, 0);
        Pump();
    }

    // One capture block arrives; the output device plays everything it holds.
    void Block(const int16_t* samples = nullptr) {
        static const AudioBlock silence{};
        ASSERT_EQ(WaveScriptedCaptureFill(samples ? static_cast<const void*>(samples) : &silence,
                                          BLOCK_BYTES), 1);
        while (WaveScriptedPlaybackReturn(nullptr, 0)) {
        }
        Pump();
    }

    // Closes the main window as its close box does and runs the loop to its end.
    void Close() {
        WindowHandle main = VoraMainWindow();
        ASSERT_NE(main, nullptr);
        UiInjectClose(main);
        if (!quit_) {
            EXPECT_EQ(VoraRunLoop(), 1);
        }
        EXPECT_FALSE(WindowIsAlive(main));
    }

    const MainWindowParts& Parts() { return *MainWindowGetParts(); }

    std::string NameBox(WindowHandle box) {
        char text[MAX_PATH_CHARS];
        WindowGetText(box, text, sizeof text);
        return text;
    }

    fs::path previous_, dir_;
    bool quit_ = false;
    WindowHandle helper_ = nullptr;
};

}  // namespace app_main_test
