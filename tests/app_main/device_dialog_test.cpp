// The device dialog in the running program (headless, scripted and virtual devices): what
// it lists, what it stores, and how it closes and reopens the engine; start-up with devices
// that cannot be opened.
#include "app/device_dialog.h"
#include "app_fixture.h"

namespace {

using namespace app_main_test;

constexpr const char* CAPTION = "Device Selection";
constexpr const char* FORMAT_MESSAGE = "Wave Header Format Incorrect";

using Step = std::function<void(WindowHandle)>;

WindowHandle Item(WindowHandle dialog, int id) { return DialogGetItem(dialog, id); }

std::string ItemText(WindowHandle dialog, int id) {
    char text[256] = "";
    DialogGetItemText(dialog, id, text, sizeof text);
    return text;
}

std::vector<std::string> Entries(WindowHandle list) {
    std::vector<std::string> entries;
    char text[64];
    for (int i = 0; i < ListBoxGetCount(list); ++i) {
        ListBoxGetText(list, i, text, sizeof text);
        entries.push_back(text);
    }
    return entries;
}

// A click on entry i of a list, as the user makes it.
void ClickEntry(WindowHandle list, int index) {
    const int height = static_cast<int>(MessageSend(list, LIST_GET_ITEM_HEIGHT, 0, 0));
    InjectClick(list, 20, index * height + height / 2);
}

void ClickCentre(WindowHandle control) {
    Rect r{};
    WindowGetClientRect(control, &r);
    InjectClick(control, r.right / 2, r.bottom / 2);
}

void InjectKey(unsigned key) {
    UiInjectKey(key, 1);
    UiInjectKey(key, 0);
}

// While the dialog is open the engine is closed, its files and devices too.
void ExpectEngineClosed(WindowHandle) {
    EXPECT_EQ(EngineIsOpen(), 0);
    EXPECT_EQ(EngineState()->inputFile, nullptr);
    EXPECT_EQ(EngineState()->outputFile, nullptr);
    EXPECT_FALSE(WaveScriptedIsOpen(0));
    EXPECT_FALSE(WaveScriptedIsOpen(1));
}

// A key goes to the window that has the focus when it is injected: one key per step.
const Step TAB = [](WindowHandle) { InjectKey(KEY_TAB); };
const Step CLOSE_BUTTON = [](WindowHandle d) { ClickCentre(Item(d, DEVICE_DIALOG_CLOSE)); };

struct DialogCase {
    const char* name;
    const char* backends;
    std::vector<std::pair<const char*, std::string>> ini;
    std::vector<Step> steps;
    int opened;  // engine running afterwards
    int32_t inputDevice, outputDevice, rate;
    int inputFile;                               // the input file opened again, else the capture device
    std::vector<const char*> messages;           // shown by the dialog, beginnings
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class DeviceDialog : public AppMain, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DeviceDialog, ClosesAndReopensTheEngineWithTheChoice) {
    const DialogCase& c = GetParam();
    ASSERT_EQ(WaveSelectBackends(c.backends), 1);
    WriteWave(dir_ / "in.wav", Material(2));
    CreateOutputFile("out.wav");
    WriteIni({{"InputPath", "."}, {"InputFile", "in.wav"}, {"OutputPath", "."}, {"OutputFile", "out.wav"}});
    WriteIni(c.ini);
    ASSERT_EQ(VoraStart(nullptr), 1);
    g_shown.clear();
    ScriptDialog(CAPTION, c.steps);
    MessageSend(VoraMainWindow(), MSG_COMMAND, COMMAND_DEVICES, 0);
    EXPECT_EQ(g_dialogScript.next, c.steps.size()) << "steps taken";

    const GeneralSettings* s = GeneralSettingsGet();
    EXPECT_EQ(EngineIsOpen(), c.opened);
    EXPECT_EQ(s->inputDevice, c.inputDevice);
    EXPECT_EQ(s->outputDevice, c.outputDevice);
    EXPECT_EQ(s->sampleRate, c.rate);
    EXPECT_EQ(EngineState()->mode, MODE_STOPPED);
    EXPECT_EQ(ButtonGetState(Parts().stop), BUTTON_ON);
    ASSERT_EQ(g_shown.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i) {
        EXPECT_EQ(g_shown[i].text.rfind(c.messages[i], 0), 0u) << g_shown[i].text;
    }
    if (c.opened) {
        EXPECT_EQ(EngineState()->format.samplesPerSec, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(EngineState()->inputDeviceNumber, c.inputDevice);
        EXPECT_EQ(EngineState()->outputDeviceNumber, c.outputDevice);
        EXPECT_EQ(EngineState()->inputFile != nullptr, c.inputFile != 0);
        EXPECT_EQ(NameBox(Parts().inputName),
                  c.inputFile ? (fs::canonical(dir_) / "in.wav").string() : std::string(TEXT_NO_INPUT_FILE));
    }
    // Blocks flow again when the scripted devices were chosen.
    if (c.opened && WaveScriptedIsOpen(1)) Block();
    Close();
    EXPECT_EQ(IniValue("InputDevice"), std::to_string(c.inputDevice));
    EXPECT_EQ(IniValue("OutputDevice"), std::to_string(c.outputDevice));
    EXPECT_EQ(IniValue("SampleRate"), std::to_string(c.rate));
}

const DialogCase DIALOG_CASES[] = {
    {"OpenAndCloseUnchanged", "scripted", {},
     {[](WindowHandle d) {
          ExpectEngineClosed(d);
          EXPECT_EQ(Entries(Item(d, DEVICE_DIALOG_INPUT_LIST)), std::vector<std::string>{"Scripted Capture"});
          EXPECT_EQ(Entries(Item(d, DEVICE_DIALOG_OUTPUT_LIST)), std::vector<std::string>{"Scripted Output"});
          EXPECT_EQ(ItemText(d, DEVICE_DIALOG_INPUT_NAME), "Scripted Capture");
          EXPECT_EQ(ItemText(d, DEVICE_DIALOG_OUTPUT_NAME), "Scripted Output");
          EXPECT_EQ(ButtonGetCheck(Item(d, DEVICE_DIALOG_RATE_44100)), 1);
          EXPECT_EQ(ButtonGetCheck(Item(d, DEVICE_DIALOG_RATE_48000)), 0);
          EXPECT_EQ(WindowIsTopMost(d), 1);
      },
      CLOSE_BUTTON},
     1, 0, 0, 44100, 1, {}},
    // Numbers beyond the lists are shown and stored as 0 as soon as the dialog opens.
    {"SavedNumberBeyondTheListIsZero", "scripted", {{"InputDevice", "5"}, {"OutputDevice", "7"}},
     {[](WindowHandle d) {
          EXPECT_EQ(ListBoxGetSelection(Item(d, DEVICE_DIALOG_INPUT_LIST)), 0);
          EXPECT_EQ(ListBoxGetSelection(Item(d, DEVICE_DIALOG_OUTPUT_LIST)), 0);
          EXPECT_EQ(GeneralSettingsGet()->inputDevice, 0);
          EXPECT_EQ(GeneralSettingsGet()->outputDevice, 0);
          EXPECT_EQ(ItemText(d, DEVICE_DIALOG_OUTPUT_NAME), "Scripted Output");
      },
      CLOSE_BUTTON},
     1, 0, 0, 44100, 1, {}},
    // Virtual devices first, then the scripted ones: the second entries are devices 1.
    {"SecondEntryIsDeviceOne", "virtual,scripted", {},
     {[](WindowHandle d) {
          EXPECT_EQ(Entries(Item(d, DEVICE_DIALOG_INPUT_LIST)),
                    (std::vector<std::string>{"Virtual Test Signal", "Scripted Capture"}));
          EXPECT_EQ(ItemText(d, DEVICE_DIALOG_INPUT_NAME), "Virtual Test Signal");
          ClickEntry(Item(d, DEVICE_DIALOG_INPUT_LIST), 1);
      },
      // The output list by keys, from Close: input name, input list, output name, output list.
      [](WindowHandle d) { WindowSetFocus(Item(d, DEVICE_DIALOG_CLOSE)); }, TAB, TAB, TAB, TAB,
      [](WindowHandle) { InjectKey(KEY_DOWN); },
      [](WindowHandle d) {
          EXPECT_EQ(ItemText(d, DEVICE_DIALOG_INPUT_NAME), "Scripted Capture");
          EXPECT_EQ(ItemText(d, DEVICE_DIALOG_OUTPUT_NAME), "Scripted Output");
          // Typing into a name box changes nothing.
          DialogSetItemText(d, DEVICE_DIALOG_INPUT_NAME, "Virtual Test Signal");
          InjectKey(KEY_RETURN);
      }},
     1, 1, 1, 44100, 1, {}},
    {"EnterActsAsClose", "scripted", {}, {[](WindowHandle) { InjectKey(KEY_RETURN); }},
     1, 0, 0, 44100, 1, {}},
    {"EscDoesNothing", "scripted", {},
     {[](WindowHandle) { InjectKey(KEY_ESCAPE); },
      [](WindowHandle d) {
          EXPECT_TRUE(WindowIsVisible(d));
          ExpectEngineClosed(d);
          UiInjectClose(d);  // the close box applies the choice
      }},
     1, 0, 0, 44100, 1, {}},
    // The files are opened again at the new rate: both are refused, the engine runs without.
    {"RateChangeRefusesAFileOfTheOtherRate", "scripted", {},
     {[](WindowHandle d) { ClickCentre(Item(d, DEVICE_DIALOG_RATE_48000)); },
      [](WindowHandle d) {
          EXPECT_EQ(ButtonGetCheck(Item(d, DEVICE_DIALOG_RATE_44100)), 0);
          CLOSE_BUTTON(d);
      }},
     1, 0, 0, 48000, 0, {FORMAT_MESSAGE, FORMAT_MESSAGE}},
    // Start-up fails for want of devices; the dialog then ends at once with its message.
    {"NoDevicesEndsAtOnce", "", {}, {}, 0, 0, 0, 44100, 0, {DEVICE_DIALOG_NO_DEVICES}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeviceDialog, ::testing::ValuesIn(DIALOG_CASES),
                         [](const ::testing::TestParamInfo<DialogCase>& row) { return std::string(row.param.name); });

// Start-up with devices or a rate that cannot be opened: the program goes on with the
// engine closed after the engine's message, and the dialog repairs it.
struct StartCase {
    const char* key;
    const char* value;
    const char* message;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.key << "=" << c.value; }

class BadDevicesAtStart : public AppMain, public ::testing::WithParamInterface<StartCase> {};

TEST_P(BadDevicesAtStart, KeepTheProgramAndTheDialogRepairsIt) {
    const StartCase& c = GetParam();
    WriteIni({{c.key, c.value}});
    ASSERT_EQ(VoraStart(nullptr), 1);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, c.message);
    EXPECT_EQ(g_shown[0].caption, "VORA");
    EXPECT_TRUE(WindowIsVisible(VoraMainWindow()));
    EXPECT_EQ(EngineIsOpen(), 0);
    EXPECT_FALSE(WaveScriptedIsOpen(0));
    EXPECT_FALSE(WaveScriptedIsOpen(1));
    Pump();
    EXPECT_FALSE(quit_);

    // Through the menu, as the user opens it; a rate other than 44100 shows as 48000.
    g_shown.clear();
    Rect r{};
    ASSERT_EQ(MenuBarEntryRect(VoraMainWindow(), 0, &r), 1);  // "&Devices"
    ScriptDialog(CAPTION, {[](WindowHandle d) {
                               if (!ButtonGetCheck(Item(d, DEVICE_DIALOG_RATE_44100)))
                                   ClickCentre(Item(d, DEVICE_DIALOG_RATE_44100));
                           },
                           CLOSE_BUTTON});
    UiInjectMouseButton((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
    UiInjectMouseButton((r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
    Pump();
    EXPECT_EQ(g_dialogScript.runs, 1);
    EXPECT_TRUE(g_shown.empty()) << g_shown.front().text;
    EXPECT_EQ(EngineIsOpen(), 1);
    Block();
    Close();
    EXPECT_EQ(IniValue("OutputDevice"), "0");
    EXPECT_EQ(IniValue("InputDevice"), "0");
    EXPECT_EQ(IniValue("SampleRate"), "44100");
}

INSTANTIATE_TEST_SUITE_P(Keys, BadDevicesAtStart,
                         ::testing::Values(StartCase{"OutputDevice", "99", "Failed To Open Wave Out Device"},
                                           StartCase{"InputDevice", "-1", "Failed To Open Wave In Device"},
                                           StartCase{"SampleRate", "abc", "Failed To Open Wave Out Device"}),
                         [](const ::testing::TestParamInfo<StartCase>& row) { return std::string(row.param.key); });

// A lost device closes the engine; the dialog brings it back.
TEST_F(AppMain, LostDeviceComesBackThroughTheDialog) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    Click(Parts().play);
    Block();
    WaveScriptedUnplug(0);
    for (int i = 0; i < 200 && g_shown.empty(); ++i) {
        usleep(10000);
        Pump();
    }
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, "Wave Out Device Lost: Scripted Output");
    EXPECT_EQ(EngineIsOpen(), 0);
    EXPECT_EQ(EngineState()->mode, MODE_STOPPED);

    ScriptDialog(CAPTION, {CLOSE_BUTTON});
    MessageSend(VoraMainWindow(), MSG_COMMAND, COMMAND_DEVICES, 0);
    EXPECT_EQ(EngineIsOpen(), 1);
    EXPECT_EQ(g_shown.size(), 1u);
    Block();
    Click(Parts().play);
    Block();
    EXPECT_EQ(EngineState()->mode, MODE_PLAY);
    Close();
}

// A close that fails leaves the devices open; the dialog closes them before it opens the
// engine again, and does not open it over devices that still cannot be closed.
TEST_F(AppMain, DialogClosesDevicesAFailedCloseLeftOpen) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    Block();
    WaveScriptedRefuse(1, WAVE_OP_RESET);
    ScriptDialog(CAPTION, {[](WindowHandle) { EXPECT_TRUE(WaveScriptedIsOpen(1)); }, CLOSE_BUTTON});
    MessageSend(VoraMainWindow(), MSG_COMMAND, COMMAND_DEVICES, 0);
    const std::string resetFailed = "Failed To Reset Wave In\r\nSystem May Be Unstable";
    ASSERT_EQ(g_shown.size(), 2u);  // at opening, and the second try at closing
    EXPECT_EQ(g_shown[0].text, resetFailed);
    EXPECT_EQ(g_shown[1].text, resetFailed);
    EXPECT_TRUE(WaveScriptedIsOpen(1));
    EXPECT_EQ(EngineState()->halted, 1);

    // The device recovers while the dialog is open: closing it opens the engine cleanly.
    g_shown.clear();
    ScriptDialog(CAPTION, {[](WindowHandle) { WaveScriptedClear(); }, CLOSE_BUTTON});
    WaveScriptedRefuse(1, WAVE_OP_RESET);
    MessageSend(VoraMainWindow(), MSG_COMMAND, COMMAND_DEVICES, 0);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, resetFailed);
    EXPECT_EQ(EngineIsOpen(), 1);
    EXPECT_EQ(EngineState()->halted, 0);
    Block();
    Close();
}

// A picture of the dialog as it opens, read back from the file.
TEST_F(AppMain, DeviceDialogScreenshot) {
    ASSERT_EQ(WaveSelectBackends("virtual,scripted"), 1);
    WriteIni({{"InputDevice", "1"}, {"OutputDevice", "1"}});
    ASSERT_EQ(VoraStart(nullptr), 1);
    const std::string path = ScreenshotPath("device-dialog.png");
    struct Probe {
        Point at;  // dialog client coordinates
        Color color;
    };
    static std::vector<Probe> probes;
    probes.clear();
    ScriptDialog(CAPTION, {[&path](WindowHandle d) {
                               ASSERT_EQ(UiSavePng(d, path.c_str()), 1);
                               Point origin{0, 0};
                               WindowClientToScreen(d, &origin);
                               const auto inDialog = [&](WindowHandle item, int x, int y) {
                                   Point p{x, y};
                                   WindowClientToScreen(item, &p);
                                   return Point{p.x - origin.x, p.y - origin.y};
                               };
                               // The selected entry (device 1) is highlighted, the first one not.
                               WindowHandle list = Item(d, DEVICE_DIALOG_INPUT_LIST);
                               const int h = static_cast<int>(MessageSend(list, LIST_GET_ITEM_HEIGHT, 0, 0));
                               probes.push_back({inDialog(list, 1, h / 2), Rgb(255, 255, 255)});
                               probes.push_back({inDialog(list, 1, h + h / 2), SystemColor(SYSCOLOR_HIGHLIGHT)});
                               // The name box above the list holds dark text.
                               int dark = 0;
                               for (int y = 0; y < 12; ++y)
                                   for (int x = 2; x < 60; ++x) {
                                       const Point p = inDialog(Item(d, DEVICE_DIALOG_INPUT_NAME), x, y);
                                       if (ColorRed(UiReadPixel(d, p.x, p.y)) < 96) ++dark;
                                   }
                               EXPECT_GT(dark, 20);
                           },
                           CLOSE_BUTTON});
    MessageSend(VoraMainWindow(), MSG_COMMAND, COMMAND_DEVICES, 0);
    ASSERT_EQ(probes.size(), 2u);
    std::vector<Color> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(LoadPng(path, &pixels, &width, &height));
    for (const Probe& p : probes) {
        ASSERT_TRUE(p.at.x >= 0 && p.at.x < width && p.at.y >= 0 && p.at.y < height);
        EXPECT_EQ(pixels[static_cast<size_t>(p.at.y * width + p.at.x)], p.color) << p.at.x << "," << p.at.y;
    }
    Close();
}

}  // namespace

namespace {

// What the program's own message boxes did while the device dialog was open.
struct BoxWatch {
    WindowHandle dialog = nullptr;
    int dialogTurns = 0;
    std::vector<WindowHandle> boxes;
    std::vector<std::string> texts;
    bool answering = false;
    int boxTopMost = -1, dialogEnabled = -1, mainEnabled = -1;
    WindowHandle atBoxCentre = nullptr;
};

std::string TextOf(WindowHandle w) {
    char text[256] = "";
    WindowGetText(w, text, sizeof text);
    return text;
}

void WatchBoxes(WindowHandle modal, void* data) {
    auto* w = static_cast<BoxWatch*>(data);
    if (TextOf(modal) == CAPTION) {
        if (w->dialogTurns++ == 0) {
            w->dialog = modal;
            ClickCentre(Item(modal, DEVICE_DIALOG_CLOSE));
        } else if (w->dialogTurns > 50) {
            ADD_FAILURE() << "the device dialog stays open";
            MessagePost(modal, MSG_CLOSE, 0, 0);
            return;
        }
        MessagePost(modal, MSG_NULL, 0, 0);
        return;
    }
    // A message box.
    if (std::find(w->boxes.begin(), w->boxes.end(), modal) == w->boxes.end()) {
        w->boxes.push_back(modal);
        w->texts.push_back(TextOf(DialogGetItem(modal, 0xFFFF)));
        if (w->boxes.size() == 1) {
            w->boxTopMost = WindowIsTopMost(modal);
            w->dialogEnabled = WindowIsEnabled(w->dialog);
            w->mainEnabled = WindowIsEnabled(VoraMainWindow());
            Rect r{};
            WindowGetRect(modal, &r);
            w->atBoxCentre = WindowGetRoot(UiWindowAtScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            // A second Close while the box is open.
            ClickCentre(Item(w->dialog, DEVICE_DIALOG_CLOSE));
        }
        MessagePost(modal, MSG_NULL, 0, 0);
        return;
    }
    MessageSend(modal, MSG_COMMAND, MB_ANSWER_OK, 0);
}

}  // namespace

// The engine's message from the dialog's Close stands above the top-most dialog, and the
// dialog takes no second Close while it is open.
TEST_F(AppMain, DeviceDialogMessageStandsAboveItAndBlocksASecondClose) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    Block();
    WaveScriptedRefuse(0, WAVE_OP_OPEN);
    MessageBoxSetResponder(nullptr, nullptr);  // real boxes, driven by the idle hook
    BoxWatch watch;
    ModalSetIdleHook(WatchBoxes, &watch);
    MessageSend(VoraMainWindow(), MSG_COMMAND, COMMAND_DEVICES, 0);
    ModalSetIdleHook(nullptr, nullptr);
    MessageBoxSetResponder(Responder, nullptr);
    EXPECT_EQ(watch.texts, std::vector<std::string>{"Failed To Open Wave Out Device"});
    EXPECT_EQ(watch.boxTopMost, 1);
    EXPECT_EQ(watch.dialogEnabled, 0);
    EXPECT_EQ(watch.mainEnabled, 0);
    EXPECT_EQ(watch.atBoxCentre, watch.boxes.empty() ? nullptr : watch.boxes[0]);
    EXPECT_EQ(EngineIsOpen(), 0);
    WaveScriptedClear();
    Close();
}
