// The program from start-up to shutdown on the headless window system with scripted wave
// devices: the test decides when each capture block arrives.
#include "app/app_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/engine.h"
#include "app/general_settings.h"
#include "app/main_window.h"
#include "app/processor_check.h"
#include "controls/push_button.h"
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

namespace fs = std::filesystem;

namespace {

constexpr double TWO_PI = 6.283185307179586;

struct Shown {
    std::string text, caption;
};
std::vector<Shown> g_shown;

int Responder(WindowHandle, const char* text, const char* caption, unsigned style, void*) {
    g_shown.push_back({text, caption});
    return style == MB_YES_NO ? MB_ANSWER_YES : MB_ANSWER_OK;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A canonical 44-byte header and the frames given.
void WriteWave(const fs::path& path, const std::vector<int16_t>& samples, uint32_t rate = 44100) {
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
std::vector<int16_t> Material(int blocks) {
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

std::string IniValue(const char* key) {
    char value[MAX_PATH_CHARS];
    ProfileGetString(GENERAL_SECTION, key, "<missing>", value, sizeof value, PROGRAM_INI_NAME);
    return value;
}

// The file selector runs modally; a timer on a helper window presses one of its buttons.
constexpr unsigned SELECTOR_QUIT = 103, SELECTOR_CLOSE = 1007;
unsigned g_selectorAnswer = 0;
std::vector<std::string> g_selectorCaptions;

int g_popupEntry = -1;

intptr_t HelperProcedure(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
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
        VoraReset();
        UiShutdown();
        MessageBoxSetResponder(nullptr, nullptr);
        CpuFeaturesOverride(nullptr);
        fs::current_path(previous_);
        fs::remove_all(dir_);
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

TEST_F(AppMain, MissingIniGivesDefaultsAndIsWrittenAtExit) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    EXPECT_EQ(std::string(ProgramIniPath()), (dir_ / PROGRAM_INI_NAME).string());
    EXPECT_EQ(GeneralSettingsGet()->sampleRate, 44100);
    EXPECT_EQ(EngineState()->format.samplesPerSec, 44100u);
    EXPECT_EQ(NameBox(Parts().inputName), TEXT_NO_INPUT_FILE);
    EXPECT_EQ(NameBox(Parts().outputName), "No File Selected");
    EXPECT_EQ(ButtonGetState(Parts().stop), BUTTON_ON);
    Block();
    Close();
    EXPECT_TRUE(g_shown.empty()) << g_shown.front().text;
    ASSERT_TRUE(fs::exists(dir_ / PROGRAM_INI_NAME));
    for (const char* key : {"InputFile", "InputPath", "OutputFile", "OutputPath"}) {
        EXPECT_EQ(IniValue(key), "") << key;
    }
    EXPECT_EQ(IniValue("OutputDevice"), "0");
    EXPECT_EQ(IniValue("InputDevice"), "0");
    EXPECT_EQ(IniValue("SampleRate"), "44100");
    // Default place 10 % / 10 % of the 1024 x 768 screen, held to 800 x 600.
    EXPECT_EQ(IniValue("X"), "10");
    EXPECT_EQ(IniValue("Y"), "10");
    EXPECT_EQ(IniValue("Width"), "78");
    EXPECT_EQ(IniValue("Height"), "78");
    EXPECT_NE(IniValue("Status"), "<missing>");
}

TEST_F(AppMain, CloseRequestFromAnotherThreadShutsDownNormally) {
    EXPECT_EQ(VoraRequestClose(), 0);  // no main window yet
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    int asked = 0;
    std::thread([&asked] { asked = VoraRequestClose(); }).join();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(VoraRunLoop(), 1);
    EXPECT_FALSE(WindowIsAlive(main));
    EXPECT_EQ(EngineIsOpen(), 0);
    EXPECT_EQ(IniValue("SampleRate"), "44100");
    EXPECT_EQ(VoraRequestClose(), 0);
}

TEST_F(AppMain, IniNumbersAreHandedToTheDevicesAsRead) {
    WriteIni({{"SampleRate", "rate 22050"}, {"InputDevice", "-1"}, {"OutputDevice", "0"}});
    const std::vector<uint8_t> before = ReadFile(dir_ / PROGRAM_INI_NAME);
    EXPECT_EQ(VoraStart(nullptr), 0);
    EXPECT_EQ(GeneralSettingsGet()->sampleRate, 22050);
    EXPECT_EQ(GeneralSettingsGet()->inputDevice, -1);
    EXPECT_EQ(EngineState()->format.samplesPerSec, 22050u);
    EXPECT_EQ(EngineState()->inputDeviceNumber, -1);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, "Failed To Open Wave In Device");
    // The program ends without writing its settings.
    VoraReset();
    EXPECT_EQ(ReadFile(dir_ / PROGRAM_INI_NAME), before);
}

TEST_F(AppMain, NoOutputDeviceEndsWithoutWritingSettings) {
    WriteIni({{"OutputDevice", "3"}});
    const std::vector<uint8_t> before = ReadFile(dir_ / PROGRAM_INI_NAME);
    EXPECT_EQ(VoraStart(nullptr), 0);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, "Failed To Open Wave Out Device");
    VoraReset();
    EXPECT_EQ(ReadFile(dir_ / PROGRAM_INI_NAME), before);
}

TEST_F(AppMain, LostCaptureDeviceClosesTheEngineThroughTheMainWindow) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    Click(Parts().play);
    Block();
    WaveScriptedUnplug(1);
    for (int i = 0; i < 200 && g_shown.empty(); ++i) {
        usleep(10000);
        Pump();
    }
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text.rfind("Wave In Device Lost", 0), 0u) << g_shown[0].text;
    EXPECT_EQ(EngineIsOpen(), 0);
    EXPECT_EQ(ButtonGetState(Parts().stop), BUTTON_ON);
    EXPECT_EQ(ButtonGetState(Parts().play), BUTTON_UP);
    Close();
}

