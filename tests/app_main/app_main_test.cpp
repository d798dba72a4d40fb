// The program from start-up to shutdown on the headless window system with scripted wave
// devices: the test decides when each capture block arrives.
#include "app_fixture.h"
#include "app/perf_meter.h"

namespace {

using namespace app_main_test;

// The scratch directory starts without an ini file, so the values checked before Block() come from
// built-in defaults and the ones read after Close() come from the file the exit has just written.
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
    // The streamed text is evaluated only when the expectation fails, so front() is not reached
    // while the list is empty.
    EXPECT_TRUE(g_shown.empty()) << g_shown.front().text;
    ASSERT_TRUE(fs::exists(dir_ / PROGRAM_INI_NAME));
    // IniValue gives "<missing>" for an absent key, so comparing with "" proves that these keys
    // were written with an empty value and not left out.
    for (const char* key : {"InputFile", "InputPath", "OutputFile", "OutputPath"}) {
        EXPECT_EQ(IniValue(key), "") << key;
    }
    EXPECT_EQ(IniValue("OutputDevice"), "0");
    EXPECT_EQ(IniValue("InputDevice"), "0");
    EXPECT_EQ(IniValue("SampleRate"), "44100");
    // Default place 10 % / 10 % of the 1024 x 768 screen, held to 800 x 600.
    EXPECT_EQ(IniValue("X"), "10");
    EXPECT_EQ(IniValue("Y"), "10");
    // The fixed window is 800 of 1024 pixels wide and 600 of 768 high. Both come to 78.125 %,
    // saved as 78.
    EXPECT_EQ(IniValue("Width"), "78");
    EXPECT_EQ(IniValue("Height"), "78");
    // Just the presence of the show state is checked here; its values are covered by the placement
    // tests further down.
    EXPECT_NE(IniValue("Status"), "<missing>");
}

// The request is refused before the main window exists and again after it is gone. In between it
// ends the program by the ordinary way out, with the engine closed and the settings saved.
TEST_F(AppMain, CloseRequestFromAnotherThreadShutsDownNormally) {
    EXPECT_EQ(VoraRequestClose(), 0);  // no main window yet
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    int asked = 0;
    // The join comes before the message loop runs, so the request has to return without waiting
    // for the main thread, or this line would hang. It also makes reading asked afterwards free of
    // a race.
    std::thread([&asked] { asked = VoraRequestClose(); }).join();
    EXPECT_EQ(asked, 1);
    // The request is already pending when the loop starts, and handling it is what lets this call
    // return.
    EXPECT_EQ(VoraRunLoop(), 1);
    EXPECT_FALSE(WindowIsAlive(main));
    EXPECT_EQ(EngineIsOpen(), 0);
    EXPECT_EQ(IniValue("SampleRate"), "44100");
    EXPECT_EQ(VoraRequestClose(), 0);
}

TEST_F(AppMain, IniNumbersAreHandedToTheDevicesAsRead) {
    // Text in front of a number is skipped, so "rate 22050" reads as 22050. A device number keeps
    // its minus sign, unlike the placement keys, where "-100" reads as 0.
    WriteIni({{"SampleRate", "rate 22050"}, {"InputDevice", "-1"}, {"OutputDevice", "0"}});
    ASSERT_EQ(VoraStart(nullptr), 1);
    EXPECT_EQ(GeneralSettingsGet()->sampleRate, 22050);
    EXPECT_EQ(GeneralSettingsGet()->inputDevice, -1);
    EXPECT_EQ(EngineState()->format.samplesPerSec, 22050u);
    EXPECT_EQ(EngineState()->inputDeviceNumber, -1);
    // One box in all: the refused input device is reported once, and start-up still returns 1.
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, "Failed To Open Wave In Device");
    // The program goes on with the engine closed, and keeps the numbers as they were read.
    EXPECT_EQ(EngineIsOpen(), 0);
    Close();
    // The number that was read is written back, not the text it came from: "rate 22050" has become
    // "22050".
    EXPECT_EQ(IniValue("SampleRate"), "22050");
    EXPECT_EQ(IniValue("InputDevice"), "-1");
}

// The engine must be running and have taken a block before the device goes, so that the loss hits
// a stream in use. The program has to report it, close the engine and put the transport buttons
// back to stopped.
TEST_F(AppMain, LostCaptureDeviceClosesTheEngineThroughTheMainWindow) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    Click(Parts().play);
    Block();
    WaveScriptedUnplug(1);
    // The report arrives as messages that need Pump() to be handled, so the test alternates
    // waiting and pumping, for up to 200 turns of 10 ms, and leaves as soon as a box has been
    // recorded.
    for (int i = 0; i < 200 && g_shown.empty(); ++i) {
        usleep(10000);
        Pump();
    }
    ASSERT_EQ(g_shown.size(), 1u);
    // rfind with position 0 matches at the start of the text or nowhere, which makes this a prefix
    // test; whatever follows the prefix may vary.
    EXPECT_EQ(g_shown[0].text.rfind("Wave In Device Lost", 0), 0u) << g_shown[0].text;
    EXPECT_EQ(EngineIsOpen(), 0);
    EXPECT_EQ(ButtonGetState(Parts().stop), BUTTON_ON);
    EXPECT_EQ(ButtonGetState(Parts().play), BUTTON_UP);
    Close();
}

