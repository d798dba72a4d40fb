/*
 * Runs the modal file selector in a headless UI and checks what it shows, returns and stores. A
 * selection call blocks until its dialog ends, so a test first queues its steps in a script, which
 * the modal idle hook plays against whichever dialog is open. The steps read controls and send
 * commands, and the assertions after the call look at the returned file, the caller's two buffers,
 * the module's default path and the collected message box texts. Files live in a temporary
 * directory made anew for each test.
 */
#include "files/wave_file_select.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/dialog.h"
#include "platform/core/message_box.h"
#include "platform/ui/ui.h"

#include "dialog_script.h"

namespace {

// Two dialogs share this list, so numbers may repeat: 103 quits the selector but confirms the
// extension dialog. A command therefore means something only together with the dialog handle it is
// sent to.
enum { ID_QUIT = 103, ID_UP = 1000, ID_PATH = 1001, ID_DIRS = 1002, ID_NAME = 1004, ID_FILES = 1005,
       ID_OPEN = 1006, ID_CLOSE = 1007, ID_FILTER = 1008, ID_FILTER_OK = 103, ID_FILTER_CANCEL = 1013 };

// Holds what the module, the message box responder and the idle hook point at, so these objects
// must outlive the hooks. Tests fill the path and name buffers and the script, then call Select.
class Selector : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it must be a writable buffer and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vora-select-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(UiInit("headless"), 1);
        ASSERT_EQ(ControlsInit(), 1);
        // The settings file is placed in the temporary directory, so a run neither reads nor
        // leaves settings elsewhere. The directory must exist before this call.
        ASSERT_EQ(WaveFileModuleInit(nullptr, &lock_, (dir_ + "/VORA.INI").c_str(), BLOCK_BYTES, &rate_), 1);
        MessageBoxSetResponder(Answer, &shown_);
        // Without this hook nothing would press a button, and a modal selection would never
        // return.
        ModalSetIdleHook(RunStep, &script_);
        WindowClassInfo info{};
        info.procedure = WindowDefaultProc;
        info.name = "SelectorOwner";
        WindowClassRegister(&info);
        owner_ = WindowCreate(0, "SelectorOwner", "VORA", STYLE_POPUP | STYLE_CAPTION | STYLE_VISIBLE, 0, 0, 800,
                              600, nullptr, 0, nullptr, nullptr);
    }
    void TearDown() override {
        // The hooks are removed first, because they hold pointers to members that are destroyed
        // right after this method.
        ModalSetIdleHook(nullptr, nullptr);
        MessageBoxSetResponder(nullptr, nullptr);
        UiShutdown();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // A valid empty WAVE file of the program's format, made by the module itself.
    void MakeWave(const std::string& name) {
        // Opening a missing file for output raises a question that the responder answers. Any
        // subdirectory in the name must exist already.
        WaveFile* f = WaveFileOpenOutput((dir_ + "/" + name).c_str(), nullptr);
        ASSERT_NE(f, nullptr);
        WaveFileClose(f, nullptr);
        shown_.texts.clear();  // the question that created it
    }

    // The buffers work both ways: they supply the starting name and path, and a successful Open
    // writes the choice back. Quit returns the current file, Close returns null, and Open returns
    // the newly opened file. A nonzero output lets Open create a file.
    WaveFile* Select(WaveFile* current, int output) {
        return WaveFileSelect(current, name_, path_, output, owner_, "Input File Selection");
    }

    std::string dir_;
    AudioLock lock_;
    int32_t rate_ = 44100;
    Shown shown_;
    Script script_;
    WindowHandle owner_ = nullptr;
    char name_[MAX_PATH_CHARS] = "";
    char path_[MAX_PATH_CHARS] = "";
};

}  // namespace