TEST_F(AppMain, HelpMenuShowsTheAboutAndHelpFileBoxes) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    for (int entry : {0, 1}) {
        Rect r{};
        ASSERT_EQ(MenuBarEntryRect(main, 3, &r), 1);  // "&Help"
        AnswerPopup(entry);
        UiInjectMouseButton((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
        UiInjectMouseButton((r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
        for (int i = 0; i < 100 && g_shown.size() <= static_cast<size_t>(entry); ++i) {
            usleep(5000);
            Pump();
        }
    }
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_NE(g_shown[0].text.find("VORA"), std::string::npos);
    EXPECT_NE(g_shown[1].text.find("help"), std::string::npos);
    for (const Shown& s : g_shown) EXPECT_EQ(s.caption, "VORA");
    // The commands whose windows do not exist yet show nothing.
    g_shown.clear();
    for (unsigned command : {COMMAND_SETTINGS, COMMAND_CPU_USAGE, COMMAND_DEVICES})
        MessageSend(main, MSG_COMMAND, command, 0);
    EXPECT_TRUE(g_shown.empty());
    Close();
}

TEST_F(AppMain, FileAndDeviceCommandsAreRefusedWhilePlaying) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    Click(Parts().play);
    ASSERT_EQ(EngineState()->mode, MODE_PLAY);
    for (unsigned command : {COMMAND_INPUT_FILE, COMMAND_OUTPUT_FILE, 104u})
        MessageSend(main, MSG_COMMAND, command, 0);
    ASSERT_EQ(g_shown.size(), 3u);
    EXPECT_EQ(g_shown[0].text, TEXT_BUSY);
    EXPECT_EQ(g_shown[1].text, TEXT_BUSY);
    EXPECT_EQ(g_shown[2].text, TEXT_DEVICES_BUSY);
    for (const Shown& s : g_shown) EXPECT_EQ(s.caption, "VORA");
    EXPECT_EQ(NameBox(Parts().inputName), TEXT_NO_INPUT_FILE);
    EXPECT_EQ(EngineState()->mode, MODE_PLAY);

    // Stopped, the file commands open the selector (left with Quit here) without a word.
    Click(Parts().stop);
    g_shown.clear();
    for (unsigned command : {COMMAND_INPUT_FILE, COMMAND_OUTPUT_FILE}) {
        AnswerSelector(SELECTOR_QUIT);
        MessageSend(main, MSG_COMMAND, command, 0);
        EXPECT_EQ(g_selectorCaptions.size(), command);
    }
    EXPECT_EQ(g_selectorCaptions[0], "Input File Selection");
    EXPECT_EQ(g_selectorCaptions[1], "Output File Selection");
    MessageSend(main, MSG_COMMAND, 104u, 0);
    EXPECT_TRUE(g_shown.empty());
    Close();
}

TEST_F(AppMain, SelectorKeepsOrDropsTheFiles) {
    WriteWave(dir_ / "in.wav", Material(2));
    CreateOutputFile("out.wav");
    WriteIni({{"InputPath", "."}, {"InputFile", "in.wav"}, {"OutputPath", "."}, {"OutputFile", "out.wav"}});
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    WaveFile* input = EngineState()->inputFile;
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(NameBox(Parts().inputName), "./in.wav");

    // Quit keeps the same file: neither the file nor the name box changes.
    AnswerSelector(SELECTOR_QUIT);
    MessageSend(main, MSG_COMMAND, COMMAND_INPUT_FILE, 0);
    EXPECT_EQ(EngineState()->inputFile, input);
    EXPECT_EQ(NameBox(Parts().inputName), "./in.wav");

    // Close drops them: the capture device is the input, and RECORD is refused.
    AnswerSelector(SELECTOR_CLOSE);
    MessageSend(main, MSG_COMMAND, COMMAND_INPUT_FILE, 0);
    AnswerSelector(SELECTOR_CLOSE);
    MessageSend(main, MSG_COMMAND, COMMAND_OUTPUT_FILE, 0);
    EXPECT_EQ(EngineState()->inputFile, nullptr);
    EXPECT_EQ(EngineState()->outputFile, nullptr);
    EXPECT_EQ(NameBox(Parts().inputName), TEXT_NO_INPUT_FILE);
    EXPECT_EQ(NameBox(Parts().outputName), TEXT_NO_OUTPUT_FILE);
    Click(Parts().record);
    EXPECT_EQ(EngineState()->mode, MODE_STOPPED);
    EXPECT_EQ(ButtonGetState(Parts().record), BUTTON_UP);
    Block();
    EXPECT_TRUE(g_shown.empty());
    Close();
    EXPECT_EQ(IniValue("InputFile"), "");
    EXPECT_EQ(IniValue("OutputFile"), "");
}

TEST_F(AppMain, ClosingWhileRecordingKeepsWhatWasRecorded) {
    constexpr int RECORDED = 6;
    const std::vector<int16_t> input = Material(RECORDED + 2);
    WriteWave(dir_ / "in.wav", input);
    CreateOutputFile("out.wav");
    WriteIni({{"InputPath", dir_.string()}, {"InputFile", "in.wav"},
              {"OutputPath", dir_.string()}, {"OutputFile", "out.wav"}});
    ASSERT_EQ(VoraStart(nullptr), 1);
    EXPECT_EQ(NameBox(Parts().inputName), (dir_ / "in.wav").string());
    EXPECT_EQ(NameBox(Parts().outputName), (dir_ / "out.wav").string());

    int silentBlocks = 0;
    for (; silentBlocks < 3; ++silentBlocks) Block();  // stopped
    Click(Parts().record);
    ASSERT_EQ(EngineState()->mode, MODE_RECORD);
    EXPECT_EQ(ButtonGetState(Parts().pause), BUTTON_ON);
    for (int i = 0; i < 2; ++i, ++silentBlocks) Block();  // recording begins paused
    Click(Parts().pause);
    ASSERT_EQ(EngineState()->paused.load(), 0);
    for (int i = 0; i < RECORDED; ++i) Block();
    Close();

    // Every block recorded, header sizes matching, marker behind the data.
    const std::vector<uint8_t> out = ReadFile(dir_ / "out.wav");
    const uint32_t dataBytes = RECORDED * BLOCK_BYTES;
    ASSERT_EQ(out.size(), 58u + dataBytes + WAVE_MARKER_BYTES);
    EXPECT_EQ(std::memcmp(out.data(), "RIFF", 4), 0);
    EXPECT_EQ(WaveGet32(out.data() + 4), out.size() - 8);
    EXPECT_EQ(std::memcmp(out.data() + 50, "data", 4), 0);
    EXPECT_EQ(WaveGet32(out.data() + 54), dataBytes);
    EXPECT_EQ(std::memcmp(out.data() + 38, "fact", 4), 0);
    EXPECT_EQ(WaveGet32(out.data() + 46), dataBytes / 4);
    EXPECT_EQ(std::memcmp(out.data() + 58 + dataBytes, "list\x04\0\0\0MINE", 12), 0);

    // What was recorded is the input through the chain, after the silence it was fed first.
    static DspProcessor reference;
    DspProcessorInit(&reference);
    SettingsDefaultParameters(44100, &reference.parameters);
    AudioBlock block{};
    for (int i = 0; i < silentBlocks; ++i) {
        block = AudioBlock{};
        DspProcessorRun(&reference, &block);
    }
    for (int i = 0; i < RECORDED; ++i) {
        std::memcpy(block.samples, input.data() + i * BLOCK_FRAMES * 2, BLOCK_BYTES);
        DspProcessorRun(&reference, &block);
        ASSERT_EQ(std::memcmp(out.data() + 58 + i * BLOCK_BYTES, block.samples, BLOCK_BYTES), 0)
            << "block " << i;
    }
    EXPECT_EQ(IniValue("InputFile"), "in.wav");
    EXPECT_EQ(IniValue("OutputPath"), dir_.string());
}

// A window that counts the hide command, as a tool window would act on it.
int g_hideCommands = 0;
intptr_t ToolProcedure(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    if (m == MSG_COMMAND && CommandId(wp) == COMMAND_HIDE) {
        ++g_hideCommands;
        return 0;
    }
    return WindowDefaultProc(w, m, wp, lp);
}

TEST_F(AppMain, EscAndQGoToTheFocusedWindowAndTheMainWindowIgnoresThem) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    WindowClassInfo info{};
    info.procedure = ToolProcedure;
    info.name = "AppMainTestTool";
    ASSERT_NE(WindowClassRegister(&info), 0u);
    WindowHandle tool = WindowCreate(0, "AppMainTestTool", "tool", STYLE_POPUP | STYLE_CAPTION | STYLE_VISIBLE,
                                     900, 10, 100, 80, main, 0, nullptr, nullptr);
    ASSERT_NE(tool, nullptr);
    g_hideCommands = 0;
    WindowActivate(tool);
    Key(KEY_ESCAPE);
    Key('Q');
    EXPECT_EQ(g_hideCommands, 2);

    WindowActivate(main);
    ASSERT_EQ(WindowGetRoot(WindowGetFocus()), main);
    Key(KEY_ESCAPE);
    Key('Q');
    EXPECT_EQ(g_hideCommands, 2);
    EXPECT_TRUE(WindowIsAlive(main));
    EXPECT_TRUE(WindowIsVisible(main));
    EXPECT_TRUE(WindowIsVisible(tool));
    EXPECT_FALSE(quit_);
    EXPECT_TRUE(g_shown.empty());
    EXPECT_EQ(EngineState()->mode, MODE_STOPPED);
    Close();
}

intptr_t PlainDialogProcedure(WindowHandle, unsigned, uintptr_t, intptr_t) { return 0; }

TEST_F(AppMain, QTypedIntoAModelessDialogIsText) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    static const DialogItem items[] = {{CLASS_EDIT, "", 10, 5, 5, 100, 12, STYLE_BORDER, 0}};
    static const DialogTemplate dialog = {900, "Settings-like", "Arial", 8, 120, 30,
                                          STYLE_POPUP | STYLE_CAPTION | STYLE_VISIBLE, items, 1};
    WindowHandle d = DialogCreateModeless(&dialog, VoraMainWindow(), PlainDialogProcedure, 0);
    ASSERT_NE(d, nullptr);
    WindowActivate(d);
    WindowSetFocus(DialogGetItem(d, 10));
    UiInjectKey('Q', 1);
    Pump();
    UiInjectKey('Q', 0);
    Pump();
    char text[16] = {};
    DialogGetItemText(d, 10, text, sizeof text);
    EXPECT_STRCASEEQ(text, "q");
    EXPECT_TRUE(WindowIsVisible(d));
    Close();
}