// Opens the Help popup once for each of its two entries. The message boxes are answered by
// Responder, which records them in order, so entry 0 fills g_shown[0] and entry 1 fills
// g_shown[1].
TEST_F(AppMain, HelpMenuShowsTheAboutAndHelpFileBoxes) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    for (int entry : {0, 1}) {
        Rect r{};
        ASSERT_EQ(MenuBarEntryRect(main, 3, &r), 1);  // "&Help"
        // Armed before the click on the bar: the helper's timer looks every 10 ms for an open
        // popup and clicks the entry once it finds one, so it may start while no popup is there
        // yet.
        AnswerPopup(entry);
        UiInjectMouseButton((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
        UiInjectMouseButton((r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
        // Entry 0 waits until one box has been recorded, entry 1 until there are two. The limit of
        // 100 turns of 5 ms turns a popup that never opens into a failed count below instead of a
        // hang.
        for (int i = 0; i < 100 && g_shown.size() <= static_cast<size_t>(entry); ++i) {
            usleep(5000);
            Pump();
        }
    }
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_NE(g_shown[0].text.find("VORA"), std::string::npos);
    EXPECT_NE(g_shown[1].text.find("help"), std::string::npos);
    for (const Shown& s : g_shown) EXPECT_EQ(s.caption, "VORA");
    // The window commands show no message box.
    g_shown.clear();
    // The boxes recorded from the Help menu are cleared first, so whatever the list holds
    // afterwards was caused by these two commands.
    for (unsigned command : {COMMAND_SETTINGS, COMMAND_CPU_USAGE})
        MessageSend(main, MSG_COMMAND, command, 0);
    EXPECT_TRUE(g_shown.empty());
    Close();
}

// The same three commands are sent twice. While playing, each has to answer with a busy box and
// change nothing; once stopped, each has to open its dialog without a box.
TEST_F(AppMain, FileAndDeviceCommandsAreRefusedWhilePlaying) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    Click(Parts().play);
    ASSERT_EQ(EngineState()->mode, MODE_PLAY);
    // Command 104 is the device selection. MessageSend returns after the command has been handled,
    // so the three boxes are recorded in the order of this list.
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
        // The selector is modal and MessageSend does not return until it closes, so the timer that
        // presses its button has to be set before the command is sent.
        AnswerSelector(SELECTOR_QUIT);
        MessageSend(main, MSG_COMMAND, command, 0);
        // The command number doubles as the expected count: one caption after the input file
        // command, two after the output file command. This holds only while those ids are 1 and 2.
        EXPECT_EQ(g_selectorCaptions.size(), command);
    }
    EXPECT_EQ(g_selectorCaptions[0], "Input File Selection");
    EXPECT_EQ(g_selectorCaptions[1], "Output File Selection");
    // The single step clicks item 103, which has to end the dialog; if it were still open on the
    // next idle turn, DialogScriptIdle would record a failure and close it.
    ScriptDialog("Device Selection", {[](WindowHandle d) { ButtonClick(DialogGetItem(d, 103)); }});
    MessageSend(main, MSG_COMMAND, 104u, 0);
    // Without this count the test would also pass if the dialog never appeared, because a script
    // whose caption is not met runs no steps and reports nothing.
    EXPECT_EQ(g_dialogScript.runs, 1);
    EXPECT_TRUE(g_shown.empty());
    Close();
}

// Leaves the selector once with Quit for the input file, then with Close for both files, and
// checks that the engine, the name boxes and the saved keys agree after each.
TEST_F(AppMain, SelectorKeepsOrDropsTheFiles) {
    WriteWave(dir_ / "in.wav", Material(2));
    CreateOutputFile("out.wav");
    // The folder is given as "." on purpose, so the name box can show an absolute path only if the
    // program resolves it.
    WriteIni({{"InputPath", "."}, {"InputFile", "in.wav"}, {"OutputPath", "."}, {"OutputFile", "out.wav"}});
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    // Remembered so that Quit can be checked by pointer: the engine has to hold the same WaveFile
    // object afterwards, not just a file of the same name.
    WaveFile* input = EngineState()->inputFile;
    ASSERT_NE(input, nullptr);
    // The name box shows the absolute path, as after a choice in the selector.
    EXPECT_EQ(NameBox(Parts().inputName), (std::filesystem::canonical(dir_) / "in.wav").string());

    // Quit keeps the same file: neither the file nor the name box changes.
    AnswerSelector(SELECTOR_QUIT);
    MessageSend(main, MSG_COMMAND, COMMAND_INPUT_FILE, 0);
    EXPECT_EQ(EngineState()->inputFile, input);
    EXPECT_EQ(NameBox(Parts().inputName), (std::filesystem::canonical(dir_) / "in.wav").string());

    // Close drops them: the capture device is the input, and RECORD is refused.
    AnswerSelector(SELECTOR_CLOSE);
    MessageSend(main, MSG_COMMAND, COMMAND_INPUT_FILE, 0);
    AnswerSelector(SELECTOR_CLOSE);
    MessageSend(main, MSG_COMMAND, COMMAND_OUTPUT_FILE, 0);
    EXPECT_EQ(EngineState()->inputFile, nullptr);
    EXPECT_EQ(EngineState()->outputFile, nullptr);
    EXPECT_EQ(NameBox(Parts().inputName), TEXT_NO_INPUT_FILE);
    EXPECT_EQ(NameBox(Parts().outputName), TEXT_NO_OUTPUT_FILE);
    // With no output file there is nothing to record into, so the click leaves the engine stopped
    // and the button springs back up.
    Click(Parts().record);
    EXPECT_EQ(EngineState()->mode, MODE_STOPPED);
    EXPECT_EQ(ButtonGetState(Parts().record), BUTTON_UP);
    // A block arriving with both files dropped shows that the engine still runs on the capture
    // device.
    Block();
    EXPECT_TRUE(g_shown.empty());
    Close();
    // Dropped files are saved as empty names, so the next start does not open them again.
    EXPECT_EQ(IniValue("InputFile"), "");
    EXPECT_EQ(IniValue("OutputFile"), "");
}

// Records six blocks from a file, closes without pressing STOP, then checks the output byte by
// byte: first the header and the chunk sizes, then the audio against a second processor fed with
// the same blocks.
TEST_F(AppMain, ClosingWhileRecordingKeepsWhatWasRecorded) {
    constexpr int RECORDED = 6;
    // Two blocks more than are recorded, so the input does not run out before the window is
    // closed.
    const std::vector<int16_t> input = Material(RECORDED + 2);
    WriteWave(dir_ / "in.wav", input);
    CreateOutputFile("out.wav");
    WriteIni({{"InputPath", dir_.string()}, {"InputFile", "in.wav"},
              {"OutputPath", dir_.string()}, {"OutputFile", "out.wav"}});
    ASSERT_EQ(VoraStart(nullptr), 1);
    EXPECT_EQ(NameBox(Parts().inputName), (dir_ / "in.wav").string());
    EXPECT_EQ(NameBox(Parts().outputName), (dir_ / "out.wav").string());

    // Counts the blocks the processor sees before the take: three while stopped and two while
    // paused, five in all. The reference below needs the same number, because the processor
    // carries state from block to block.
    int silentBlocks = 0;
    for (; silentBlocks < 3; ++silentBlocks) Block();  // stopped
    Click(Parts().record);
    ASSERT_EQ(EngineState()->mode, MODE_RECORD);
    EXPECT_EQ(ButtonGetState(Parts().pause), BUTTON_ON);
    for (int i = 0; i < 2; ++i, ++silentBlocks) Block();  // recording begins paused
    Click(Parts().pause);
    // Nothing is written while paused, so the blocks that follow count as recorded only if the
    // pause is really off here.
    ASSERT_EQ(EngineState()->paused.load(), 0);
    for (int i = 0; i < RECORDED; ++i) Block();
    Close();

    // Every block recorded, header sizes matching, marker behind the data.
    const std::vector<uint8_t> out = ReadFile(dir_ / "out.wav");
    const uint32_t dataBytes = RECORDED * BLOCK_BYTES;
    // The 58 bytes in front of the data are the RIFF header (12), the format chunk (8 + 18), the
    // fact chunk (8 + 4) and the data chunk's header (8). That puts "fact" at 38, "data" at 50 and
    // the first sample at 58.
    ASSERT_EQ(out.size(), 58u + dataBytes + WAVE_MARKER_BYTES);
    EXPECT_EQ(std::memcmp(out.data(), "RIFF", 4), 0);
    // A RIFF size leaves out its own 8-byte header but counts all that follows, so the marker
    // behind the data is included.
    EXPECT_EQ(WaveGet32(out.data() + 4), out.size() - 8);
    EXPECT_EQ(std::memcmp(out.data() + 50, "data", 4), 0);
    EXPECT_EQ(WaveGet32(out.data() + 54), dataBytes);
    EXPECT_EQ(std::memcmp(out.data() + 38, "fact", 4), 0);
    // The fact chunk counts frames, and a frame of two 16-bit channels takes 4 bytes.
    EXPECT_EQ(WaveGet32(out.data() + 46), dataBytes / 4);
    // The marker is a chunk of its own: the id "list", the length 4 in little-endian order and
    // "MINE". Zero bytes inside it rule out a string comparison, hence memcmp over 12 bytes.
    EXPECT_EQ(std::memcmp(out.data() + 58 + dataBytes, "list\x04\0\0\0MINE", 12), 0);

    // What was recorded is the input through the chain, after the silence it was fed first.
    static DspProcessor reference;
    // The reference begins as the program's processor does in SetUp, then gets the default
    // parameters for 44100 Hz, the rate the program runs at when the ini names none.
    DspProcessorInit(&reference);
    SettingsDefaultParameters(44100, &reference.parameters);
    AudioBlock block{};
    for (int i = 0; i < silentBlocks; ++i) {
        // Cleared on each turn because DspProcessorRun works in place: after a call the block
        // holds the output, which must not be fed in again as silence.
        block = AudioBlock{};
        DspProcessorRun(&reference, &block);
    }
    for (int i = 0; i < RECORDED; ++i) {
        // The input is indexed in samples, two to a frame, and the file in bytes. Block 2
        // therefore starts at sample 4 * BLOCK_FRAMES here and at byte 58 + 2 * BLOCK_BYTES below.
        std::memcpy(block.samples, input.data() + i * BLOCK_FRAMES * 2, BLOCK_BYTES);
        DspProcessorRun(&reference, &block);
        // The match has to be exact. One silent block too many or too few before the take, or a
        // different parameter, would be enough to change the samples.
        ASSERT_EQ(std::memcmp(out.data() + 58 + i * BLOCK_BYTES, block.samples, BLOCK_BYTES), 0)
            << "block " << i;
    }
    EXPECT_EQ(IniValue("InputFile"), "in.wav");
    EXPECT_EQ(IniValue("OutputPath"), dir_.string());
}

// The old file holds ten blocks and the new take three. Closing has to shorten the file as well as
// correct its sizes, or seven old blocks would remain behind the new ones.
TEST_F(AppMain, ClosingWhileRecordingOverALongerTakeCutsItWhereItStopped) {
    WriteWave(dir_ / "in.wav", Material(4));
    WriteWave(dir_ / "out.wav", Material(10));  // the older, longer take
    WriteIni({{"InputPath", dir_.string()}, {"InputFile", "in.wav"},
              {"OutputPath", dir_.string()}, {"OutputFile", "out.wav"}});
    ASSERT_EQ(VoraStart(nullptr), 1);
    Click(Parts().record);
    // Recording begins paused, so this click is what starts the writing.
    Click(Parts().pause);
    ASSERT_EQ(EngineState()->paused.load(), 0);
    for (int i = 0; i < 3; ++i) Block();
    Close();
    const std::vector<uint8_t> out = ReadFile(dir_ / "out.wav");
    // WriteWave makes a plain 44-byte header without fact chunk or marker, and recording over the
    // file keeps that layout. This is why the data starts at 44 here and at 58 in a file the
    // program created.
    ASSERT_EQ(out.size(), 44u + 3 * BLOCK_BYTES);  // nothing of the older take behind it
    EXPECT_EQ(WaveGet32(out.data() + 4), out.size() - 8);
    EXPECT_EQ(WaveGet32(out.data() + 40), 3u * BLOCK_BYTES);
}

// A window that counts the hide command, as a tool window would act on it.
int g_hideCommands = 0;
// Counts the command but does not hide the window, so the test can press a second key and still
// find the tool window visible at the end.
intptr_t ToolProcedure(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    if (m == MSG_COMMAND && CommandId(wp) == COMMAND_HIDE) {
        ++g_hideCommands;
        return 0;
    }
    return WindowDefaultProc(w, m, wp, lp);
}

// Esc and Q both become the hide command for the window that has the focus. The tool window has to
// receive one for each key; the main window gets the same two keys and must stay as it is.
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
    // Checks the precondition: the focus may sit on a child, so the root window is compared. If
    // the focus had stayed in the tool window, the keys below would go to the wrong place.
    ASSERT_EQ(WindowGetRoot(WindowGetFocus()), main);
    Key(KEY_ESCAPE);
    Key('Q');
    // Still 2: the keys pressed in the main window are not passed on to the tool window it owns.
    EXPECT_EQ(g_hideCommands, 2);
    EXPECT_TRUE(WindowIsAlive(main));
    EXPECT_TRUE(WindowIsVisible(main));
    EXPECT_TRUE(WindowIsVisible(tool));
    EXPECT_FALSE(quit_);
    EXPECT_TRUE(g_shown.empty());
    EXPECT_EQ(EngineState()->mode, MODE_STOPPED);
    Close();
}