// With a directory such as /tmp/vora-select-abc123, the path box goes from its a/b to its a, then
// to the directory itself, to /tmp, and then to empty. The step above /tmp is the drive list,
// where "/" is an entry, and not the path "/".
TEST_F(Selector, UpWalksFromANestedPathDownToTheDriveList) {
    const std::string nested = dir_ + "/a/b";
    ASSERT_EQ(mkdir((dir_ + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(nested.c_str(), 0755), 0);
    std::snprintf(path_, sizeof path_, "%s", nested.c_str());
    // A name is preset so that the empty name box in the second step proves that Up clears it.
    std::snprintf(name_, sizeof name_, "%s", "keep.wav");
    std::vector<std::string> seen;
    std::vector<std::string> drives;
    std::string title;
    script_.steps = {
        [&](WindowHandle d) { title = [&] { char t[64]; WindowGetText(d, t, 64); return std::string(t); }();
                              seen.push_back(Text(d, ID_PATH)); Command(d, ID_UP); },
        [&](WindowHandle d) { seen.push_back(Text(d, ID_PATH)); EXPECT_EQ(Text(d, ID_NAME), "");
                              Command(d, ID_UP); },
        [&](WindowHandle d) { seen.push_back(Text(d, ID_PATH)); Command(d, ID_UP); },
        [&](WindowHandle d) { seen.push_back(Text(d, ID_PATH)); Command(d, ID_UP); },
        [&](WindowHandle d) { seen.push_back(Text(d, ID_PATH)); drives = Entries(d, ID_DIRS);
                              Command(d, ID_QUIT); },
    };
    EXPECT_EQ(Select(nullptr, 0), nullptr);
    EXPECT_EQ(title, "Input File Selection");
    // Stops the test here if a step did not run, since the lines below index five entries.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], nested);
    EXPECT_EQ(seen[1], dir_ + "/a");
    EXPECT_EQ(seen[2], dir_);
    EXPECT_EQ(seen[3], "/tmp");
    EXPECT_EQ(seen[4], "");
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0], "/");
    // Quit on the drive list stores an empty default path; the caller's buffers stay.
    EXPECT_STREQ(WaveFileDefaultPath(), "");
    EXPECT_STREQ(path_, nested.c_str());
}

TEST_F(Selector, ChoosingADirectoryMovesIntoItAtOnce) {
    ASSERT_EQ(mkdir((dir_ + "/music").c_str(), 0755), 0);
    MakeWave("music/song.wav");
    std::snprintf(path_, sizeof path_, "%s", dir_.c_str());
    std::vector<std::string> files;
    script_.steps = {
        [&](WindowHandle d) {
            // Just the one subdirectory is listed, with no entry for the parent, so index 0 is
            // sure to be it.
            EXPECT_EQ(Entries(d, ID_DIRS), std::vector<std::string>{"music"});
            ListBoxSetSelection(DialogGetItem(d, ID_DIRS), 0);
            // The step sends the selection notification itself, and this is what makes the dialog
            // change directory, with no Open needed.
            Command(d, ID_DIRS, LIST_SELECTION_CHANGED);
        },
        [&](WindowHandle d) {
            EXPECT_EQ(Text(d, ID_PATH), dir_ + "/music");
            files = Entries(d, ID_FILES);
            ListBoxSetSelection(DialogGetItem(d, ID_FILES), 0);
            Command(d, ID_FILES, LIST_SELECTION_CHANGED);
        },
        [&](WindowHandle d) { EXPECT_EQ(Text(d, ID_NAME), "song.wav"); Command(d, ID_OPEN); },
    };
    WaveFile* chosen = Select(nullptr, 0);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(files, std::vector<std::string>{"song.wav"});
    EXPECT_STREQ(path_, (dir_ + "/music").c_str());
    EXPECT_STREQ(name_, "song.wav");
    WaveFileClose(chosen, nullptr);
}

// The typed extension is replaced, not added to: take1.mp3 becomes take1.wav, both on disk and in
// the caller's name buffer.
TEST_F(Selector, OpenGivesTheNameTheCurrentExtension) {
    std::snprintf(path_, sizeof path_, "%s", dir_.c_str());
    script_.steps = {[&](WindowHandle d) { DialogSetItemText(d, ID_NAME, "take1.mp3"); Command(d, ID_OPEN); }};
    WaveFile* created = Select(nullptr, 1);
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->name, (dir_ + "/take1.wav").c_str());
    EXPECT_STREQ(name_, "take1.wav");
    WaveFileClose(created, nullptr);
}

