// Directory and file lists filled from a scratch directory and from the volume list.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/controls/list_helpers.h"

namespace {

// Checks that FillDirectoryList and FillFileList put the right names, in the right order and with
// the right horizontal extent, into real list windows, and that messages appear just when an entry
// is refused. SetUp makes a scratch directory and two lists, one sorted and one in insertion
// order. A test creates entries on disk, runs a fill and reads the list back through Entries.
// Record answers message boxes and collects their captions and texts in shown_, so a test can tell
// a silent result from a reported one.
class ListHelpers : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // mkdtemp replaces the six X in place, so this must be a writable array and not a pointer
        // to a literal; afterwards it holds the name kept in dir_.
        char pattern[] = "/tmp/vora-lists-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        main_ = MakeMain();
        list_ = WindowCreate(0, CLASS_LIST_BOX, "", STYLE_CHILD | STYLE_VISIBLE | LBS_SORT | STYLE_HSCROLL, 10, 10,
                             200, 200, main_, 1002, nullptr, nullptr);
        files_ = WindowCreate(0, CLASS_LIST_BOX, "", STYLE_CHILD | STYLE_VISIBLE, 220, 10, 200, 200, main_, 1005,
                              nullptr, nullptr);
        MessageBoxSetResponder(Record, &shown_);
    }
    void TearDown() override {
        ControlsTest::TearDown();
        // The removal is recursive because the directory still holds what the test put there.
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    static int Record(WindowHandle, const char* text, const char* caption, unsigned, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(std::string(caption) + ": " + text);
        return MB_ANSWER_OK;
    }
    std::vector<std::string> Entries(WindowHandle list) {
        std::vector<std::string> out;
        for (int i = 0; i < ListBoxGetCount(list); ++i) {
            char buf[300];
            ListBoxGetText(list, i, buf, sizeof buf);
            out.push_back(buf);
        }
        return out;
    }
    void MakeDir(const std::string& name) { ASSERT_EQ(mkdir((dir_ + "/" + name).c_str(), 0755), 0); }
    void MakeFile(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x"; }

    std::string dir_;
    WindowHandle main_ = nullptr, list_ = nullptr, files_ = nullptr;
    std::vector<std::string> shown_;
};

TEST_F(ListHelpers, DirectoryListHoldsTheSubdirectoriesSortedWithTheirExtent) {
    MakeDir("beds");
    MakeDir("Archive");
    MakeDir("longer directory name");
    MakeFile("take1.wav");
    // The leftover entry shows that a fill replaces the old contents: it is missing from the list
    // compared below.
    ListBoxAddString(list_, "stale");
    ASSERT_EQ(FillDirectoryList(list_, dir_.c_str(), "Wave File Module"), 1);
    EXPECT_EQ(Entries(list_), (std::vector<std::string>{"Archive", "beds", "longer directory name"}));
    // The longest name, "longer directory name", has 21 characters; at 8 pixels each the extent is
    // 168.
    EXPECT_EQ(ListBoxGetHorizontalExtent(list_), 8 * 21);
    // A directory that cannot be read gives an empty list and no message.
    ASSERT_EQ(FillDirectoryList(list_, (dir_ + "/missing").c_str(), "Wave File Module"), 1);
    EXPECT_EQ(ListBoxGetCount(list_), 0);
    EXPECT_EQ(ListBoxGetHorizontalExtent(list_), 0);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(ListHelpers, EmptyPathListsTheVolumesRootFirstWithTrailingSlash) {
    // The unsorted list is used on purpose: in a sorted one "/" would come first anyway, being the
    // start of the other paths.
    ASSERT_EQ(FillDirectoryList(files_, "", "VORA"), 1);  // insertion order: as reported
    std::vector<std::string> v = Entries(files_);
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v[0], "/");
    for (const std::string& e : v) EXPECT_EQ(e.back(), '/') << e;
    EXPECT_TRUE(shown_.empty());
}

TEST_F(ListHelpers, RefusedEntryStopsTheFillingWithAMessageOfTheCallersCaption) {
    MakeDir("beds");
    // An edit control takes no list entries, so adding "beds" is what gets refused.
    WindowHandle notAList = WindowCreate(0, CLASS_EDIT, "", STYLE_CHILD | STYLE_VISIBLE, 10, 220, 100, 20, main_, 7,
                                         nullptr, nullptr);
    EXPECT_EQ(FillDirectoryList(notAList, dir_.c_str(), "Wave File Module"), 0);
    EXPECT_EQ(FillFileList(notAList, "", "wav", "VORA"), 1);  // nothing to add, nothing refused
    EXPECT_EQ(shown_, (std::vector<std::string>{"Wave File Module: List Box Load Error"}));
}

TEST_F(ListHelpers, FileListHoldsOnlyFilesOfTheExtension) {
    // The entries differ from a match in one way each: upper-case extension, other extension, no
    // dot, and a directory instead of a file. take1.wav alone remains.
    MakeFile("take1.wav");
    MakeFile("take2.WAV");
    MakeFile("mix.set");
    MakeFile("wav");
    MakeDir("folder.wav");
    ASSERT_EQ(FillFileList(files_, dir_.c_str(), "wav", "Wave File Module"), 1);
    EXPECT_EQ(Entries(files_), (std::vector<std::string>{"take1.wav"}));
    EXPECT_EQ(ListBoxGetHorizontalExtent(files_), 8 * 9);
    // The same list is filled again, so take1.wav must be gone from it.
    ASSERT_EQ(FillFileList(files_, dir_.c_str(), "set", "VORA"), 1);
    EXPECT_EQ(Entries(files_), (std::vector<std::string>{"mix.set"}));
    // The drive list shows no directory, so there are no files.
    ASSERT_EQ(FillFileList(files_, "", "set", "VORA"), 1);
    EXPECT_EQ(ListBoxGetCount(files_), 0);
    EXPECT_TRUE(shown_.empty());
}

}  // namespace
