// Where vora-process writes: OUT and the meters file. Each is written under a temporary
// name next to it and renamed over it at the end, so a failed or interrupted run leaves
// neither a partial file nor a temporary one behind.
#pragma once

#include <sndfile.h>

#include <cstddef>

// 1 when the names can be written; else 0 with the reason (after the file's name) in
// text. Refused: OUT or the meters file naming the same file as IN or as each other (by
// device and inode, whatever the spelling or links), and an existing OUT or meters file
// that is not a regular file (a device, a directory, a FIFO): renaming over it would
// replace the node. meters may be null.
int OutputTargetsCheck(const char* in, const char* out, const char* meters, char* text, size_t n);

// Takes over the fatal signals that can be caught and are not ignored at start (an
// ignored one, such as SIGHUP under nohup, stays ignored): the handler removes the
// temporary files and ends the process by the same signal. Also removes them at exit.
void OutputSignalsInstall();

// A new temporary file beside path (".NAME.part-XXXXXX", NAME cut short where the whole
// would pass the 255-byte limit of a file name), with the mode bits of the file it will replace (or
// those a plain create would give). Its descriptor, or -1 with errno set; *slot names it.
int OutputTempCreate(const char* path, int* slot);
// Renames the temporary file onto path; 1, or 0 with errno set.
int OutputTempPublish(int slot, const char* path);
// Called with every temporary file's path as soon as it exists (a batch worker tells its
// parent, which removes it should the worker be killed). Null for none.
void OutputTempSetObserver(void (*observer)(const char* path));
// Removes every temporary file not yet published.
void OutputTempsRemove();

// OUT as libsndfile writes it, through checked writes of our own: libsndfile does not
// report every failed write (its FLAC encoder's final flush among them).
struct OutputSound {
    int fd = -1;
    int error = 0;    // errno of the first failed write, seek or close
    int sfError = 0;  // libsndfile's error when finishing the file
    bool reserved = false;  // OutputSoundReserve took space: the close frees what is left past the end
};
// Takes over fd (closed by OutputSoundClose even when the open fails).
SNDFILE* OutputSoundOpen(OutputSound* sound, int fd, SF_INFO* info);
// Asks the file system for `bytes` of OUT's space up front, without changing its size: its
// writes then fill space already there (about a third of their system time on ext4). Only a
// hint: where the file system cannot, the writes allocate as they go, and any error still
// comes from them. Space left past OUT's end is given back when it is closed.
void OutputSoundReserve(OutputSound* sound, long long bytes);
// Finishes the file and closes it. 1 when every write, the finish and the close succeeded.
int OutputSoundClose(OutputSound* sound, SNDFILE* file);
// What went wrong, for a message: the failed write's reason, else libsndfile's.
const char* OutputSoundError(const OutputSound* sound, SNDFILE* file);