TEST_F(Selector, AJoinTooLongForAPathIsRefusedNotCut) {
    // Path and name fit their boxes, but together they pass the 259 characters of a path.
    const std::string longPath = dir_ + "/" + std::string(250 - dir_.size(), 'd');
    ASSERT_EQ(mkdir(longPath.c_str(), 0755), 0);
    std::snprintf(path_, sizeof path_, "%s", longPath.c_str());
    script_.steps = {
        [&](WindowHandle d) { DialogSetItemText(d, ID_NAME, "take1"); Command(d, ID_OPEN); },
        [&](WindowHandle d) { Command(d, ID_QUIT); },
    };
    // The refused Open leaves the dialog running, which is why a second step is needed to quit.
    EXPECT_EQ(Select(nullptr, 1), nullptr);
    EXPECT_EQ(shown_.texts, std::vector<std::string>{"Unable To Open The File"});
    EXPECT_STREQ(name_, "");
}

// In the first step both path and name are empty, yet one message appears, so the path is checked
// before the name. Each refusal keeps the dialog open for the next step.
TEST_F(Selector, OpenWithoutPathOrNameSaysSoAndStays) {
    script_.steps = {
        [&](WindowHandle d) { DialogSetItemText(d, ID_PATH, ""); Command(d, ID_OPEN); },
        [&](WindowHandle d) { DialogSetItemText(d, ID_PATH, dir_.c_str()); DialogSetItemText(d, ID_NAME, "");
                              Command(d, ID_OPEN); },
        [&](WindowHandle d) { Command(d, ID_QUIT); },
    };
    EXPECT_EQ(Select(nullptr, 0), nullptr);
    EXPECT_EQ(shown_.texts, (std::vector<std::string>{"Error: No Path", "Error.No File Specified"}));
}

TEST_F(Selector, OpeningTheCurrentFileAgainIsAShareErrorAndKeepsIt) {
    MakeWave("x.wav");
    WaveFile* current = WaveFileOpenInput((dir_ + "/x.wav").c_str(), nullptr);
    ASSERT_NE(current, nullptr);
    std::snprintf(path_, sizeof path_, "%s", dir_.c_str());
    std::snprintf(name_, sizeof name_, "%s", "x.wav");
    script_.steps = {[&](WindowHandle d) { Command(d, ID_OPEN); }, [&](WindowHandle d) { Command(d, ID_QUIT); }};
    // The refusal must not close the file that is already open: Quit then returns the same
    // pointer, and its handle is still set.
    EXPECT_EQ(Select(current, 0), current);
    EXPECT_EQ(shown_.texts, std::vector<std::string>{"File Share Error"});
    EXPECT_NE(current->handle, nullptr);
    WaveFileClose(current, nullptr);
}

TEST_F(Selector, CloseDropsTheCurrentFileAndWithoutOneChangesNothing) {
    MakeWave("x.wav");
    WaveFile* current = WaveFileOpenInput((dir_ + "/x.wav").c_str(), nullptr);
    std::snprintf(path_, sizeof path_, "%s", dir_.c_str());
    std::snprintf(name_, sizeof name_, "%s", "x.wav");
    script_.steps = {[&](WindowHandle d) { Command(d, ID_CLOSE); }};
    EXPECT_EQ(Select(current, 0), nullptr);
    EXPECT_STREQ(name_, "");
    EXPECT_EQ(current->handle, nullptr);  // the slot is free again

    std::snprintf(name_, sizeof name_, "%s", "other.wav");
    // The script counts the steps it has played, so resetting the counter plays the same Close
    // step again, this time with no current file.
    script_.next = 0;
    EXPECT_EQ(Select(nullptr, 0), nullptr);
    EXPECT_STREQ(name_, "other.wav");
    EXPECT_TRUE(shown_.texts.empty());
}