// Handles no message itself, so the edit field's behaviour in the next test owes nothing to this
// procedure.
intptr_t PlainDialogProcedure(WindowHandle, unsigned, uintptr_t, intptr_t) { return 0; }

// Q hides a tool window, but in a dialog with an edit field it has to arrive as a letter. The test
// types it and then checks both that the text is there and that the dialog is still visible.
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
    // Upper or lower case depends on the shift state, which is not the point here, so both are
    // accepted.
    EXPECT_STRCASEEQ(text, "q");
    EXPECT_TRUE(WindowIsVisible(d));
    Close();
}

TEST_F(AppMain, SettingsCommandShowsTheSelectorOnTheScreenAndEscHidesIt) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle selector = Parts().settingsSelector;
    ASSERT_NE(selector, nullptr);
    EXPECT_FALSE(WindowIsVisible(selector));  // created hidden
    char title[64];
    WindowGetText(selector, title, sizeof title);
    EXPECT_STREQ(title, "Settings File <  >");
    // Somewhere off the screen, as a placement from another screen could leave it.
    WindowSetPosition(selector, nullptr, -5000, 4000, 0, 0, POSITION_NO_SIZE);
    MessageSend(VoraMainWindow(), MSG_COMMAND, COMMAND_SETTINGS, 0);
    EXPECT_TRUE(WindowIsVisible(selector));
    Rect r{};
    WindowGetRect(selector, &r);
    // The command has to bring the window back before showing it: left was -5000 and top 4000, so
    // both the upper left corner and the vertical position must have changed.
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LT(r.top, 4000);
    WindowActivate(selector);
    Key(KEY_ESCAPE);
    EXPECT_FALSE(WindowIsVisible(selector));
    EXPECT_TRUE(WindowIsAlive(selector));
    Close();
    char file[16] = "?";
    // The default is empty, so "set" can only come from the key the selector wrote when it was
    // destroyed.
    ProfileGetString("GENERAL", "Settings Extension", "", file, sizeof file, (dir_ / PROGRAM_INI_NAME).c_str());
    EXPECT_STREQ(file, "set");
}

// The window can be moved but not resized. The program's own record of the placement has to follow
// the move, because that record is what is saved at exit.
TEST_F(AppMain, MovingUpdatesThePlacementAndTheSizeStaysFixed) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    Rect client{};
    WindowGetClientRect(main, &client);
    // The frame, caption and menu bar take 8 pixels of the 800 and 46 of the 600, which leaves 792
    // x 554 for the client area. The layout tests below rely on these numbers.
    EXPECT_EQ(client.right, 792);
    EXPECT_EQ(client.bottom, 554);

    // Asks for 900 x 700 along with the new position: the position is taken, the size stays at 800
    // x 600.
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

