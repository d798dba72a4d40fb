/*
 * Exercises the file layer against real files in a scratch directory: opening, reading, writing,
 * truncating, sharing, free space, directory listing and the current directory. Most tests lay out
 * files with the fixture's Write, act through a handle, and look at the outcome with the fixture's
 * Read or a returned code. Sharing is checked within one process and between two, where a forked
 * child and its parent take turns by passing single bytes through pipes. The listing calls hand
 * names to a callback that gathers them in a vector. Tests that change the current directory put
 * it back, because the whole process shares it.
 */
#include "platform/core/file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "test_dir.h"

class Files : public ScratchDirectory {};

namespace {

// The user pointer must be a vector of strings. The name is copied into it, so it need not outlive
// the call.
int Collect(const char* name, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(name);
    return 1;
}

// Used where several names are expected, so that the tests do not depend on the order in which a
// directory lists them.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST_F(Files, OpenReportsMissingFilesAndDirectories) {
    FileHandle f;
    EXPECT_EQ(FileOpenShared(Path("none.wav").c_str(), &f), FILE_NOT_FOUND);
    // The handle was never initialised, so the null must come from the failed open.
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(FileOpenShared(Path("no/dir.wav").c_str(), &f), FILE_NOT_FOUND);
    EXPECT_EQ(FileOpenShared(dir_.c_str(), &f), FILE_OTHER_ERROR);
    // Even the mode that always creates does not make missing parent directories.
    EXPECT_EQ(FileCreate(Path("no/dir.wav").c_str(), FILE_CREATE_ALWAYS, &f), FILE_NOT_FOUND);
}

TEST_F(Files, ReadWriteSeekAndSetEnd) {
    FileHandle f;
    ASSERT_EQ(FileCreate(Path("a.bin").c_str(), FILE_CREATE_ALWAYS, &f), FILE_OK);
    EXPECT_EQ(FileWrite(f, "0123456789", 10), 10);
    EXPECT_EQ(FileSize(f), 10);
    ASSERT_EQ(FileSeek(f, 4), 1);
    EXPECT_EQ(FileTell(f), 4);
    char buf[16] = {};
    // Asks for 16 bytes from position 4 of 10 and gets the 6 that are left; the zeroed buffer
    // supplies the terminator for the comparison.
    EXPECT_EQ(FileRead(f, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "456789");
    ASSERT_EQ(FileSeek(f, 3), 1);
    // The end is set at the current position, so the seek to 3 decides that "012" remains.
    ASSERT_EQ(FileSetEnd(f), 1);
    EXPECT_EQ(FileSize(f), 3);
    EXPECT_EQ(FileSeek(f, -1), 0);
    FileClose(f);
    EXPECT_EQ(Read("a.bin"), "012");
}

TEST_F(Files, CreateNewRefusesAnExistingFileAndCreateAlwaysReplacesIt) {
    Write("a.bin", "old contents");
    FileHandle f;
    EXPECT_EQ(FileCreate(Path("a.bin").c_str(), FILE_CREATE_NEW, &f), FILE_OTHER_ERROR);
    ASSERT_EQ(FileCreate(Path("a.bin").c_str(), FILE_CREATE_ALWAYS, &f), FILE_OK);
    FileClose(f);
    EXPECT_EQ(Read("a.bin"), "");
}

TEST_F(Files, SecondWriterIsASharingViolationWhileReadersMayShare) {
    Write("a.wav", "data");
    FileHandle first, second, reader;
    ASSERT_EQ(FileOpenShared(Path("a.wav").c_str(), &first), FILE_OK);
    EXPECT_EQ(FileOpenShared(Path("a.wav").c_str(), &second), FILE_SHARING_VIOLATION);
    EXPECT_EQ(second, nullptr);
    // Replacing a held file is refused and leaves it whole.
    EXPECT_EQ(FileCreate(Path("a.wav").c_str(), FILE_CREATE_ALWAYS, &second), FILE_SHARING_VIOLATION);
    // The refused call must not have emptied the file, as the same mode does when nobody holds it.
    EXPECT_EQ(Read("a.wav"), "data");
    // A reader gets in while the first handle still holds the file for writing.
    ASSERT_EQ(FileOpenRead(Path("a.wav").c_str(), &reader), FILE_OK);
    FileClose(reader);
    FileClose(first);
    ASSERT_EQ(FileOpenShared(Path("a.wav").c_str(), &second), FILE_OK);
    FileClose(second);
}

// The child holds the file first and the parent is refused; the child lets go and the parent takes
// it; then the child is refused. Each side waits for a byte from the other before its next step,
// so the order does not depend on timing.
TEST_F(Files, SharingIsEnforcedBetweenProcessesBothWays) {
    Write("a.wav", "data");
    const std::string path = Path("a.wav");
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the file until told to let go, then reports whether the parent's hold blocks it.
        FileHandle f;
        char c = FileOpenShared(path.c_str(), &f) == FILE_OK ? 'y' : 'n';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        // Closed before the byte is sent, so once the parent has read that byte the file is free.
        FileClose(f);
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        FileHandle g;
        c = FileOpenShared(path.c_str(), &g) == FILE_SHARING_VIOLATION ? 'v' : 'x';
        (void)!write(toParent[1], &c, 1);
        // Leaves without the exit handlers and stream flushing that the child inherited from the
        // test program.
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    FileHandle f;
    EXPECT_EQ(FileOpenShared(path.c_str(), &f), FILE_SHARING_VIOLATION);
    // Sends one byte of the two; the child ignores its value, and only its arrival counts.
    ASSERT_EQ(write(toChild[1], "go", 1), 1);
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(FileOpenShared(path.c_str(), &f), FILE_OK);
    ASSERT_EQ(write(toChild[1], "go", 1), 1);
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 'v');
    // Held until the child has reported, since its 'v' depends on this hold.
    FileClose(f);
    int status = 0;
    waitpid(child, &status, 0);
}