// A refused extension keeps the extension dialog open, so consecutive steps receive that same
// dialog. Once "WAV" is accepted, the next step gets the selector back.
TEST_F(Selector, FilterComparesCaseAndRefusesLongOrEmptyExtensions) {
    MakeWave("a.wav");
    // Leaves two files whose extensions differ only in case, so a filter that ignored case would
    // list both.
    std::rename((dir_ + "/a.wav").c_str(), (dir_ + "/b.WAV").c_str());
    MakeWave("a.wav");
    std::snprintf(path_, sizeof path_, "%s", dir_.c_str());
    std::vector<std::string> before, after;
    // The returned step keeps just the pointer, which is fine for the string literals passed here.
    auto setFilter = [](const char* text) {
        // 1001 is the edit box of the extension dialog here, though the selector uses the same
        // number for its path box.
        return [text](WindowHandle f) { DialogSetItemText(f, 1001, text); Command(f, ID_FILTER_OK); };
    };
    script_.steps = {
        [&](WindowHandle d) { before = Entries(d, ID_FILES); DialogSetItemText(d, ID_NAME, "typed");
                              Command(d, ID_FILTER); },
        [&](WindowHandle f) { EXPECT_EQ(Text(f, 1001), "wav"); setFilter("wave")(f); },
        setFilter(""),
        setFilter("WAV"),
        [&](WindowHandle d) { after = Entries(d, ID_FILES); EXPECT_EQ(Text(d, ID_NAME), "");
                              DialogSetItemText(d, ID_NAME, "typed"); Command(d, ID_FILTER); },
        setFilter("WAV"),  // the same again ends without a refresh
        [&](WindowHandle d) { EXPECT_EQ(Text(d, ID_NAME), "typed"); Command(d, ID_QUIT); },
    };
    Select(nullptr, 0);
    EXPECT_EQ(before, std::vector<std::string>{"a.wav"});
    EXPECT_EQ(after, std::vector<std::string>{"b.WAV"});
    EXPECT_STREQ(WaveFileExtension(), "WAV");
    EXPECT_EQ(shown_.texts, (std::vector<std::string>{"Extension Too Long", "No Extension"}));
}

TEST_F(Selector, AMissingPathOpensOnTheDriveList) {
    std::snprintf(path_, sizeof path_, "%s", (dir_ + "/gone").c_str());
    std::string shownPath = "unset";
    script_.steps = {[&](WindowHandle d) { shownPath = Text(d, ID_PATH); Command(d, ID_QUIT); }};
    Select(nullptr, 0);
    EXPECT_EQ(shownPath, "");
    // A starting path that does not exist is cleared in the caller's buffer too, even though the
    // dialog ends with Quit.
    EXPECT_STREQ(path_, "");
}

TEST_F(Selector, OpenClosesThePreviousFileAndLeavesTheDefaultPath) {
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
    MakeWave("x.wav");
    MakeWave("sub/y.wav");
    WaveFile* previous = WaveFileOpenInput((dir_ + "/x.wav").c_str(), nullptr);
    ASSERT_NE(previous, nullptr);
    // The module hands out its own buffer for the default path, so it can be set directly, within
    // MAX_PATH_CHARS.
    std::snprintf(WaveFileDefaultPath(), MAX_PATH_CHARS, "%s", dir_.c_str());
    std::string startPath;
    script_.steps = {
        [&](WindowHandle d) {
            startPath = Text(d, ID_PATH);  // the caller's path is empty: the default path is used
            ListBoxSetSelection(DialogGetItem(d, ID_DIRS), 0);
            Command(d, ID_DIRS, LIST_SELECTION_CHANGED);
        },
        [&](WindowHandle d) { DialogSetItemText(d, ID_NAME, "y"); Command(d, ID_OPEN); },
    };
    WaveFile* chosen = Select(previous, 0);
    EXPECT_EQ(startPath, dir_);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->name, (dir_ + "/sub/y.wav").c_str());
    EXPECT_EQ(chosen->writable, 0);
    EXPECT_STREQ(path_, (dir_ + "/sub").c_str());
    EXPECT_STREQ(name_, "y.wav");
    EXPECT_STREQ(WaveFileDefaultPath(), dir_.c_str());  // Open does not change it
    // The previous file was closed: it opens again without a share error.
    WaveFile* again = WaveFileOpenOutput((dir_ + "/x.wav").c_str(), nullptr);
    EXPECT_NE(again, nullptr);
    // Reopening the existing x.wav for output asks nothing, unlike creating a missing file.
    EXPECT_TRUE(shown_.texts.empty());
    WaveFileClose(again, nullptr);
    WaveFileClose(chosen, nullptr);
}