TEST_F(AppMain, PlacementOffTheScreenIsBroughtBackAtStartUp) {
    // 800 x 600 on the 1024 x 768 screen: the window fits from (0, 0) to (224, 168).
    struct Case {
        const char* x;
        const char* y;
        int left, top;
        const char* savedX;
        const char* savedY;
    };
    // A percentage is turned into pixels and the result held to the allowed range. In the first
    // row 99999 % lies far to the right and ends at 1024 - 800 = 224, saved as 22 (21.9 %), while
    // 10 % of 768 is 76.8, so the top is 77.
    const Case cases[] = {
        {"99999", "10", 224, 77, "22", "10"},
        {"4294967196", "200", 0, 168, "0", "22"},  // -100 %, off the bottom
        {"-100", "200", 0, 168, "0", "22"},        // a minus sign is no digit: X reads as 0
        {"4294967294", "0", 0, 0, "0", "0"},       // -2 %: left edge at -20
        {"20", "20", 205, 154, "20", "20"},        // on the screen: left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("X=") + c.x + " Y=" + c.y);
        // The ini file is kept from round to round and holds what the previous exit saved. X and Y
        // are overwritten here, and the other keys stay as the program wrote them.
        WriteIni({{"X", c.x}, {"Y", c.y}});
        ASSERT_EQ(VoraStart(nullptr), 1);
        Rect r{};
        WindowGetRect(VoraMainWindow(), &r);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right - r.left, 800);
        EXPECT_EQ(r.bottom - r.top, 600);
        EXPECT_EQ(MainWindowPlacement()->normalRect.left, c.left);
        EXPECT_EQ(MainWindowPlacement()->normalRect.top, c.top);
        EXPECT_TRUE(g_shown.empty());
        Close();
        EXPECT_EQ(IniValue("X"), c.savedX);
        EXPECT_EQ(IniValue("Y"), c.savedY);
        // A fresh window system, as for a new process.
        VoraReset();
        // Each round starts the program again within one process, so the window system is shut
        // down and opened anew, after VoraReset has run.
        UiShutdown();
        ASSERT_EQ(UiInit("headless"), 1);
        // Close() skips the message loop when this is set, so a value left from an earlier round
        // would keep the next window from being closed.
        quit_ = false;
    }
}

TEST_F(AppMain, WindowLeftOffTheLeftEdgeIsSavedWrapped) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowMove(VoraMainWindow(), -20, 0, 800, 600);
    EXPECT_EQ(MainWindowPlacement()->normalRect.left, -20);
    Close();
    // The percentage is saved as an unsigned 32-bit number: -20 pixels are -1.95 %, rounded to -2,
    // and 4294967296 - 2 gives 4294967294. The placement test above shows the same text being read
    // back as -20 pixels and then moved to 0.
    EXPECT_EQ(IniValue("X"), "4294967294");  // -2 % of 1024 pixels
}

// One row of the processor check: a name for the test, the features pretended to be present and
// the message expected.
struct MissingFeature {
    const char* name;
    CpuFeatures features;
    const char* text;
};

// Google Test finds this by argument lookup and prints the row's name in its reports; without it a
// failure would show the struct as raw bytes.
void PrintTo(const MissingFeature& m, std::ostream* os) { *os << m.name; }

// Joins the program fixture with the parameter, so each row gets its own scratch directory and a
// window system of its own.
class ProcessorCheckEnds : public AppMain, public ::testing::WithParamInterface<MissingFeature> {};

// A processor lacking a feature has to stop the start before it leaves a trace: one message box,
// then no window, no open device and no ini file.
TEST_P(ProcessorCheckEnds, BeforeAnyWindowOrSetting) {
    const CpuFeatures features = GetParam().features;
    // TearDown takes the override away again, so the tests that follow see the real processor.
    CpuFeaturesOverride(&features);
    EXPECT_EQ(VoraStart(nullptr), 0);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, GetParam().text);
    EXPECT_EQ(g_shown[0].caption, "VORA");
    EXPECT_EQ(VoraMainWindow(), nullptr);
    // This point lies well inside the default place of the main window, so finding no window there
    // shows that none was put on the screen.
    EXPECT_EQ(UiWindowAtScreen(400, 300), nullptr);
    EXPECT_FALSE(WaveScriptedIsOpen(0));
    EXPECT_FALSE(WaveScriptedIsOpen(1));
    EXPECT_FALSE(fs::exists(dir_ / PROGRAM_INI_NAME));
}

// With both features missing the MMX text is expected, which fixes the order of the checks: MMX
// first, and one message even when two things are lacking.
INSTANTIATE_TEST_SUITE_P(Features, ProcessorCheckEnds,
                         ::testing::Values(MissingFeature{"NoMmx", {0, 1}, PROCESSOR_NO_MMX_TEXT},
                                           MissingFeature{"NoCmov", {1, 0}, PROCESSOR_NO_CMOV_TEXT},
                                           MissingFeature{"Neither", {0, 0}, PROCESSOR_NO_MMX_TEXT}),
                         [](const ::testing::TestParamInfo<MissingFeature>& row) {
                             // The row's name becomes part of the test name, so it may hold only
                             // characters Google Test allows there, such as letters and digits.
                             return std::string(row.param.name);
                         });

// Reads single pixels instead of comparing a whole picture, so a change of font does not break it,
// while a separator that moves by one pixel does.
TEST_F(AppMain, MainWindowPaintsFrameSeparatorsAndTitles) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    UiPumpPending();
    UiComposeNow(main);
    const Color white = Rgb(255, 255, 255), black = Rgb(0, 0, 0), face = Rgb(192, 192, 192);
    struct Expect { int x, y; Color c; };
    // A separator is four pixels wide: white, two black, white. The first list entries walk across
    // the outer frame, then across the lines starting at y 34 and y 104 and at x 87 and x 701.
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
        // The face colour has a red value of 192, so text pixels are counted below half of that.
        // More than 5 in a 20 x 16 field is enough to tell a title from empty background.
        int dark = 0;
        for (int dy = 0; dy < 16; ++dy)
            for (int dx = 0; dx < 20; ++dx)
                if (ColorRed(UiReadPixel(main, x + dx, 113 + dy)) < 96) ++dark;
        EXPECT_GT(dark, 5) << "title at " << x;
    }
    Close();
}