TEST_F(AppMain, MovingUpdatesThePlacementAndTheSizeStaysFixed) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    Rect client{};
    WindowGetClientRect(main, &client);
    EXPECT_EQ(client.right, 792);
    EXPECT_EQ(client.bottom, 554);

    WindowMove(main, 205, 154, 900, 700);
    Rect r{};
    WindowGetRect(main, &r);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 600);
    const Rect& kept = MainWindowPlacement()->normalRect;
    EXPECT_EQ(kept.left, 205);
    EXPECT_EQ(kept.top, 154);
    EXPECT_EQ(kept.right - kept.left, 800);
    Close();
    EXPECT_EQ(IniValue("X"), "20");  // 205 of 1024 pixels
    EXPECT_EQ(IniValue("Y"), "20");  // 154 of 768
}

TEST_F(AppMain, PlacementOffTheLeftEdgeIsSavedWrappedAndReadBack) {
    WriteIni({{"X", "4294967294"}, {"Y", "0"}});  // -2 % of the width
    ASSERT_EQ(VoraStart(nullptr), 1);
    EXPECT_EQ(MainWindowPlacement()->normalRect.left, -20);
    Close();
    EXPECT_EQ(IniValue("X"), "4294967294");
}

struct MissingFeature {
    const char* name;
    CpuFeatures features;
    const char* text;
};

