// Files and directories of the host.
//
// Sharing: a file opened with FileOpenShared gets read and write access and lets others
// share only reading. A second open that wants write access, or that would deny writing
// while a writer exists, fails with FILE_SHARING_VIOLATION. The rule holds inside this
// process and, through advisory locks, between processes that use this layer.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformFile;
using FileHandle = PlatformFile*;

enum FileOpenResult {
    FILE_OK = 0,
    FILE_NOT_FOUND,
    FILE_SHARING_VIOLATION,
    FILE_OTHER_ERROR,
};

enum FileCreateMode {
    FILE_CREATE_ALWAYS,  // replace an existing file
    FILE_CREATE_NEW,     // fail with FILE_OTHER_ERROR when the file exists
};

// Existing file, read+write access, others may only read.
FileOpenResult FileOpenShared(const char* path, FileHandle* out);
// Existing file, read-only access, others may read and write.
FileOpenResult FileOpenRead(const char* path, FileHandle* out);
// New file, read+write access, others may only read.
FileOpenResult FileCreate(const char* path, FileCreateMode mode, FileHandle* out);

// Bytes transferred (fewer at end of file or when the disk is full), -1 on error.
int64_t FileRead(FileHandle file, void* buffer, size_t bytes);
int64_t FileWrite(FileHandle file, const void* buffer, size_t bytes);
// Writes at offset and leaves the file position where it was (a positioned write).
int64_t FileWriteAt(FileHandle file, int64_t offset, const void* buffer, size_t bytes);
// Absolute position; returns 1, or 0 on failure.
int FileSeek(FileHandle file, int64_t offset);
int64_t FileTell(FileHandle file);
int64_t FileSize(FileHandle file);
// The file ends at the current position. Returns 1, or 0 on failure.
int FileSetEnd(FileHandle file);
void FileClose(FileHandle file);

// Free bytes available to this user on the file system holding path (a file or a directory;
// for a file that does not exist yet, its directory). Returns 1 and sets *bytes, or 0.
int FileFreeBytes(const char* path, uint64_t* bytes);

// Directory listing. The callback gets each name (no path); return 0 from it to stop.
using FileNameCallback = int (*)(const char* name, void* userData);
// Sub-directories except "." and "..". Returns 1, or 0 when the directory cannot be read.
int DirectoryListSubdirectories(const char* path, FileNameCallback callback, void* userData);
// Non-directory entries whose name ends in "." + extension (the extension compares exactly).
int DirectoryListFiles(const char* path, const char* extension, FileNameCallback callback, void* userData);
// Mounted volumes of real file systems, "/" first, each with a trailing '/'.
int VolumeList(FileNameCallback callback, void* userData);

// Current directory, bounded by n; returns 1, or 0 when it does not fit or cannot be read.
int CurrentDirectoryGet(char* out, size_t n);
int CurrentDirectorySet(const char* path);