// A child's rectangle in its parent's client coordinates.
Rect ChildRect(WindowHandle child) {
    // WindowGetRect gives screen coordinates. The top left corner alone is converted, and the
    // width and height are added back to it.
    Rect r{};
    WindowGetRect(child, &r);
    Point p{r.left, r.top};
    WindowScreenToClient(WindowGetParent(child), &p);
    return {p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
}

// Checks three things about the finished window: where each child stands, that the meters keep to
// their sections without overlapping, and the order in which the children were created.
TEST_F(AppMain, MainWindowBuildsItsChildrenInOrderAtTheirPlaces) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    const MainWindowParts& p = Parts();
    // The buttons all 80 x 25 (where each stands and what it does: the click tests below).
    std::vector<PushButton*> buttons = {p.play, p.stop, p.record, p.pause, p.rev, p.fwd};
    // The "Controls" buttons are added to the six transport buttons because they share the same
    // size and have no second caption.
    buttons.insert(buttons.end(), std::begin(p.controls), std::end(p.controls));
    for (PushButton* b : buttons) {
        ASSERT_NE(b, nullptr);
        const Rect r = ChildRect(b->window);
        EXPECT_EQ(r.right - r.left, 80) << b->settings.text;
        EXPECT_EQ(r.bottom - r.top, 25) << b->settings.text;
        EXPECT_STREQ(b->settings.activeText, "") << b->settings.text;
    }
    // The name boxes: read-only, sunken, 300 pixels wide beside the file buttons.
    for (WindowHandle box : {p.inputName, p.outputName}) {
        ASSERT_NE(box, nullptr);
        EXPECT_STRCASEEQ(WindowGetClassName(box), CLASS_EDIT);
        EXPECT_EQ(MessageSend(box, EDIT_GET_READ_ONLY, 0, 0), 1);
        EXPECT_NE(WindowGetExStyle(box) & EXSTYLE_CLIENT_EDGE, 0u);
    }
    const Rect inName = ChildRect(p.inputName), outName = ChildRect(p.outputName);
    EXPECT_EQ(inName.left, 100);
    EXPECT_EQ(inName.top, 45);
    EXPECT_EQ(inName.right, 400);
    EXPECT_EQ(inName.bottom, 70);
    EXPECT_EQ(outName.left, 100);
    EXPECT_EQ(outName.top, 74);
    EXPECT_EQ(outName.bottom, 99);
    // The elapsed-time displays.
    ASSERT_NE(p.inputTimer, nullptr);
    ASSERT_NE(p.outputTimer, nullptr);
    const Rect in = ChildRect(p.inputTimer->window), out = ChildRect(p.outputTimer->window);
    EXPECT_EQ(in.left, 410);
    EXPECT_EQ(in.top, 45);
    EXPECT_EQ(in.right, 787);
    EXPECT_EQ(in.bottom, 70);
    EXPECT_EQ(out.left, 410);
    EXPECT_EQ(out.top, 74);
    EXPECT_EQ(out.bottom, 99);

    // The meters: one per hand-over value, each standing in the section that shows it
    // (between the section separators, below its buttons and switches, inside the window),
    // none over another, the bands left to right, the gate lamp above the AGC's bar.
    struct Section { int left, right; };
    // The gaps between sections are the four-pixel separators: the first section ends at 87 and
    // the next begins at 91, as in the pixel test above.
    const Section sections[6] = {{0, 87}, {91, 174}, {178, 261}, {265, 614}, {618, 701}, {705, 792}};
    auto sectionOf = [](DspMeterId id) {
        switch (id) {
            case DSP_METER_INPUT: return 0;
            case DSP_METER_EQ: return 1;
            case DSP_METER_AGC: case DSP_METER_GATE: return 2;
            case DSP_METER_LIMITER: return 4;
            case DSP_METER_OUTPUT: return 5;
            default: return 3;  // the four bands
        }
    };
    std::vector<WindowHandle> meterWindows;
    std::vector<Rect> places;
    // One rectangle is appended for each id, in id order, so places can be indexed by DspMeterId
    // further down.
    for (int id = 0; id < DSP_METER_COUNT; ++id) {
        LevelMeter* meter = DspMeterGet(static_cast<DspMeterId>(id));
        ASSERT_NE(meter, nullptr) << id;
        const Rect r = ChildRect(meter->window);
        const Section& sec = sections[sectionOf(static_cast<DspMeterId>(id))];
        EXPECT_GE(r.left, sec.left) << id;
        EXPECT_LE(r.right, sec.right) << id;
        EXPECT_GE(r.top, 200) << id;  // below the section's "Controls" button and switch
        EXPECT_LE(r.bottom, 554) << id;
        for (size_t k = 0; k < places.size(); ++k) {
            const Rect& o = places[k];
            // Two rectangles are apart if one ends before or exactly where the other begins, in
            // either direction. Right and bottom are exclusive, so meters that touch do not count
            // as overlapping.
            EXPECT_TRUE(r.right <= o.left || o.right <= r.left || r.bottom <= o.top || o.bottom <= r.top)
                << id << " overlaps " << k;
        }
        places.push_back(r);
        const int32_t kind = meter->settings.kind;
        if (id == DSP_METER_INPUT || id == DSP_METER_EQ || id == DSP_METER_OUTPUT) EXPECT_EQ(kind, METER_STEREO) << id;
        else if (id == DSP_METER_GATE) EXPECT_EQ(kind, METER_LAMP);
        else EXPECT_EQ(kind, METER_BAR) << id;
        EXPECT_EQ(meter->settings.range, 40) << id;
        EXPECT_EQ(meter->settings.sampleRate, 44100) << id;
    }
    // Comparing with left + 1 lets neighbouring bands touch: the right edge may equal the next
    // left edge but not pass it.
    EXPECT_LT(places[DSP_METER_HF].right, places[DSP_METER_MID1].left + 1);
    EXPECT_LT(places[DSP_METER_MID1].right, places[DSP_METER_MID2].left + 1);
    EXPECT_LT(places[DSP_METER_MID2].right, places[DSP_METER_BASS].left + 1);
    EXPECT_LE(places[DSP_METER_GATE].bottom, places[DSP_METER_AGC].top);
    // Created in hand-over table order, which is not the id order.
    for (DspMeterId id : {DSP_METER_INPUT, DSP_METER_EQ, DSP_METER_AGC, DSP_METER_GATE, DSP_METER_HF, DSP_METER_MID1,
                          DSP_METER_MID2, DSP_METER_BASS, DSP_METER_LIMITER, DSP_METER_OUTPUT})
        meterWindows.push_back(DspMeterGet(id)->window);

    // Creation order: transport buttons, the two standard buttons, the "Controls" buttons,
    // the meters in table order, the name boxes, the displays.
    std::vector<WindowHandle> expected = {p.play->window, p.stop->window, p.record->window, p.pause->window,
                                          p.rev->window, p.fwd->window, p.inputButton, p.outputButton};
    for (PushButton* b : p.controls) expected.push_back(b->window);
    expected.insert(expected.end(), meterWindows.begin(), meterWindows.end());
    expected.push_back(p.inputName);
    expected.push_back(p.outputName);
    // The bypass switches, made with the panels.
    for (const SwitchPlace& at : SWITCH_PLACES) {
        // The switches are not among the window's parts, so each is looked up among the children
        // by its exact place and size from SWITCH_PLACES.
        WindowHandle child = nullptr;
        WindowHandle all[64];
        for (int i = 0, n = WindowGetChildren(main, all, 64); i < n; ++i) {
            const Rect r = ChildRect(all[i]);
            if (r.left == at.x && r.top == at.y && r.right - r.left == at.width && r.bottom - r.top == at.height)
                child = all[i];
        }
        ASSERT_NE(child, nullptr) << at.x;
        expected.push_back(child);
    }
    expected.push_back(p.inputTimer->window);
    expected.push_back(p.outputTimer->window);
    WindowHandle children[64];
    const int count = WindowGetChildren(main, children, 64);
    // The count is compared before the order, so an extra child that this list does not know is
    // reported as such.
    ASSERT_EQ(count, static_cast<int>(expected.size()));
    std::vector<WindowHandle> created(children, children + count);
    // The children may be listed from the top of the stacking order or from the bottom. The first
    // element decides which it is, and a reversed list is turned round before the full comparison.
    if (created.front() != expected.front()) std::reverse(created.begin(), created.end());  // top first
    EXPECT_EQ(created, expected);
    Close();
}