void PrintTo(const MissingFeature& m, std::ostream* os) { *os << m.name; }

class ProcessorCheckEnds : public AppMain, public ::testing::WithParamInterface<MissingFeature> {};

TEST_P(ProcessorCheckEnds, BeforeAnyWindowOrSetting) {
    const CpuFeatures features = GetParam().features;
    CpuFeaturesOverride(&features);
    EXPECT_EQ(VoraStart(nullptr), 0);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, GetParam().text);
    EXPECT_EQ(g_shown[0].caption, "VORA");
    EXPECT_EQ(VoraMainWindow(), nullptr);
    EXPECT_EQ(UiWindowAtScreen(400, 300), nullptr);
    EXPECT_FALSE(WaveScriptedIsOpen(0));
    EXPECT_FALSE(WaveScriptedIsOpen(1));
    EXPECT_FALSE(fs::exists(dir_ / PROGRAM_INI_NAME));
}

INSTANTIATE_TEST_SUITE_P(Features, ProcessorCheckEnds,
                         ::testing::Values(MissingFeature{"NoMmx", {0, 1}, PROCESSOR_NO_MMX_TEXT},
                                           MissingFeature{"NoCmov", {1, 0}, PROCESSOR_NO_CMOV_TEXT},
                                           MissingFeature{"Neither", {0, 0}, PROCESSOR_NO_MMX_TEXT}),
                         [](const ::testing::TestParamInfo<MissingFeature>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(AppMain, MainWindowPaintsFrameSeparatorsAndTitles) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    UiPumpPending();
    UiComposeNow(main);
    const Color white = Rgb(255, 255, 255), black = Rgb(0, 0, 0), face = Rgb(192, 192, 192);
    struct Expect { int x, y; Color c; };
    const Expect expected[] = {
        {0, 0, white}, {1, 1, black}, {2, 2, black}, {3, 3, white},
        {791, 300, white}, {790, 300, black}, {400, 553, white},
        {600, 34, white}, {600, 35, black}, {600, 36, black}, {600, 37, white},
        {500, 104, white}, {500, 105, black}, {500, 106, black}, {500, 107, white},
        {87, 400, white}, {88, 400, black}, {89, 400, black}, {90, 400, white},
        {701, 200, white}, {703, 200, black},
        {600, 20, face},                       // beside the transport buttons
    };
    for (const Expect& e : expected)
        EXPECT_EQ(UiReadPixel(main, e.x, e.y), e.c) << e.x << "," << e.y;
    // Each section title leaves dark pixels in its place.
    for (int x : {29, 123, 204, 391, 636, 723}) {
        int dark = 0;
        for (int dy = 0; dy < 16; ++dy)
            for (int dx = 0; dx < 20; ++dx)
                if (ColorRed(UiReadPixel(main, x + dx, 113 + dy)) < 96) ++dark;
        EXPECT_GT(dark, 5) << "title at " << x;
    }
    Close();
}

}  // namespace
