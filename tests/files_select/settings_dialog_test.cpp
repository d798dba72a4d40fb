/*
 * Drives the settings file dialog on a headless window system, with real sliders, switches and
 * equaliser sections behind it, and checks what ends up on disk, in the controls and in the
 * window. The fixture makes the owner window and the controls and installs the message box
 * responder and the modal idle hook; a test then writes its files and VORA.INI, creates the dialog
 * and sends it commands. The dialog reaches the controls through a table of logging wrappers, so
 * the order of saves and loads can be checked while the real work is still done. VORA.INI has to
 * be written before Start, because the dialog takes its current file from it on creation.
 */
#include "files/settings_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_browse.h"
#include "files/settings_load.h"
#include "platform/controls/dialog.h"
#include "platform/core/message_box.h"
#include "platform/core/profile.h"
#include "platform/core/text.h"
#include "../platform/test_dir.h"
#include "../small_disk.h"
#include "dialog_script.h"
#include "program_controls.h"

namespace {

// Sent as command ids, so they must equal the numbers the dialog handles. In the Filter test 103
// also accepts the extension, but there it goes to a different window.
enum { ID_CLOSE = 103, ID_OPEN = 1006, ID_SAVE = 1007, ID_FILTER = 1008, ID_NEW = 1009, ID_SAVE_AS = 1010 };

constexpr const char* NO_FILE = "File Does Not Exist.\r\nUse 'NEW' To Create A File Of This Name";

// What the operations were asked to do, with paths relative to the test's directory.
std::vector<std::string> g_log;
// The wrappers below are plain functions with no context argument, so the test's directory has to
// be reachable outside the fixture. SetUp fills it in for each test.
std::string g_dir;

// The slash is part of the prefix so that a sibling directory does not match: with g_dir "/tmp/x",
// "/tmp/x/a.set" gives "a.set", while "/tmp/xy/a.set" stays whole. Paths on the small disk lie
// elsewhere and are logged in full.
std::string Relative(const char* path) {
    const std::string p = path;
    return p.rfind(g_dir + "/", 0) == 0 ? p.substr(g_dir.size() + 1) : p;
}
void Log(const char* what, const char* path) { g_log.push_back(std::string(what) + " " + Relative(path)); }

// Each wrapper logs before it calls on, so an operation that fails still appears in g_log. The
// real result is handed back, which is how the dialog learns of a failed write.
int LogControlsSave(const char* p) { Log("controls save", p); return ControlsSave(p); }
int LogSwitchesSave(const char* p) { Log("switches save", p); return SwitchesSave(p); }
int LogControlsLoad(const char* p) { Log("controls load", p); return ControlsLoad(p); }
int LogSwitchesLoad(const char* p) { Log("switches load", p); return SwitchesLoad(p); }
int LogEqSave(const char* p) { Log("eq save", p); return EqSave(p); }
int LogEqLoad(const char* p) { Log("eq load", p); return EqLoad(p); }
// Logged by index and not by path: "eq select -1" is the only entry the tests expect when the
// dialog starts without a file to load.
int LogEqSelect(int index) {
    g_log.push_back("eq select " + std::to_string(index));
    return EqSelectSection(index);
}
int32_t EqAmp(int section) { return EqSectionAt(section)->values.amp; }

// Filled by position: the saves, then the loads, then the section choice. The saves and loads
// share one signature, so two swapped entries would still compile and show only in the logged
// order or in the files.
const SettingsOperations OPERATIONS = {LogControlsSave, LogSwitchesSave, LogEqSave, LogControlsLoad,
                                       LogSwitchesLoad, LogEqLoad,       LogEqSelect};

std::string Title(WindowHandle w) {
    char out[1024];
    WindowGetText(w, out, sizeof out);
    return out;
}

// Googletest makes a new fixture object for each test, but g_log, g_dir and the processor behind
// program_ outlive it, so SetUp has to put them into a known state again.
class SettingsDialog : public ScratchDirectory {
protected:
    // The order matters: the directory gives g_dir and ini_ their values, UiInit has to precede
    // every window, and the controls need the owner window. A failed assertion inside Create ends
    // only Create, but as a fatal failure in SetUp it still keeps the test body from running.
    void SetUp() override {
        ScratchDirectory::SetUp();
        g_dir = dir_;
        ini_ = dir_ + "/VORA.INI";
        g_log.clear();
        ASSERT_EQ(UiInit("headless"), 1);
        MessageBoxSetResponder(Answer, &shown_);
        ModalSetIdleHook(RunStep, &script_);
        WindowClassInfo info{};
        info.procedure = WindowDefaultProc;
        info.background = SystemColorBrush(SYSCOLOR_BUTTON_FACE);
        info.name = "SettingsOwner";
        WindowClassRegister(&info);
        owner_ = WindowCreate(0, "SettingsOwner", "VORA", STYLE_POPUP | STYLE_CAPTION | STYLE_VISIBLE, 0, 0, 800,
                              600, nullptr, 0, nullptr, nullptr);
        program_.Create(owner_, ini_.c_str());
    }
    // The hook and the responder hold pointers to script_ and shown_, members of this object, so
    // both are removed before it goes away. The windows are shut down before the directory is
    // cleared.
    void TearDown() override {
        ModalSetIdleHook(nullptr, nullptr);
        MessageBoxSetResponder(nullptr, nullptr);
        UiShutdown();
        ScratchDirectory::TearDown();
    }