// Presses and releases at client points of the main window, as the user does.
class MainWindowClicks : public AppMain {
protected:
    // Pumps after each half of a click, so a test can look at the state while the button is still
    // held down.
    void Press(int x, int y, int down) {
        Point at{x, y};
        WindowClientToScreen(VoraMainWindow(), &at);
        UiInjectMouseButton(at.x, at.y, down);
        Pump();
    }
    void ClickAt(int x, int y) {
        Press(x, y, 1);
        Press(x, y, 0);
    }
    // The lamp's centre of the button whose top left corner is (x, y).
    Color Lamp(int x, int y) {
        // Repaints that are still waiting are carried out first; otherwise the pixel could show
        // the lamp as it was before the click.
        UiPumpPending();
        return UiReadPixel(VoraMainWindow(), x + 13, y + 13);
    }
    uint32_t InputBlock() {
        // Needs an open input file. The position is counted from the start of the data, not of the
        // file, and rounded down to whole blocks.
        const WaveFile* f = EngineState()->inputFile;
        return (f->position - f->dataStart) / BLOCK_BYTES;
    }
};

// Walks through one session with the mouse alone: play, skip forwards and back, stop, record,
// pause, and a refused PLAY. Each part relies on the state the previous one left.
TEST_F(MainWindowClicks, TransportButtonsLatchToggleAndRepeatWhereTheyStand) {
    // 400 blocks leave room for several skips of 50 before the end of the file.
    WriteWave(dir_ / "in.wav", Material(400));
    CreateOutputFile("out.wav");
    WriteIni({{"InputPath", dir_.string()}, {"InputFile", "in.wav"},
              {"OutputPath", dir_.string()}, {"OutputFile", "out.wav"}});
    ASSERT_EQ(VoraStart(nullptr), 1);
    const MainWindowParts& p = Parts();
    const Color green = Rgb(0, 255, 0), dimGreen = Rgb(0, 128, 0), red = Rgb(255, 0, 0), dimRed = Rgb(128, 0, 0);
    auto states = [&] {
        return std::vector<int32_t>{ButtonGetState(p.play),  ButtonGetState(p.stop), ButtonGetState(p.record),
                                    ButtonGetState(p.pause), ButtonGetState(p.rev),  ButtonGetState(p.fwd)};
    };
    const int32_t U = BUTTON_UP, O = BUTTON_ON;
    EXPECT_EQ(states(), (std::vector<int32_t>{U, O, U, U, U, U}));
    EXPECT_EQ(Lamp(91, 6), green);
    EXPECT_EQ(Lamp(5, 5), dimGreen);

    // Between two buttons (PLAY ends at x 84, STOP begins at 91) a click reaches neither.
    ClickAt(88, 17);
    EXPECT_EQ(EngineState()->mode, MODE_STOPPED);
    EXPECT_EQ(states(), (std::vector<int32_t>{U, O, U, U, U, U}));

    // PLAY, one pixel inside its top left corner: playing from the press, latched at the release.
    Press(6, 6, 1);
    // PLAY acts on the press, while the button shows as pressed; the latched state follows at the
    // release.
    EXPECT_EQ(EngineState()->mode, MODE_PLAY);
    EXPECT_EQ(ButtonGetState(p.play), BUTTON_PRESSED);
    Press(6, 6, 0);
    EXPECT_EQ(states(), (std::vector<int32_t>{O, U, U, U, U, U}));
    EXPECT_EQ(Lamp(5, 5), green);
    EXPECT_EQ(Lamp(91, 6), dimGreen);

    // FWD held: it skips on the press and again on its repeats, and comes up at the release.
    Press(471, 18, 1);
    // No capture block is delivered in this test, so skipping alone moves the position: one step
    // takes it from 0 to 50 blocks.
    EXPECT_EQ(InputBlock(), 50u);
    EXPECT_EQ(ButtonGetState(p.fwd), BUTTON_PRESSED);
    // The repeats come from a timer, so the loop waits up to 400 turns of 2 ms for two more steps,
    // from 50 to 150.
    for (int i = 0; i < 400 && InputBlock() < 150; ++i) {
        usleep(2000);
        Pump();
    }
    EXPECT_GE(InputBlock(), 150u);  // the timer repeats while it is held
    Press(471, 18, 0);
    // Read after the release, because the number of repeats depends on timing; the REV check works
    // from this value, not from a fixed one.
    const uint32_t reached = InputBlock();
    EXPECT_EQ(ButtonGetState(p.fwd), BUTTON_UP);
    EXPECT_EQ(TransportState()->fwdCount, 0);
    // REV, one pixel inside its bottom right corner (346 + 79, 6 + 24): one step back.
    ClickAt(425, 30);
    // A step back is 50 blocks as well and stops at the start of the file: from 150 it leads to
    // 100.
    EXPECT_EQ(InputBlock(), reached > 50 ? reached - 50 : 0u);
    EXPECT_EQ(ButtonGetState(p.rev), BUTTON_UP);

    // STOP: rewound, and only STOP on.
    ClickAt(131, 18);
    EXPECT_EQ(EngineState()->mode, MODE_STOPPED);
    EXPECT_EQ(InputBlock(), 0u);
    EXPECT_EQ(states(), (std::vector<int32_t>{U, O, U, U, U, U}));

    // RECORD: latched with its red lamp, and PAUSE latched with it: the take begins paused.
    EXPECT_EQ(Lamp(176, 6), dimRed);
    ClickAt(216, 18);
    EXPECT_EQ(EngineState()->mode, MODE_RECORD);
    EXPECT_EQ(EngineState()->paused.load(), 1);
    EXPECT_EQ(states(), (std::vector<int32_t>{U, U, O, O, U, U}));
    EXPECT_EQ(Lamp(176, 6), red);
    EXPECT_EQ(Lamp(261, 6), green);
    // PAUSE toggles: off and recording, then on again.
    ClickAt(301, 18);
    EXPECT_EQ(EngineState()->paused.load(), 0);
    EXPECT_EQ(ButtonGetState(p.pause), BUTTON_UP);
    ClickAt(301, 18);
    EXPECT_EQ(EngineState()->paused.load(), 1);
    EXPECT_EQ(ButtonGetState(p.pause), BUTTON_ON);
    // PLAY while recording is refused and comes back up.
    ClickAt(45, 17);
    // The refused click must not disturb the take: the mode stays at recording and PLAY does not
    // latch.
    EXPECT_EQ(EngineState()->mode, MODE_RECORD);
    EXPECT_EQ(ButtonGetState(p.play), BUTTON_UP);
    EXPECT_TRUE(g_shown.empty());
    Close();
}