// The file itself may be missing, but its directory must exist.
TEST_F(Files, FreeBytesAnswersForFilesNotYetCreated) {
    uint64_t bytes = 0;
    ASSERT_EQ(FileFreeBytes(Path("not-yet.wav").c_str(), &bytes), 1);
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(FileFreeBytes("/no/such/dir/x.wav", &bytes), 0);
}

TEST_F(Files, ListsSubdirectoriesAndFilesByExactExtension) {
    ASSERT_EQ(mkdir(Path("sub1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("sub2.wav").c_str(), 0755), 0);
    // Only a.wav should match "wav": the others differ in case, run on past it, end in something
    // else or have no dot. The directory sub2.wav must not count as a file.
    for (const char* name : {"a.wav", "b.WAV", "c.wave", "d.wav.bak", "e.set", "wav"}) Write(name, "");
    std::vector<std::string> dirs, wavs;
    ASSERT_EQ(DirectoryListSubdirectories(dir_.c_str(), Collect, &dirs), 1);
    ASSERT_EQ(DirectoryListFiles(dir_.c_str(), "wav", Collect, &wavs), 1);
    EXPECT_EQ(Sorted(dirs), (std::vector<std::string>{"sub1", "sub2.wav"}));
    EXPECT_EQ(wavs, (std::vector<std::string>{"a.wav"}));
    EXPECT_EQ(DirectoryListFiles(Path("none").c_str(), "wav", Collect, &wavs), 0);

    // An empty path is the current directory.
    char before[4096];
    ASSERT_EQ(CurrentDirectoryGet(before, sizeof before), 1);
    ASSERT_EQ(CurrentDirectorySet(dir_.c_str()), 1);
    std::vector<std::string> here, hereWavs;
    // These checks do not stop the test on failure, so the line that restores the current
    // directory is still reached.
    EXPECT_EQ(DirectoryListSubdirectories("", Collect, &here), 1);
    EXPECT_EQ(DirectoryListFiles("", "wav", Collect, &hereWavs), 1);
    ASSERT_EQ(CurrentDirectorySet(before), 1);
    EXPECT_EQ(Sorted(here), (std::vector<std::string>{"sub1", "sub2.wav"}));
    EXPECT_EQ(hereWavs, (std::vector<std::string>{"a.wav"}));
}

TEST(Volumes, RootComesFirstAndEveryEntryEndsInASeparator) {
    std::vector<std::string> volumes;
    ASSERT_EQ(VolumeList(Collect, &volumes), 1);
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes[0], "/");
    for (const std::string& v : volumes) EXPECT_EQ(v.back(), '/') << v;
}

TEST_F(Files, CurrentDirectoryCanBeReadAndChanged) {
    char before[4096], now[4096];
    ASSERT_EQ(CurrentDirectoryGet(before, sizeof before), 1);
    ASSERT_EQ(CurrentDirectorySet(dir_.c_str()), 1);
    ASSERT_EQ(CurrentDirectoryGet(now, sizeof now), 1);
    EXPECT_EQ(std::string(now), dir_);
    // Room for one character and the terminator, too little for the scratch directory's path, so
    // the call must fail.
    char tiny[2];
    EXPECT_EQ(CurrentDirectoryGet(tiny, sizeof tiny), 0);
    EXPECT_EQ(CurrentDirectorySet(Path("none").c_str()), 0);
    ASSERT_EQ(CurrentDirectorySet(before), 1);
}