    bool Exists(const std::string& name) const {
        struct stat st{};
        return stat(Path(name).c_str(), &st) == 0;
    }
    // The program INI naming a current settings file in the test's directory.
    void Current(const std::string& name) const {
        Write("VORA.INI", "[GENERAL]\nSettings Path=" + dir_ + "\nSettings File=" + name + "\n");
    }
    // Gives "(none)" for an absent key, which keeps it apart from a key that is there with an
    // empty value.
    std::string Value(const std::string& file, const char* section, const char* key) const {
        char out[64];
        ProfileGetString(section, key, "(none)", out, sizeof out, Path(file).c_str());
        return out;
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The dialog is
    // created hidden, so tests that need it visible call Show. A test that starts twice destroys
    // the first dialog before the second start.
    WindowHandle Start() {
        dialog_ = SettingsDialogCreate(owner_, ini_.c_str(), &OPERATIONS);
        EXPECT_NE(dialog_, nullptr);
        return dialog_;
    }
    void Show() { WindowShow(dialog_, SHOW_RESTORE); }
    bool IsShown() const { return WindowIsVisible(dialog_) != 0; }
    // Types a name and presses a command button.
    void Do(int command, const char* name) {
        // The name has to be in its box before the command goes out: the message is sent, not
        // posted, so the dialog has dealt with it by the time Command returns and callers can
        // check the outcome on the next line.
        DialogSetItemText(dialog_, BROWSE_NAME, name);
        Command(dialog_, command);
    }

    int32_t Position(int row) const { return program_.Position(row); }
    void Move(int row, int32_t value) { program_.Move(row, value); }
    int32_t Flag(int row) { return program_.Flag(row); }
    void SetFlags(int32_t value) {
        for (int i = 0; i < SWITCH_ROWS; ++i) program_.SetFlag(i, value);
    }
    // A row whose default is not its minimum, so that moving it shows.
    static int Movable() {
        // Tests put this row at its minimum and look for that value in files and sliders. If every
        // default equalled its minimum, row 0 would be returned and such a move would change
        // nothing.
        for (int i = 0; i < PARAMETER_ROWS; ++i)
            if (PARAMETER_TABLE[i].defaultPosition != PARAMETER_TABLE[i].minimum) return i;
        return 0;
    }

    std::string ini_;
    WindowHandle owner_ = nullptr, dialog_ = nullptr;
    // The modules are given pointers to its lock and rate, so it has to live until UiShutdown has
    // run. As a fixture member it does.
    ProgramControls program_;
    Shown shown_;
    Script script_;
};

}  // namespace

TEST_F(SettingsDialog, FirstStartWithAnEmptyIniHasNoFileAndEveryDefault) {
    Write("VORA.INI", "");
    Start();
    EXPECT_EQ(Title(dialog_), "Settings File <  >");
    EXPECT_EQ(g_log, std::vector<std::string>{"eq select -1"});
    EXPECT_FALSE(IsShown());
    EXPECT_TRUE(WindowIsTopMost(dialog_));
    EXPECT_EQ(Text(dialog_, BROWSE_PATH), "");
    EXPECT_FALSE(Entries(dialog_, BROWSE_DIRECTORIES).empty());  // the drive list
    for (int i = 0; i < PARAMETER_ROWS; ++i) {
        const ParameterRow& row = PARAMETER_TABLE[i];
        EXPECT_EQ(Position(i), row.defaultPosition) << row.key;
        EXPECT_EQ(*ParameterTarget(&program_.parameters, row), ParameterValue(row, row.defaultPosition)) << row.key;
    }
    for (int i = 0; i < SWITCH_ROWS; ++i) EXPECT_EQ(Flag(i), 0);
    // The equaliser's stored section (0) is current: the whole block is the first start's.
    EXPECT_EQ(EqCurrentIndex(), 0);
    // Asks for the defaults at 44100, the rate ProgramControls hands to the modules, because the
    // two blocks are then compared byte for byte, including values that no slider or switch shows.
    DspParameters first;
    SettingsDefaultParameters(44100, &first);
    EXPECT_EQ(std::memcmp(&first, &program_.parameters, sizeof first), 0);
    // No file current: the keys are written, nothing is saved.
    SettingsDialogSaveAtExit();
    // The one entry is still the section choice from Start, so leaving without a current file
    // called none of the save operations.
    EXPECT_EQ(g_log.size(), 1u);
    EXPECT_EQ(Read("VORA.INI"), "[GENERAL]\nSettings Path=\nSettings File=\nSettings Extension=set\n");
}

TEST_F(SettingsDialog, StartLoadsTheLastFileOrForgetsOneThatIsGone) {
    const int row = Movable();
    const std::string key = PARAMETER_TABLE[row].key;
    // One start of the dialog: the INI text it finds, and whether that should lead to a load or to
    // an empty current file.
    struct Case {
        const char* what;
        std::string ini;
        bool loads;
    };
    const Case cases[] = {
        {"current file", "[GENERAL]\nSettings Path=" + dir_ + "\nSettings File=last.set\n", true},
        {"file missing", "[GENERAL]\nSettings Path=" + dir_ + "\nSettings File=gone.set\n", false},
        {"path not a directory", "[GENERAL]\nSettings Path=" + dir_ + "/nowhere\nSettings File=last.set\n", false},
    };
    mkdir(Path("sub").c_str(), 0755);
    // The slider value and the Amp of 6 both differ from what a start without a file gives, so a
    // load that was left out would show in either of them.
    Write("last.set", "[CONTROLS]\n" + key + "=" + std::to_string(PARAMETER_TABLE[row].minimum) +
                          "\n[SWITCHES]\nEQ=TRUE\n[Parametric EQ Section 1]\nAmp=6\n");
    // One more file with the listed extension and one without: the file list should show other.set
    // and leave out notes.txt, while the directory "sub" appears only in the directory list.
    Write("other.set", "");
    Write("notes.txt", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("VORA.INI", c.ini);
        g_log.clear();
        // The first case leaves the slider at its minimum. Without this step the later cases would
        // begin from that loaded value and could not show that the default stayed in place.
        Move(row, PARAMETER_TABLE[row].defaultPosition);
        Start();
        if (c.loads) {
            EXPECT_EQ(g_log, (std::vector<std::string>{"controls load last.set", "switches load last.set",
                                                       "eq load last.set"}));
            EXPECT_EQ(Position(row), PARAMETER_TABLE[row].minimum);
            EXPECT_EQ(EqAmp(0), 6);
            EXPECT_EQ(Title(dialog_), "Settings File < " + dir_ + "/last.set >");
            EXPECT_EQ(Text(dialog_, BROWSE_PATH), dir_);
            EXPECT_EQ(Text(dialog_, BROWSE_NAME), "last.set");
            EXPECT_EQ(Entries(dialog_, BROWSE_FILES), (std::vector<std::string>{"last.set", "other.set"}));
            EXPECT_EQ(Entries(dialog_, BROWSE_DIRECTORIES), std::vector<std::string>{"sub"});
        } else {
            EXPECT_EQ(g_log, std::vector<std::string>{"eq select -1"});
            EXPECT_EQ(Position(row), PARAMETER_TABLE[row].defaultPosition);
            EXPECT_EQ(Title(dialog_), "Settings File <  >");
            EXPECT_STREQ(SettingsDialogCurrentFile(), "");
        }
        WindowDestroy(dialog_);
    }
}

TEST_F(SettingsDialog, OpenGivesTheExtensionAndLoadsWhatTheFileHas) {
    const int row = Movable();
    const ParameterRow& r = PARAMETER_TABLE[row];
    // Controls and equaliser, no "SWITCHES": the switches take their default.
    Write("take.set", "[CONTROLS]\n" + std::string(r.key) + "=" + std::to_string(r.minimum) +
                          "\n[Parametric EQ Section 1]\nAmp=-4\n");
    struct Case {
        const char* typed;
    };
    // Whatever extension is typed is replaced by the current one and trailing blanks are dropped:
    // "take", "take.ini" and "take.wav  " all open take.set, and the name box shows the corrected
    // name.
    for (const Case& c : {Case{"take"}, Case{"take.ini"}, Case{"take.set"}, Case{"take.wav  "}}) {
        SCOPED_TRACE(c.typed);
        Write("VORA.INI", "");
        Start();
        Show();
        DialogSetItemText(dialog_, BROWSE_PATH, dir_.c_str());  // browsed there
        Move(row, r.defaultPosition);
        // Every switch starts on, so the zeros checked below can only come from the load resetting
        // them. The slider is set to its default for the same reason, as the file holds its
        // minimum.
        SetFlags(1);
        g_log.clear();
        Do(ID_OPEN, c.typed);
        // Only loads are logged. No file was current in this start, so there was nothing to save
        // first, unlike in the next test.
        EXPECT_EQ(g_log, (std::vector<std::string>{"controls load take.set", "switches load take.set",
                                                   "eq load take.set"}));
        EXPECT_EQ(Text(dialog_, BROWSE_NAME), "take.set");
        EXPECT_EQ(SettingsDialogCurrentFile(), Path("take.set"));
        EXPECT_EQ(Title(dialog_), "Settings File < " + Path("take.set") + " >");
        EXPECT_EQ(Position(row), r.minimum);
        EXPECT_EQ(*ParameterTarget(&program_.parameters, r), ParameterValue(r, r.minimum));
        for (int i = 0; i < SWITCH_ROWS; ++i) EXPECT_EQ(Flag(i), 0);
        EXPECT_EQ(EqAmp(0), -4);
        EXPECT_FALSE(IsShown());
        EXPECT_TRUE(shown_.texts.empty());
        WindowDestroy(dialog_);
    }
}

TEST_F(SettingsDialog, OpenOfAMissingNameSavesTheCurrentFileFirstAndStays) {
    const int row = Movable();
    Write("a.set", "; kept\n");
    Current("a.set");
    Start();
    Show();
    Move(row, PARAMETER_TABLE[row].minimum);
    g_log.clear();
    Do(ID_OPEN, "missing");
    // The save of the current file comes before the check that the requested name exists, so the
    // moved slider reaches a.set even though nothing is opened.
    EXPECT_EQ(g_log, (std::vector<std::string>{"controls save a.set", "switches save a.set", "eq save a.set"}));
    ASSERT_EQ(shown_.texts.size(), 1u);
    EXPECT_EQ(shown_.texts[0], NO_FILE);
    EXPECT_EQ(shown_.captions[0], "VORA");
    EXPECT_TRUE(IsShown());
    EXPECT_EQ(SettingsDialogCurrentFile(), Path("a.set"));
    EXPECT_EQ(Value("a.set", "CONTROLS", PARAMETER_TABLE[row].key), std::to_string(PARAMETER_TABLE[row].minimum));
    EXPECT_EQ(Read("a.set").rfind("; kept\n", 0), 0u);  // other lines stay
    EXPECT_FALSE(Exists("missing.set"));
}

TEST_F(SettingsDialog, NewSavesTheCurrentFileThenRefusesAnExistingName) {
    const int row = Movable();
    Write("a.set", "");
    Write("b.set", "[CONTROLS]\nmine=1\n");
    Current("a.set");
    Start();
    Show();
    Move(row, PARAMETER_TABLE[row].minimum);
    g_log.clear();
    // "b" becomes b.set, which is there already. The refusal comes after a.set has been saved, and
    // b.set must keep its single foreign key, with none of the program's keys added.
    Do(ID_NEW, "b");
    EXPECT_EQ(g_log, (std::vector<std::string>{"controls save a.set", "switches save a.set", "eq save a.set"}));
    ASSERT_EQ(shown_.texts.size(), 1u);
    EXPECT_EQ(shown_.texts[0], "File Already Exists");
    EXPECT_EQ(Read("b.set"), "[CONTROLS]\nmine=1\n");
    EXPECT_EQ(Value("a.set", "CONTROLS", PARAMETER_TABLE[row].key), std::to_string(PARAMETER_TABLE[row].minimum));
    EXPECT_EQ(SettingsDialogCurrentFile(), Path("a.set"));
    EXPECT_TRUE(IsShown());

    // A new name: the current file is saved, then the new one is made and becomes current.
    g_log.clear();
    Do(ID_NEW, "c");
    EXPECT_EQ(g_log, (std::vector<std::string>{"controls save a.set", "switches save a.set", "eq save a.set",
                                               "controls save c.set", "switches save c.set", "eq save c.set"}));
    EXPECT_EQ(SettingsDialogCurrentFile(), Path("c.set"));
    EXPECT_EQ(Title(dialog_), "Settings File < " + Path("c.set") + " >");
    EXPECT_EQ(Entries(dialog_, BROWSE_FILES), (std::vector<std::string>{"a.set", "b.set", "c.set"}));
    EXPECT_FALSE(IsShown());
    // A new file takes the controls as they stand, not the defaults: the slider was moved to its
    // minimum before the command, and c.set holds that value.
    EXPECT_EQ(Value("c.set", "CONTROLS", PARAMETER_TABLE[row].key), std::to_string(PARAMETER_TABLE[row].minimum));
}

TEST_F(SettingsDialog, SaveAsLeavesThePreviousFileAsItWas) {
    const int row = Movable();
    // CRLF line ends, spaces round the equals sign and a comment make this text easy to disturb.
    // It is later compared whole, so any rewriting of a.set would show, not just a changed value.
    const std::string before = "; hand-made\r\n[CONTROLS]\r\n" + std::string(PARAMETER_TABLE[row].key) + " = " +
                               std::to_string(PARAMETER_TABLE[row].defaultPosition) + "\r\n";
    Write("a.set", before);
    Current("a.set");
    Start();
    Show();
    Move(row, PARAMETER_TABLE[row].minimum);
    // Together with the slider above and the Amp below, one change is pending in each of the three
    // groups. All of them must go to b.set, and a.set must get none.
    program_.SetFlag(1, 1);
    SliderSetValue(EqSectionAt(0)->ampSlider, 3);
    g_log.clear();
    Do(ID_SAVE_AS, "b");
    EXPECT_EQ(g_log, (std::vector<std::string>{"controls save b.set", "switches save b.set", "eq save b.set"}));
    EXPECT_EQ(Read("a.set"), before);
    EXPECT_EQ(SettingsDialogCurrentFile(), Path("b.set"));
    EXPECT_EQ(Title(dialog_), "Settings File < " + Path("b.set") + " >");
    EXPECT_FALSE(IsShown());
    // A file the program wrote: every control, every switch, the equaliser, sections in order.
    const std::string written = Read("b.set");
    EXPECT_EQ(written.rfind("[CONTROLS]\n", 0), 0u);
    EXPECT_LT(written.find("[CONTROLS]"), written.find("[SWITCHES]"));
    EXPECT_LT(written.find("[SWITCHES]"), written.find("[Parametric EQ Section 1]"));
    for (int i = 0; i < PARAMETER_ROWS; ++i)
        EXPECT_EQ(Value("b.set", "CONTROLS", PARAMETER_TABLE[i].key), std::to_string(Position(i)));
    EXPECT_EQ(Value("b.set", "SWITCHES", SWITCH_TABLE[0].key), "FALSE");
    EXPECT_EQ(Value("b.set", "SWITCHES", SWITCH_TABLE[1].key), "TRUE");
    EXPECT_EQ(Value("b.set", "Parametric EQ Section 1", "Amp"), "3");

    // Save As onto a name that is there, and into a directory that has gone.
    Show();
    Do(ID_SAVE_AS, "a");
    // The directory exists while its path is put into the box and is removed before the command,
    // so the failure comes from making the file and not from choosing the path.
    mkdir(Path("gone").c_str(), 0755);
    DialogSetItemText(dialog_, BROWSE_PATH, Path("gone").c_str());
    rmdir(Path("gone").c_str());
    Do(ID_SAVE_AS, "x");
    ASSERT_EQ(shown_.texts.size(), 2u);
    EXPECT_EQ(shown_.texts[0], "File Already Exists");
    EXPECT_EQ(shown_.texts[1], "File Creation Error");
    EXPECT_EQ(Read("a.set"), before);
    EXPECT_EQ(SettingsDialogCurrentFile(), Path("b.set"));
    EXPECT_TRUE(IsShown());
}

TEST_F(SettingsDialog, FilterChangesTheListAndTheExtensionOfNewNames) {
    Write("x.ini", "");
    Write("y.set", "");
    Current("y.set");
    Start();
    Show();
    EXPECT_EQ(Entries(dialog_, BROWSE_FILES), std::vector<std::string>{"y.set"});
    DialogSetItemText(dialog_, BROWSE_NAME, "typed");
    // Starts false and is set only inside the first step, so the check after the command also
    // proves that the script ran.
    bool topMost = false;
    const auto ok = [](WindowHandle d, const char* text) {
        DialogSetItemText(d, 1001, text);
        Command(d, 103);
    };
    script_.steps = {
        [&](WindowHandle d) { topMost = WindowIsTopMost(d) != 0; EXPECT_EQ(Text(d, 1001), "set"); ok(d, "long"); },
        [&](WindowHandle d) { ok(d, ""); },
        [&](WindowHandle d) { ok(d, "ini"); },
    };
    // Returns only when the modal filter window has ended. "long" and the empty text are refused
    // with a message and leave the window open, so the next idle turn runs the next step on it;
    // "ini" is accepted and ends the loop.
    Command(dialog_, ID_FILTER);
    EXPECT_TRUE(topMost);
    ASSERT_EQ(shown_.texts.size(), 2u);
    EXPECT_EQ(shown_.texts[0], "Extension Too Long");
    EXPECT_EQ(shown_.texts[1], "No Extension");
    EXPECT_EQ(shown_.captions[1], "VORA");
    EXPECT_EQ(Entries(dialog_, BROWSE_FILES), std::vector<std::string>{"x.ini"});
    // The accepted extension refreshed the dialog, which emptied the name box of the "typed" put
    // there earlier.
    EXPECT_EQ(Text(dialog_, BROWSE_NAME), "");
    EXPECT_TRUE(IsShown());

    // The same extension again ends the filter without refreshing: the typed name stays.
    DialogSetItemText(dialog_, BROWSE_NAME, "z.set");
    // Resets the step counter as well as the steps. It stands at 3 after the first run, and with a
    // list of one step 3 < 1 is false, so the new step would never run and the modal loop would
    // last until the limit on idle turns cancels it.
    script_ = Script{};
    script_.steps = {[&](WindowHandle d) { ok(d, "ini"); }};
    Command(dialog_, ID_FILTER);
    EXPECT_EQ(Text(dialog_, BROWSE_NAME), "z.set");
    Command(dialog_, ID_SAVE_AS);
    EXPECT_TRUE(Exists("z.ini"));
    EXPECT_EQ(SettingsDialogCurrentFile(), Path("z.ini"));
    SettingsDialogSaveAtExit();
    EXPECT_EQ(Value("VORA.INI", "GENERAL", "Settings Extension"), "ini");
    EXPECT_EQ(Value("VORA.INI", "GENERAL", "Settings File"), "z.ini");
    EXPECT_EQ(Value("VORA.INI", "GENERAL", "Settings Path"), dir_);
}

TEST_F(SettingsDialog, CurrentFileDeletedFromOutsideIsSkippedThenMadeAgainAtTheEnd) {
    const int row = Movable();
    Write("a.set", "");
    Current("a.set");
    Start();
    Show();
    std::remove(Path("a.set").c_str());
    Move(row, PARAMETER_TABLE[row].minimum);
    g_log.clear();
    // Save does not bring back a file that has vanished: none of the operations is called, yet the
    // dialog hides and the name stays current. Only the save at exit makes the file again.
    Command(dialog_, ID_SAVE);
    EXPECT_TRUE(g_log.empty());
    EXPECT_FALSE(Exists("a.set"));
    EXPECT_FALSE(IsShown());
    EXPECT_EQ(SettingsDialogCurrentFile(), Path("a.set"));  // still current
    SettingsDialogSaveAtExit();
    ASSERT_TRUE(Exists("a.set"));
    EXPECT_EQ(Value("a.set", "CONTROLS", PARAMETER_TABLE[row].key), std::to_string(PARAMETER_TABLE[row].minimum));
    EXPECT_EQ(Value("VORA.INI", "GENERAL", "Settings File"), "a.set");
}

TEST_F(SettingsDialog, SaveWritesTheCurrentFileAndCloseOnlyHides) {
    const int row = Movable();
    Write("a.set", "");
    Current("a.set");
    Start();
    // -1 is no command id; it selects the window's own close message. The cast gives both list
    // elements the type int, without which the loop's list could not be deduced.
    for (int hide : {static_cast<int>(ID_CLOSE), -1}) {
        Show();
        if (hide < 0)
            MessageSend(dialog_, MSG_CLOSE, 0, 0);
        else
            Command(dialog_, hide);
        EXPECT_FALSE(IsShown());
        EXPECT_TRUE(WindowIsAlive(dialog_));
    }
    Show();
    Command(dialog_, 4242);  // ignored
    EXPECT_TRUE(IsShown());
    Move(row, PARAMETER_TABLE[row].minimum);
    g_log.clear();
    Command(dialog_, ID_SAVE);
    EXPECT_EQ(g_log, (std::vector<std::string>{"controls save a.set", "switches save a.set", "eq save a.set"}));
    EXPECT_FALSE(IsShown());
    EXPECT_EQ(Value("a.set", "CONTROLS", PARAMETER_TABLE[row].key), std::to_string(PARAMETER_TABLE[row].minimum));
}

TEST_F(SettingsDialog, ScreenshotWithADirectoryAndSettingsFilesListed) {
    for (const char* d : {"archive", "evening shows", "morning"}) mkdir(Path(d).c_str(), 0755);
    for (const char* f : {"evening.set", "late night.set", "morning.set", "speech.set", "notes.txt"}) Write(f, "");
    Current("evening.set");
    Start();
    Show();
    WindowHandle files = DialogGetItem(dialog_, BROWSE_FILES);
    WindowHandle dirs = DialogGetItem(dialog_, BROWSE_DIRECTORIES);
    EXPECT_EQ(Entries(dialog_, BROWSE_FILES),
              (std::vector<std::string>{"evening.set", "late night.set", "morning.set", "speech.set"}));
    EXPECT_EQ(Entries(dialog_, BROWSE_DIRECTORIES), (std::vector<std::string>{"archive", "evening shows", "morning"}));
    // Lets the waiting paint messages run first; the picture and the pixel checks below read what
    // has been drawn.
    UiPumpPending();
    const std::string png = std::string(VORA_SCREENSHOT_DIR) + "/settings_dialog_109.png";
    ASSERT_EQ(UiSavePng(dialog_, png.c_str()), 1);

    // Each listed entry puts dark text into its row; the rows below stay the list's white.
    const auto darkInRow = [](WindowHandle list, int row) {
        const int height = static_cast<int>(MessageSend(list, LIST_GET_ITEM_HEIGHT, 0, 0));
        Rect r{};
        WindowGetClientRect(list, &r);
        int dark = 0;
        // Row n covers n * height up to, but not including, (n + 1) * height: at a height of 16,
        // row 2 is y 32 to 47. The second bound stops at the end of the client area. This holds
        // only while the list is not scrolled.
        for (int y = row * height; y < (row + 1) * height && y < r.bottom; ++y)
            for (int x = 0; x < r.right - 20; ++x) {
                const Color c = UiReadPixel(list, x, y);
                // A pixel counts only if all three channels are below 96, so a strong single
                // colour or a light grey is not taken for text.
                dark += ColorRed(c) < 96 && ColorGreen(c) < 96 && ColorBlue(c) < 96;
            }
        return dark;
    };
    for (int i = 0; i < 4; ++i) EXPECT_GT(darkInRow(files, i), 10) << "file row " << i;
    for (int i = 4; i < 8; ++i) EXPECT_EQ(darkInRow(files, i), 0) << "file row " << i;
    for (int i = 0; i < 3; ++i) EXPECT_GT(darkInRow(dirs, i), 10) << "directory row " << i;
    EXPECT_EQ(darkInRow(dirs, 3), 0);
    // Samples row 2 just below its upper edge and close to the left side, where a selection would
    // have replaced the white background.
    EXPECT_EQ(UiReadPixel(files, 2, 2 * static_cast<int>(MessageSend(files, LIST_GET_ITEM_HEIGHT, 0, 0)) + 1),
              Rgb(255, 255, 255));  // nothing selected
    // The path and the current name stand in their boxes.
    EXPECT_EQ(Text(dialog_, BROWSE_PATH), dir_);
    EXPECT_EQ(Text(dialog_, BROWSE_NAME), "evening.set");

    // Choosing the sub-directory moves into it at once; Up comes back.
    ListBoxSetSelection(dirs, 1);
    // The selection notice is sent by hand, with its code in the upper 16 bits and the list's id
    // in the lower ones, the same packing Command uses. Index 1 is "evening shows" in the sorted
    // list.
    MessageSend(dialog_, MSG_COMMAND, (static_cast<uintptr_t>(LIST_SELECTION_CHANGED) << 16) | BROWSE_DIRECTORIES,
                reinterpret_cast<intptr_t>(dirs));
    EXPECT_EQ(Text(dialog_, BROWSE_PATH), Path("evening shows"));
    EXPECT_TRUE(Entries(dialog_, BROWSE_FILES).empty());
    Command(dialog_, BROWSE_UP);
    EXPECT_EQ(Text(dialog_, BROWSE_PATH), dir_);
    EXPECT_EQ(Text(dialog_, BROWSE_NAME), "");
}

namespace {

// Fills what is left of the disk, so that no new page can be had.
void FillDisk(const SmallDisk& disk) {
    std::FILE* f = std::fopen(disk.Path("filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'x');
    // Writes 4096 bytes at a time until a write comes back short, which is the sign that the disk
    // is full. The file is left in place, since removing it would free the space again.
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {}
    std::fclose(f);
}

// A file that cannot be opened gives "(none)" and an empty one gives "", so the test can tell a
// file that was never left behind from one that was made but not filled.
std::string ReadFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "(none)";
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
    std::fclose(f);
    return text;
}

}  // namespace

TEST_F(SettingsDialog, SavesThatCannotBeWrittenSaySoAndLoseNothing) {
    SmallDisk disk(8);
    SKIP_WITHOUT_SMALL_DISK(disk);
    const int row = Movable();
    const std::string key = PARAMETER_TABLE[row].key;
    const std::string minimum = std::to_string(PARAMETER_TABLE[row].minimum);
    // Both files hold the default while the slider will stand at its minimum, so a save that got
    // through would change the text, and a load would move the slider.
    const std::string old = "[CONTROLS]\n" + key + "=" + std::to_string(PARAMETER_TABLE[row].defaultPosition) + "\n";
    for (const char* name : {"s.set", "other.set"}) {
        std::FILE* f = std::fopen(disk.Path(name).c_str(), "wb");
        std::fputs(old.c_str(), f);
        std::fclose(f);
    }
    // The last character of the disk's own path is cut off so that the directory goes into the INI
    // without its closing slash. VORA.INI itself is in the scratch directory, which is why it can
    // still be written when the small disk is full.
    Write("VORA.INI", "[GENERAL]\nSettings Path=" + disk.Path("").substr(0, disk.Path("").size() - 1) +
                          "\nSettings File=s.set\n");
    Start();
    ASSERT_EQ(SettingsDialogCurrentFile(), disk.Path("s.set"));
    // Comes after Start, which still has to load s.set as usual, and after both settings files
    // exist, so that only new writes fail.
    FillDisk(disk);
    Move(row, PARAMETER_TABLE[row].minimum);

    struct Case {
        const char* what;
        int command;
        const char* name;
        const char* after;  // the end of the message
    };
    const Case cases[] = {
        {"save", ID_SAVE, "s.set", "Use 'SAVE AS' To Keep Them In Another File."},
        {"open saves the current file first", ID_OPEN, "other.set", "Nothing Else Was Done; Use 'SAVE AS' To Keep Them In Another File."},
        {"new saves the current file first", ID_NEW, "n.set", "Nothing Else Was Done; Use 'SAVE AS' To Keep Them In Another File."},
        {"save as", ID_SAVE_AS, "x.set", "(it cannot be written: No space left on device)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show();
        // Assigns into the same object, so the pointer the responder was given stays valid and
        // each case counts its messages from zero.
        shown_ = Shown{};
        g_log.clear();
        Do(c.command, c.name);
        ASSERT_EQ(shown_.texts.size(), 1u);
        const std::string& text = shown_.texts[0];
        EXPECT_EQ(text.rfind("The Settings Could Not Be Saved Into\r\n", 0), 0u) << text;
        EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.after)), c.after) << text;
        EXPECT_TRUE(IsShown());  // the user can still choose another file
        // When the save that precedes Open fails, the command has to stop there. A load now would
        // replace the only copy of the unsaved settings, the one in the controls.
        for (const std::string& step : g_log) EXPECT_EQ(step.find("load"), std::string::npos) << step;
        EXPECT_EQ(SettingsDialogCurrentFile(), disk.Path("s.set"));
        EXPECT_EQ(ReadFile(disk.Path("s.set")), old);
        EXPECT_EQ(ReadFile(disk.Path("other.set")), old);
        EXPECT_EQ(Position(row), PARAMETER_TABLE[row].minimum);  // nothing loaded over them
    }
    EXPECT_EQ(ReadFile(disk.Path("n.set")), "(none)");
    EXPECT_EQ(ReadFile(disk.Path("x.set")), "(none)");  // the empty file made for it is gone again