// Clicks by position instead of through the button objects, so a button standing in the wrong
// place or tied to the wrong window is noticed.
TEST_F(MainWindowClicks, ControlsAndFileButtonsOpenTheirWindowsWhereTheyStand) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    // A "Controls" button opens its window at the release, not at the press, and has no lamp.
    struct Place { int x; WindowHandle (*window)(); };
    const Place places[6] = {
        {5, [] { return PanelWindow(PANEL_INPUT); }},   {92, EqWindow},
        {179, [] { return PanelWindow(PANEL_AGC); }},   {399, [] { return PanelWindow(PANEL_VORA); }},
        {619, [] { return PanelWindow(PANEL_LIMITER); }}, {706, [] { return PanelWindow(PANEL_OUTPUT); }},
    };
    const Color face = Rgb(192, 192, 192);
    for (const Place& at : places) {
        SCOPED_TRACE(at.x);
        WindowHandle shown = at.window();
        ASSERT_NE(shown, nullptr);
        // Reads the spot where a transport button has its lamp; these buttons show the plain face
        // colour there.
        EXPECT_EQ(Lamp(at.x, 137), face);
        // x + 40 and y 149 are the middle of an 80 x 25 button whose top is at 137.
        Press(at.x + 40, 149, 1);
        EXPECT_FALSE(WindowIsVisible(shown));
        Press(at.x + 40, 149, 0);
        EXPECT_TRUE(WindowIsVisible(shown));
        // Hidden again, because a window left open could cover the next button and take its click.
        WindowShow(shown, SHOW_HIDE);
    }
    // The file buttons run their commands: the selector of the row.
    const std::pair<int, const char*> rows[2] = {{57, "Input File Selection"}, {86, "Output File Selection"}};
    // The rows stand at y 45 and 74, like the name boxes, and a click 12 pixels further down, at
    // 57 or 86, meets the middle of the button.
    for (const auto& [y, caption] : rows) {
        AnswerSelector(SELECTOR_QUIT);
        ClickAt(48, y);
        ASSERT_FALSE(g_selectorCaptions.empty());
        EXPECT_EQ(g_selectorCaptions.back(), caption);
    }
    EXPECT_EQ(g_selectorCaptions.size(), 2u);
    EXPECT_EQ(NameBox(Parts().inputButton), "Input");
    EXPECT_EQ(NameBox(Parts().outputButton), "Output");
    for (WindowHandle b : {Parts().inputButton, Parts().outputButton})
        EXPECT_STRCASEEQ(WindowGetClassName(b), CLASS_BUTTON);
    EXPECT_TRUE(g_shown.empty());
    Close();
}

// The menu bar's first three entries are commands of their own (Help opens its popup,
// above): a click on each does what its caption says.
TEST_F(AppMain, MenuBarEntriesRunTheirCommandsWhenClicked) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    // Asks the menu bar where the entry is, so the test does not depend on the width of the
    // captions. A failed assertion here leaves the lambda, not the whole test.
    const auto click = [this, main](int entry) {
        Rect r{};
        ASSERT_EQ(MenuBarEntryRect(main, entry, &r), 1);
        UiInjectMouseButton((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
        UiInjectMouseButton((r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
        Pump();
    };
    // Set before the click: the dialog runs its own loop inside Pump(), and the script is what
    // brings that loop to an end.
    ScriptDialog("Device Selection", {[](WindowHandle d) { ButtonClick(DialogGetItem(d, 103)); }});
    click(0);  // "&Devices"
    EXPECT_EQ(g_dialogScript.runs, 1);
    // Each window is checked to be hidden just before its entry is clicked, so being visible
    // afterwards is the work of the click.
    ASSERT_FALSE(WindowIsVisible(Parts().settingsSelector));
    click(1);  // "&Settings"
    EXPECT_TRUE(WindowIsVisible(Parts().settingsSelector));
    ASSERT_NE(PerfMeterGet()->window, nullptr);
    ASSERT_FALSE(WindowIsVisible(PerfMeterGet()->window));
    click(2);  // "&CPU Usage"
    EXPECT_TRUE(WindowIsVisible(PerfMeterGet()->window));
    EXPECT_TRUE(g_shown.empty());
    Close();
}

// The order of the keys in the file shows the order in which the parts shut down, since each
// writes its own keys as it goes.
TEST_F(AppMain, ExitWritesSelectorThenWaveModuleThenPlacementThenGeneralKeysInOrder) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    Close();
    std::ifstream in(dir_ / PROGRAM_INI_NAME);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Line ends may be CR LF. The carriage return is removed first, so an otherwise blank line
        // counts as empty and is skipped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Section headers are kept whole and entries are cut at the equals sign: "X=10" becomes
        // "X". The values do not matter here.
        lines.push_back(line[0] == '[' ? line : line.substr(0, line.find('=')));
    }
    const auto general = std::find(lines.begin(), lines.end(), "[GENERAL]");
    const auto wave = std::find(lines.begin(), lines.end(), "[WAVEFILE MODULE]");
    ASSERT_NE(general, lines.end());
    ASSERT_NE(wave, lines.end());
    // The settings file selector, an owned window, goes before its owner and writes its keys
    // first; then the wave file module, then the main window's keys.
    EXPECT_LT(general, wave);
    // Takes the names from behind the section header up to the next header or the end of the list,
    // so a missing, extra or misplaced key makes the comparison fail.
    const std::vector<std::string> keys(general + 1, std::find_if(general + 1, lines.end(), [](const std::string& l) {
                                            return l[0] == '[';
                                        }));
    const std::vector<std::string> order = {"Settings Path", "Settings File", "Settings Extension", "X", "Y",
                                            "Width", "Height", "Status", "InputFile", "InputPath", "OutputFile",
                                            "OutputPath", "OutputDevice", "InputDevice", "SampleRate"};
    EXPECT_EQ(keys, order);
}

TEST_F(AppMain, MainWindowCarriesTheFourBypassSwitchesInUse) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    WindowHandle main = VoraMainWindow();
    UiPumpPending();
    fs::create_directories(VORA_SCREENSHOT_DIR);
    EXPECT_EQ(UiSavePng(main, VORA_SCREENSHOT_DIR "/main-window-switches.png"), 1);
    // A reference to the live parameters, so the flags can be read again after the click without
    // fetching them anew.
    const DspParameters& p = DspProgramProcessor()->parameters;
    const int32_t* flags[4] = {&p.eqBypass, &p.agcBypass, &p.compressorBypass, &p.limiterBypass};
    // Same order as the flags above: entry i of both lists belongs to the same switch.
    const int xs[4] = {92, 179, 399, 619};
    for (int i = 0; i < 4; ++i) {
        // "In" with the bright lamp (centre of the lamp at (12, 12) of the 80 x 25 switch).
        EXPECT_EQ(UiReadPixel(main, xs[i] + 12, 182), Rgb(0, 255, 0)) << xs[i];
        EXPECT_EQ(*flags[i], 0) << xs[i];
    }
    // "Comp Bypass" pressed: its flag only, and its lamp dims.
    Point at{399 + 40, 182};
    WindowClientToScreen(main, &at);
    UiInjectMouseButton(at.x, at.y, 1);
    Pump();
    UiInjectMouseButton(at.x, at.y, 0);
    Pump();
    UiPumpPending();
    EXPECT_EQ(p.compressorBypass, 1);
    // With flags of 0 or 1 the sum is 0 only if none of the other three has changed.
    EXPECT_EQ(p.eqBypass + p.agcBypass + p.limiterBypass, 0);
    EXPECT_EQ(UiReadPixel(main, 399 + 12, 182), Rgb(0, 128, 0));
    Close();
}