TEST_F(Selector, EscIsIgnoredAndTheCloseBoxQuitsStoringThePath) {
    std::snprintf(path_, sizeof path_, "%s", dir_.c_str());
    int turns = 0;
    script_.steps = {
        [&](WindowHandle d) { Command(d, DIALOG_CANCEL); },
        [&](WindowHandle d) { ++turns; Command(d, ID_UP); },
        [&](WindowHandle d) { ++turns; MessageSend(d, MSG_CLOSE, 0, 0); },
    };
    EXPECT_EQ(Select(nullptr, 0), nullptr);
    // Had Esc ended the dialog, neither counting step would have run and the count would be 0.
    EXPECT_EQ(turns, 2);  // the dialog outlived Esc
    // Up was pressed once before closing, so the parent, /tmp, is stored, while the caller's path
    // stays as it was.
    EXPECT_STREQ(WaveFileDefaultPath(), dir_.substr(0, dir_.rfind('/')).c_str());
    EXPECT_STREQ(path_, dir_.c_str());
}

TEST_F(Selector, ARelativePathStartsAbsoluteAndUpClimbsOneLevel) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    const std::string nested = dir_ + "/a/b";
    ASSERT_EQ(mkdir((dir_ + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(nested.c_str(), 0755), 0);
    ASSERT_EQ(chdir(nested.c_str()), 0);
    MakeWave("a/b/here.wav");
    struct Case {
        const char* path;
        std::string shown, up;
    };
    // Each row gives the path as passed, the absolute path the dialog must show, and the path
    // after one Up. From a/b, ".." shows a and then climbs to the temporary directory. Climbing by
    // trimming the raw text could not give these results.
    const Case cases[] = {{".", nested, dir_ + "/a"}, {"..", dir_ + "/a", dir_}, {"./", nested, dir_ + "/a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::snprintf(path_, sizeof path_, "%s", c.path);
        std::string shown, up;
        // A fresh script also resets its step counter, which a new list of steps alone would not
        // do.
        script_ = Script{};
        script_.steps = {
            [&](WindowHandle d) { shown = Text(d, ID_PATH); Command(d, ID_UP); },
            [&](WindowHandle d) { up = Text(d, ID_PATH); Command(d, ID_QUIT); },
        };
        Select(nullptr, 0);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(up, c.up);
        EXPECT_STREQ(WaveFileDefaultPath(), c.up.c_str());  // where Quit left it
    }
    // Quit where it started: the default path keeps the form it was given in.
    std::snprintf(path_, sizeof path_, "%s", ".");
    script_ = Script{};
    script_.steps = {[&](WindowHandle d) { Command(d, ID_QUIT); }};
    Select(nullptr, 0);
    EXPECT_STREQ(WaveFileDefaultPath(), ".");
    // Opening in the directory it started in keeps the path as it was given.
    std::snprintf(path_, sizeof path_, "%s", ".");
    script_ = Script{};
    script_.steps = {[&](WindowHandle d) { DialogSetItemText(d, ID_NAME, "here"); Command(d, ID_OPEN); }};
    WaveFile* chosen = Select(nullptr, 0);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(path_, ".");
    // The file itself is opened under its absolute name, even though the caller's path remains
    // ".".
    EXPECT_STREQ(chosen->name, (nested + "/here.wav").c_str());
    WaveFileClose(chosen, nullptr);
    // The working directory belongs to the whole process, so it is restored for later tests, and
    // before TearDown deletes the directory it points to.
    ASSERT_EQ(chdir(previous), 0);
}