    // At the end: kept beside the program INI, under a name no earlier recovery file has.
    for (const char* recovery : {"s.set.unsaved", "s.set.unsaved.2"}) {
        std::string message;
        // The result is 0 although the settings were kept, because they did not reach their own
        // file. The second pass finds s.set.unsaved taken by the first and so moves on to the name
        // ending in ".2".
        EXPECT_EQ(SettingsDialogSaveAtExit(&message), 0);
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
        EXPECT_NE(message.find("They Are Kept In\r\n" + Path(recovery)), std::string::npos) << message;
        EXPECT_EQ(Value(recovery, "CONTROLS", key.c_str()), minimum);
    }
    EXPECT_EQ(ReadFile(disk.Path("s.set")), old);
    // The recovery copy does not become the current file; the INI goes on naming s.set for the
    // next start.
    EXPECT_EQ(Value("VORA.INI", "GENERAL", "Settings File"), "s.set");
}

TEST_F(SettingsDialog, AFileTooLargeToBeSettingsIsSaidOnceAtStartAndNotOpened) {
    const int row = Movable();
    // 17u << 20 is 17,825,792 semicolons, above the 16 MiB limit of 16,777,216 bytes. The valid
    // key stands at the very front, so a slider still at its default shows that not even the
    // beginning of the file was used.
    Write("big.set", "[CONTROLS]\n" + std::string(PARAMETER_TABLE[row].key) + "=" +
                         std::to_string(PARAMETER_TABLE[row].minimum) + "\n" + std::string(17u << 20, ';') + "\n");
    Write("small.set", "");
    Current("big.set");
    Start();
    // A single message, although a load consists of three operations that would each read the same
    // file.
    ASSERT_EQ(shown_.texts.size(), 1u);
    EXPECT_EQ(shown_.texts[0], "The Settings File\r\n" + Path("big.set") +
                                   "\r\nCannot Be Loaded (it is larger than 16 MiB, too large to be a settings "
                                   "file).\r\nThe Settings Start From Their Defaults.");
    EXPECT_EQ(Position(row), PARAMETER_TABLE[row].defaultPosition);
    // Opening it from another file: refused, the present settings stay.
    Write("VORA.INI", "");
    WindowDestroy(dialog_);
    Start();
    Show();
    shown_ = Shown{};
    // The file holds the minimum, so a slider left at its maximum after the refusal shows that
    // neither the file nor the defaults were applied.
    Move(row, PARAMETER_TABLE[row].maximum);
    DialogSetItemText(dialog_, BROWSE_PATH, dir_.c_str());
    Do(ID_OPEN, "big.set");
    ASSERT_EQ(shown_.texts.size(), 1u);
    EXPECT_EQ(shown_.texts[0], "The Settings File\r\n" + Path("big.set") + "\r\nCannot Be Opened (it is larger than 16 MiB, too "
                               "large to be a settings file).");
    EXPECT_EQ(Position(row), PARAMETER_TABLE[row].maximum);
}

TEST_F(SettingsDialog, ARelativeSettingsPathIsShownAbsoluteSoUpClimbsOneLevel) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    mkdir(Path("run").c_str(), 0755);
    // The "." in the INI is resolved against the working directory, which belongs to the whole
    // process. The box must show the full path, because going up from a bare "." would leave no
    // parent name to cut back to.
    ASSERT_EQ(chdir(Path("run").c_str()), 0);
    Write("run/a.set", "");
    Write("VORA.INI", "[GENERAL]\nSettings Path=.\nSettings File=a.set\n");
    Start();
    EXPECT_EQ(Text(dialog_, BROWSE_PATH), Path("run"));
    EXPECT_EQ(Entries(dialog_, BROWSE_FILES), std::vector<std::string>{"a.set"});
    Command(dialog_, BROWSE_UP);
    EXPECT_EQ(Text(dialog_, BROWSE_PATH), dir_);
    // Goes back before TearDown clears the scratch directory, and so that later tests in this
    // process start from where they expect.
    ASSERT_EQ(chdir(previous), 0);
}