TEST_F(AppMain, ControlsButtonsShowTheirPanels) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    // Follows the order of the "Controls" buttons. PANEL_COUNT stands in for the equaliser, which
    // has a window of its own and is covered by the click test above.
    const PanelId panels[6] = {PANEL_INPUT, PANEL_COUNT, PANEL_AGC, PANEL_VORA, PANEL_LIMITER, PANEL_OUTPUT};
    for (int i = 0; i < 6; ++i) {
        if (panels[i] == PANEL_COUNT) continue;  // EQ: the equaliser window's
        WindowHandle panel = PanelWindow(panels[i]);
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(WindowIsVisible(panel));
        Click(Parts().controls[i]);
        EXPECT_TRUE(WindowIsVisible(panel)) << i;
        // The opened panel has to be the active window, because the Esc that follows goes to
        // whatever has the focus.
        EXPECT_EQ(WindowGetActive(), panel);
        // Esc, as the accelerator table gives it, hides the panel that has the focus.
        Key(KEY_ESCAPE);
        EXPECT_FALSE(WindowIsVisible(panel)) << i;
        EXPECT_TRUE(WindowIsAlive(panel));
    }
    // The accelerator sends the program's hide command and the panels listen for their own
    // constant, so the two must stay equal for Esc to work.
    EXPECT_EQ(PANEL_COMMAND_HIDE, COMMAND_HIDE);
    EXPECT_TRUE(g_shown.empty());
    Close();
}

// Tests loading and saving directly on a small ini file, without starting the program, so the
// numbers are seen before they are held to the screen and to the fixed size.
TEST_F(AppMain, PlacementKeysReadAsPercentOfTheScreen) {
    const char* ini = "placement.ini";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
        int result;
        Rect rect;
        uint32_t status;
    };
    // With no keys the place is 10 % and the size 80 %: left 102.4, so 102, and width 819.2, so
    // 819, making the right edge 921. In the last row 2140160000 + 10240000 exceeds the signed
    // range and wraps to -2144567296.
    const Case cases[] = {
        {"defaults", {}, 1, {102, 77, 921, 691}, 9},
        {"percent sign reads 0", {{"X", "10%"}}, 1, {0, 77, 819, 691}, 9},
        {"spaces trimmed", {{"X", "  50 "}, {"Status", " 1"}}, 1, {512, 77, 1331, 691}, 1},
        {"wrapped negative", {{"X", "4294967294"}}, 1, {-20, 77, 799, 691}, 9},
        {"empty value fails", {{"Height", "   "}}, 0, {}, 0},
        // Far off the screen: the right edge wraps as 32-bit arithmetic does.
        {"huge", {{"X", "209000000"}, {"Width", "1000000"}}, 1,
         {2140160000, 77, static_cast<int32_t>(2140160000u + 10240000u), 691}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the file, so a key set by an earlier case cannot take the place
        // of a default.
        std::remove(ini);
        for (const auto& [key, value] : c.keys) ASSERT_EQ(ProfileWriteString("P", key, value, ini), 1);
        WindowPlacement placement{};
        ASSERT_EQ(PlacementLoad(ini, "P", &placement), c.result);
        // After a failed load the rectangle has no expected value, so there is nothing more to
        // compare.
        if (!c.result) continue;
        EXPECT_EQ(placement.normalRect.left, c.rect.left);
        EXPECT_EQ(placement.normalRect.top, c.rect.top);
        EXPECT_EQ(placement.normalRect.right, c.rect.right);
        EXPECT_EQ(placement.normalRect.bottom, c.rect.bottom);
        EXPECT_EQ(placement.showState, c.status);
    }

    // A minimised window is saved as shown normally; sizes are rounded percentages.
    WindowPlacement minimised{};
    minimised.showState = SHOW_MINIMIZED;
    // 512 of 1024 pixels are 50 %, 192 of 768 are 25 %, 400 of 768 are 52.08 %, saved as 52, and
    // -20 of 1024 round to -2, saved in its wrapped form.
    minimised.normalRect = {-20, 400, 492, 592};
    ASSERT_EQ(PlacementSave(ini, "P", &minimised), 1);
    // Saving changes the caller's structure too: the minimised state is replaced there, not just
    // in the file.
    EXPECT_EQ(minimised.showState, static_cast<uint32_t>(SHOW_NORMAL));
    char value[32];
    const std::pair<const char*, const char*> saved[] = {
        {"X", "4294967294"}, {"Y", "52"}, {"Width", "50"}, {"Height", "25"}, {"Status", "1"}};
    for (const auto& [key, text] : saved) {
        ProfileGetString("P", key, "", value, sizeof value, ini);
        EXPECT_STREQ(value, text) << key;
    }
}

// The largest signed 32-bit rate: at 4 bytes a frame the byte rate would be 8589934588, which does
// not fit in 32 bits. The result of the start is left open; the setting must be kept as read.
TEST_F(AppMain, HugeSampleRateIsUsedAsReadWithoutOverflow) {
    WriteIni({{"SampleRate", "2147483647"}});
    VoraStart(nullptr);  // the devices may refuse such a rate; no byte rate may overflow
    EXPECT_EQ(GeneralSettingsGet()->sampleRate, 2147483647);
}

// One empty value makes the whole placement load fail, as in the "empty value fails" case above.
// The position falls back to 0, 0, and the window still gets its fixed size, so Width is saved as
// 78 again.
TEST_F(AppMain, EmptyPlacementValueStartsAtTheOriginWithTheFixedSize) {
    WriteIni({{"Width", " "}});
    ASSERT_EQ(VoraStart(nullptr), 1);
    const WindowPlacement* kept = MainWindowPlacement();
    EXPECT_EQ(kept->normalRect.left, 0);
    EXPECT_EQ(kept->normalRect.top, 0);
    EXPECT_EQ(kept->normalRect.right, 800);
    EXPECT_EQ(kept->normalRect.bottom, 600);
    Close();
    EXPECT_EQ(IniValue("X"), "0");
    EXPECT_EQ(IniValue("Width"), "78");
}

// One source of truth: the block the window's sliders, switches and equaliser sections
// leave at start-up is, to the byte, the block the settings reader makes for a first start.
TEST_F(AppMain, StartUpLeavesTheSettingsReadersFirstStartBlock) {
    for (int32_t rate : {44100, 48000}) {
        // The second round replaces the rate the first exit saved, so the program is started at
        // 48000 Hz with its other settings as it left them.
        WriteIni({{"SampleRate", std::to_string(rate)}});
        ASSERT_EQ(VoraStart(nullptr), 1) << rate;
        // Zeroed first, so that a cell the settings reader does not fill has a definite value in
        // the comparison.
        DspParameters expected{};
        SettingsDefaultParameters(rate, &expected);
        const DspParameters& got = DspProgramProcessor()->parameters;
        // Compares the structures as 32-bit cells instead of with one memcmp, so a failure names
        // the rate and the index of each cell that differs.
        for (size_t i = 0; i < sizeof(DspParameters) / 4; ++i)
            EXPECT_EQ(reinterpret_cast<const int32_t*>(&got)[i], reinterpret_cast<const int32_t*>(&expected)[i])
                << rate << " Hz, cell " << i;
        Close();
    }
}

}  // namespace
