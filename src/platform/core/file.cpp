/*
 * Wraps POSIX descriptors in heap-allocated handles and reduces errno to a few result codes. The
 * opening functions clear *out first, so the caller owns a handle only after FILE_OK and gives it
 * up with FileClose. Both routes to write access take the writer lock before changing data.
 * Transfers loop until done and return the bytes moved, or -1 when nothing was moved before an
 * error. In the listings a callback returning zero ends the walk, which still counts as success.
 */
#include "platform/core/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct PlatformFile {
    int fd;
};

namespace {

// Every handle with write access holds an exclusive open-file-description lock on this one
// byte, far past any data. Such locks conflict between handles of the same process too, so
// one rule covers both. Readers take no lock: they share writing.
constexpr off_t WRITER_LOCK_OFFSET = static_cast<off_t>(1) << 62;

FileOpenResult TakeWriterLock(int fd) {
    struct flock lock;
    // Zeroing matters beyond tidiness: open-file-description locks require l_pid to be 0.
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = WRITER_LOCK_OFFSET;
    lock.l_len = 1;
    // This command does not wait: a conflicting lock fails at once.
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return FILE_OK;
    if (errno == EACCES || errno == EAGAIN) return FILE_SHARING_VIOLATION;
    return FILE_OK;  // a file system without locks: nothing to enforce
}

FileOpenResult FromErrno(int error) {
    // ENOTDIR means that a component used as a directory is something else, as in "a.txt/b".
    return error == ENOENT || error == ENOTDIR ? FILE_NOT_FOUND : FILE_OTHER_ERROR;
}

bool IsDirectoryFd(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

FileOpenResult Wrap(int fd, FileHandle* out) {
    *out = new PlatformFile{fd};
    return FILE_OK;
}

}  // namespace

FileOpenResult FileOpenShared(const char* path, FileHandle* out) {
    *out = nullptr;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    FileOpenResult result = TakeWriterLock(fd);
    if (result != FILE_OK) {
        close(fd);
        return result;
    }
    return Wrap(fd, out);
}

FileOpenResult FileOpenRead(const char* path, FileHandle* out) {
    *out = nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    // A read-only open succeeds on a directory, whereas O_RDWR is refused by the system, so only
    // this path needs the test.
    if (IsDirectoryFd(fd)) {
        close(fd);
        return FILE_OTHER_ERROR;
    }
    return Wrap(fd, out);
}

FileOpenResult FileCreate(const char* path, FileCreateMode mode, FileHandle* out) {
    *out = nullptr;
    // Not truncated at open: a file another handle holds must stay untouched.
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (mode == FILE_CREATE_NEW ? O_EXCL : 0);
    int fd = open(path, flags, 0666);
    if (fd < 0) return FromErrno(errno);
    FileOpenResult result = TakeWriterLock(fd);
    // The old content is dropped only once the lock is held.
    if (result == FILE_OK && ftruncate(fd, 0) != 0) result = FILE_OTHER_ERROR;
    if (result != FILE_OK) {
        close(fd);
        return result;
    }
    return Wrap(fd, out);
}

int64_t FileRead(FileHandle file, void* buffer, size_t bytes) {
    if (file == nullptr) return -1;
    size_t done = 0;
    while (done < bytes) {
        ssize_t got = read(file->fd, static_cast<char*>(buffer) + done, bytes - done);
        if (got < 0 && errno == EINTR) continue;
        // Bytes already read outrank the error: 60 of 100 read before a failure returns 60.
        if (got < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

int64_t FileWrite(FileHandle file, const void* buffer, size_t bytes) {
    if (file == nullptr) return -1;
    size_t done = 0;
    while (done < bytes) {
        ssize_t put = write(file->fd, static_cast<const char*>(buffer) + done, bytes - done);
        if (put < 0 && errno == EINTR) continue;
        // Zero ends the loop as well, since retrying without progress might spin forever.
        if (put <= 0) return done > 0 ? static_cast<int64_t>(done) : -1;
        done += static_cast<size_t>(put);
    }
    return static_cast<int64_t>(done);
}

int64_t FileWriteAt(FileHandle file, int64_t offset, const void* buffer, size_t bytes) {
    if (file == nullptr || offset < 0) return -1;
    size_t done = 0;
    while (done < bytes) {
        // Both pointer and offset advance by done: 300 of 500 bytes written at 1000 leaves 200 for
        // 1300.
        ssize_t put = pwrite(file->fd, static_cast<const char*>(buffer) + done, bytes - done,
                             static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return done > 0 ? static_cast<int64_t>(done) : -1;
        done += static_cast<size_t>(put);
    }
    return static_cast<int64_t>(done);
}

int FileSeek(FileHandle file, int64_t offset) {
    if (file == nullptr || offset < 0) return 0;
    // Seeking past the end succeeds; the file grows only when something is written there.
    return lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) >= 0 ? 1 : 0;
}

int64_t FileTell(FileHandle file) {
    if (file == nullptr) return -1;
    return static_cast<int64_t>(lseek(file->fd, 0, SEEK_CUR));
}

int64_t FileSize(FileHandle file) {
    struct stat st;
    if (file == nullptr || fstat(file->fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int FileSetEnd(FileHandle file) {
    if (file == nullptr) return 0;
    off_t here = lseek(file->fd, 0, SEEK_CUR);
    // Position 40 in a 100-byte file leaves 40 bytes; a position past the end extends the file
    // with zeros.
    return here >= 0 && ftruncate(file->fd, here) == 0 ? 1 : 0;
}

void FileClose(FileHandle file) {
    if (file == nullptr) return;
    close(file->fd);  // releases the writer lock with the description
    delete file;
}

int FileFreeBytes(const char* path, uint64_t* bytes) {
    struct statvfs vfs;
    std::string where = path ? path : "";
    if (where.empty() || statvfs(where.c_str(), &vfs) != 0) {
        // A file not created yet: ask its directory.
        size_t slash = where.find_last_of('/');
        where = slash == std::string::npos ? "." : slash == 0 ? "/" : where.substr(0, slash);
        // "save/a.dat" asks "save", "a.dat" asks "." and "/a.dat" asks "/". Only one level is
        // tried, so a missing directory fails.
        if (statvfs(where.c_str(), &vfs) != 0) return 0;
    }
    *bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    return 1;
}

namespace {

int ListDirectory(const char* path, bool wantDirectories, const char* extension, FileNameCallback callback,
                  void* userData) {
    const std::string base = path && path[0] ? path : ".";
    DIR* dir = opendir(base.c_str());
    if (dir == nullptr) return 0;
    // Without an extension the suffix is empty and matches every name.
    std::string suffix = extension ? std::string(".") + extension : std::string();
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        std::string full = base + "/" + name;
        // stat follows links, so a link to a directory counts as a directory; when stat fails, as
        // for a dangling link, the entry's own type decides.
        bool isDirectory = stat(full.c_str(), &st) == 0 ? S_ISDIR(st.st_mode) : entry->d_type == DT_DIR;
        if (isDirectory != wantDirectories) continue;
        if (!wantDirectories) {
            size_t len = std::strlen(name);
            // For "txt" the suffix is ".txt", compared from offset 5 of "notes.txt". The length
            // test comes first so the pointer stays within the name.
            if (len < suffix.size() || std::strcmp(name + len - suffix.size(), suffix.c_str()) != 0) continue;
        }
        // The name lies in readdir's buffer, so a callback that keeps it must copy it.
        if (callback(name, userData) == 0) break;
    }
    closedir(dir);
    return 1;
}

// Mount points in /proc/self/mounts escape blanks and backslashes as octal.
std::string DecodeMountField(const char* field) {
    std::string out;
    for (const char* p = field; *p; ++p) {
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. The tests stop at the first mismatch, so
        // a backslash near the end does not read past the terminator.
        if (p[0] == '\\' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' && p[3] <= '7') {
            out += static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
            // Three here and one from the loop skip the whole escape.
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

int DirectoryListSubdirectories(const char* path, FileNameCallback callback, void* userData) {
    return ListDirectory(path, true, nullptr, callback, userData);
}

int DirectoryListFiles(const char* path, const char* extension, FileNameCallback callback, void* userData) {
    return ListDirectory(path, false, extension, callback, userData);
}

int VolumeList(FileNameCallback callback, void* userData) {
    // "/" is offered even if the mount table cannot be opened.
    std::vector<std::string> volumes{"/"};
    if (FILE* mounts = std::fopen("/proc/self/mounts", "r")) {
        char source[4096], target[4096];
        char line[8192];
        while (std::fgets(line, sizeof line, mounts)) {
            if (std::sscanf(line, "%4095s %4095s", source, target) != 2) continue;
            // Real volumes are backed by a device; pseudo file systems are not offered.
            if (source[0] != '/') continue;
            std::string point = DecodeMountField(target);
            if (point.empty() || point[0] != '/') continue;
            // Added before the comparison, so all entries have one form and a repeated mount point
            // is listed once.
            if (point.back() != '/') point += '/';
            bool known = false;
            for (const std::string& v : volumes) known = known || v == point;
            if (!known) volumes.push_back(point);
        }
        std::fclose(mounts);
    }
    for (const std::string& v : volumes)
        if (callback(v.c_str(), userData) == 0) break;
    return 1;
}

int CurrentDirectoryGet(char* out, size_t n) {
    // With no room, not even the terminator written on failure would fit.
    if (n == 0) return 0;
    if (getcwd(out, n) == nullptr) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int CurrentDirectorySet(const char* path) { return path && chdir(path) == 0 ? 1 : 0; }
