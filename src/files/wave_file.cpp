#include "files/wave_file.h"

#include <cstring>

#include "files/wave_format.h"
#include "platform/core/message_box.h"
#include "platform/core/profile.h"
#include "platform/core/table.h"

namespace {

const char* const CAPTION = "Wave File Module";
const char* const SECTION = "WAVEFILE MODULE";

struct WaveModule {
    WaveFile files[MAX_OPEN_WAVE_FILES];
    uint32_t blockBytes;
    const int32_t* sampleRate;
    AudioLock* lock;
    InstanceHandle instance;
    const char* iniPath;
    char defaultPath[MAX_PATH_CHARS];
    char extension[MAX_PATH_CHARS];
};

WaveModule g_module{};

// The gathered blocks of each slot of the table.
uint8_t g_writeBehind[MAX_OPEN_WAVE_FILES][WAVE_WRITE_BEHIND_BLOCKS * sizeof(AudioBlock)];

// Null for a record outside the table (it is never open).
uint8_t* WriteBehindOf(const WaveFile* file) {
    const ptrdiff_t slot = file - g_module.files;
    return slot >= 0 && slot < MAX_OPEN_WAVE_FILES ? g_writeBehind[slot] : nullptr;
}

void Report(WindowHandle owner, const char* text) {
    MessageBoxShow(owner, text, CAPTION, MB_OK_ONLY);
}

int32_t SampleRate() { return g_module.sampleRate ? *g_module.sampleRate : 44100; }

uint32_t BlockBytes() {
    // The buffers are AudioBlocks: never move more than one of them.
    const uint32_t n = g_module.blockBytes;
    return (n == 0 || n > sizeof(AudioBlock)) ? static_cast<uint32_t>(sizeof(AudioBlock)) : n;
}

void FreeSlot(WaveFile* file) {
    if (file->handle) FileClose(file->handle);
    std::memset(file, 0, sizeof(*file));
}

// Reads exactly n bytes at offset; 0 on a short read or an error.
int ReadAt(FileHandle h, uint64_t offset, uint8_t* out, uint32_t n) {
    if (!FileSeek(h, static_cast<int64_t>(offset))) return 0;
    return FileRead(h, out, n) == static_cast<int64_t>(n);
}

int WriteAt(FileHandle h, uint64_t offset, const uint8_t* in, uint32_t n) {
    if (!FileSeek(h, static_cast<int64_t>(offset))) return 0;
    return FileWrite(h, in, n) == static_cast<int64_t>(n);
}

// Bytes of one second of audio: how often a recording brings the header's sizes up to date.
uint32_t SyncBytes() {
    const int32_t rate = SampleRate();
    return rate > 0 && rate < 0x20000000 ? static_cast<uint32_t>(rate) * 4u : 176400u;
}

// The RIFF and data sizes as they would read if the file ended at the position (no
// marker yet), written in place without moving the file pointer of the block writes.
void SyncSizes(WaveFile* file) {
    file->sizesSyncedAt = file->position;
    if (file->dataStart < WaveFirstChunkOffset(file->headerImage) + WAVE_DATA_HEADER_BYTES) return;
    uint8_t riff[4], data[4];
    WavePut32(riff, file->position - 8);
    WavePut32(data, file->position - file->dataStart);
    (void)FileWriteAt(file->handle, WAVE_OFFSET_RIFF_SIZE, riff, 4);
    (void)FileWriteAt(file->handle, file->dataStart - 4, data, 4);
}

// Finds the first chunk with the id between the format chunk and the RIFF limit and
// copies its first headerBytes (8 or 12) into image. 0: not found, the file ended inside
// a chunk header, or a size would carry the walk beyond 32-bit offsets.
int WalkChunks(const WaveFile* file, const char* id, uint8_t* image, uint32_t headerBytes,
               uint32_t* found) {
    const uint64_t limit = static_cast<uint64_t>(WaveGet32(file->headerImage + WAVE_OFFSET_RIFF_SIZE)) + 8;
    uint64_t offset = WaveFirstChunkOffset(file->headerImage);
    uint8_t chunk[12];
    while (offset < limit) {
        if (!ReadAt(file->handle, offset, chunk, headerBytes)) return 0;
        if (WaveIdIs(chunk, id)) {
            std::memcpy(image, chunk, headerBytes);
            *found = static_cast<uint32_t>(offset);
            return 1;
        }
        const uint64_t next = offset + 8 + WaveGet32(chunk + 4);
        if (next > 0xFFFFFFFFull) return 0;
        offset = next;
    }
    return 0;
}

WaveFile* Open(const char* path, WindowHandle owner, int writable) {
    WaveFile* file = TableFirstFree(g_module.files, &WaveFile::handle);
    if (!file) {
        Report(owner, "Too Many Open Files");
        return nullptr;
    }
    const char* openFailed = writable ? "Unable To Open The File" : "Unable To Open File";
    std::memset(file, 0, sizeof(*file));
    if (!path || std::strlen(path) >= MAX_PATH_CHARS) {
        // A cut path would name another file.
        Report(owner, openFailed);
        return nullptr;
    }
    std::memcpy(file->name, path, std::strlen(path) + 1);
    file->writable = writable;

    FileHandle handle = nullptr;
    const FileOpenResult opened = FileOpenShared(path, &handle);
    if (opened == FILE_NOT_FOUND) {
        if (MessageBoxShow(owner, "File Does Not Exist.\r\nDo You Want To Create It?", CAPTION,
                           MB_YES_NO) != MB_ANSWER_YES) {
            FreeSlot(file);
            return nullptr;
        }
        if (FileCreate(path, FILE_CREATE_ALWAYS, &handle) != FILE_OK || !handle) {
            FreeSlot(file);
            Report(owner, "Unable To Create File");
            return nullptr;
        }
        file->handle = handle;
        WaveBuildNewImages(file->headerImage, file->factImage, file->dataHeaderImage,
                           file->markerImage, SampleRate());
        file->dataStart = 58;
        file->factOffset = 38;
        file->markerOffset = WAVE_MARKER_NEW_FILE;
        // A failed write here shows later as a short file.
        (void)FileWrite(handle, file->headerImage, WAVE_HEADER_BYTES);
        (void)FileWrite(handle, file->factImage, WAVE_FACT_BYTES);
        (void)FileWrite(handle, file->dataHeaderImage, WAVE_DATA_HEADER_BYTES);
        (void)FileWrite(handle, file->markerImage, WAVE_MARKER_BYTES);
    } else if (opened == FILE_SHARING_VIOLATION) {
        FreeSlot(file);
        Report(owner, "File Share Error");
        return nullptr;
    } else if (opened != FILE_OK || !handle) {
        FreeSlot(file);
        Report(owner, openFailed);
        return nullptr;
    } else {
        file->handle = handle;
        // A file shorter than the header cannot be tested: that is a failed read.
        if (FileRead(handle, file->headerImage, WAVE_HEADER_BYTES) != WAVE_HEADER_BYTES) {
            Report(owner, "Read File Error");
            FreeSlot(file);
            return nullptr;
        }
        if (!WaveHeaderMatches(file->headerImage, SampleRate())) {
            Report(owner,
                   "Wave Header Format Incorrect\r\nMake Sure The Sample Rate Of This Program "
                   "Matches The Sample Rate Of The File ");
            FreeSlot(file);
            return nullptr;
        }
        uint32_t dataOffset = 0;
        if (!WalkChunks(file, "data", file->dataHeaderImage, WAVE_DATA_HEADER_BYTES, &dataOffset) ||
            dataOffset > 0xFFFFFFFFu - 8) {
            Report(owner, "The Wave File Appears To Have No Audio Data");
            FreeSlot(file);
            return nullptr;
        }
        file->dataStart = dataOffset + 8;

        uint8_t chunk[12];
        uint32_t found = 0;
        if (WalkChunks(file, "fact", chunk, WAVE_FACT_BYTES, &found) && WaveGet32(chunk + 4) == 4) {
            std::memcpy(file->factImage, chunk, WAVE_FACT_BYTES);
            file->factOffset = found;
        }
        if (WalkChunks(file, "list", chunk, WAVE_MARKER_BYTES, &found) && WaveGet32(chunk + 4) == 4 &&
            WaveIdIs(chunk + 8, "MINE")) {
            std::memcpy(file->markerImage, chunk, WAVE_MARKER_BYTES);
            file->markerOffset = found;
        }
    }

    (void)FileSeek(file->handle, file->dataStart);
    // A size claim past 4 GiB is held at the largest offset so that dataStart <= dataEnd.
    const uint64_t end = static_cast<uint64_t>(file->dataStart) + WaveGet32(file->dataHeaderImage + 4);
    file->dataEnd = end > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
    file->dataEndOnDisk = file->dataEnd;
    file->position = file->dataStart;
    file->sizesSyncedAt = 0xFFFFFFFFu;  // the first block written brings the sizes up to date
    uint64_t freeBytes = 0;
    const int freeKnown = FileFreeBytes(path, &freeBytes);
    file->spaceLimit = WaveSpaceLimit(file->dataEnd, freeKnown, freeBytes);
    return file;
}

}  // namespace

int WaveFileModuleInit(InstanceHandle instance, AudioLock* lock, const char* iniPath,
                       uint32_t blockBytes, const int32_t* sampleRate) {
    std::memset(g_module.files, 0, sizeof(g_module.files));
    g_module.instance = instance;
    g_module.lock = lock;
    g_module.iniPath = iniPath;
    g_module.blockBytes = blockBytes;
    g_module.sampleRate = sampleRate;
    g_module.defaultPath[0] = '\0';
    std::memcpy(g_module.extension, "wav", 4);
    if (iniPath) {
        ProfileGetString(SECTION, "Default Path", "", g_module.defaultPath, MAX_PATH_CHARS, iniPath);
        ProfileGetString(SECTION, "Extension", "wav", g_module.extension, MAX_PATH_CHARS, iniPath);
    }
    return 1;
}

int WaveFileModuleSaveSettings() {
    if (g_module.iniPath) {
        ProfileWriteString(SECTION, "Default Path", g_module.defaultPath, g_module.iniPath);
        ProfileWriteString(SECTION, "Extension", g_module.extension, g_module.iniPath);
    }
    return 1;
}

char* WaveFileDefaultPath() { return g_module.defaultPath; }
char* WaveFileExtension() { return g_module.extension; }
InstanceHandle WaveFileModuleInstance() { return g_module.instance; }

WaveFile* WaveFileOpenInput(const char* path, WindowHandle owner) { return Open(path, owner, 0); }
WaveFile* WaveFileOpenOutput(const char* path, WindowHandle owner) { return Open(path, owner, 1); }

namespace {

// Writes the gathered blocks. 0 when the disk did not take them whole: it keeps whole
// frames, and room for the marker behind them, so that closing needs no more space; the
// data ends there.
int Flush(WaveFile* file) {
    if (file->buffered == 0) return 1;
    const uint32_t bytes = file->buffered;
    const uint32_t start = file->position - bytes;
    int64_t put = FileWrite(file->handle, WriteBehindOf(file), bytes);
    if (put < 0) put = 0;
    file->buffered = 0;
    if (put == bytes) {
        file->dataEndOnDisk = file->dataEnd;
        return 1;
    }
    file->writeShort = 1;
    const uint32_t got = static_cast<uint32_t>(put);
    const uint32_t room = file->markerOffset ? WAVE_MARKER_BYTES : 0;
    const uint32_t kept = got > room ? (got - room) & ~3u : 0;
    const bool extended = start + got >= file->dataEndOnDisk;
    file->position = start + kept;
    if (extended) {
        file->dataEnd = file->position;
        (void)FileSeek(file->handle, static_cast<int64_t>(file->position) + room);
        (void)FileSetEnd(file->handle);
    } else {
        file->dataEnd = file->dataEndOnDisk;
    }
    file->dataEndOnDisk = file->dataEnd;
    (void)FileSeek(file->handle, file->position);
    SyncSizes(file);
    return 0;
}

// Every operation but the block writes starts here.
void FlushIfOpen(WaveFile* file) {
    if (file->handle && file->writable) (void)Flush(file);
}

}  // namespace

int WaveFileReadBlock(WaveFile* file, AudioBlock* block) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(block);
    if (!file || !file->handle) {
        std::memset(bytes, 0, sizeof(AudioBlock));
        return 0;
    }
    FlushIfOpen(file);
    const uint32_t blockBytes = BlockBytes();
    const uint32_t remaining = file->position < file->dataEnd ? file->dataEnd - file->position : 0;
    const uint32_t wanted = remaining < blockBytes ? remaining : blockBytes;
    int64_t got = wanted ? FileRead(file->handle, bytes, wanted) : 0;
    if (got < 0) {
        got = 0;
        (void)FileSeek(file->handle, file->position);
    }
    file->position += static_cast<uint32_t>(got);
    std::memset(bytes + got, 0, sizeof(AudioBlock) - static_cast<size_t>(got));
    return got == blockBytes;
}

int WaveFileWriteBlock(WaveFile* file, const AudioBlock* block) {
    if (!file || !file->handle || !file->writable) return 0;
    const uint32_t blockBytes = BlockBytes();
    // Past this the sizes of the file no longer fit its 32-bit fields: the block is lost.
    if (static_cast<uint64_t>(file->position) + blockBytes > WAVE_MAX_DATA_END) return 0;
    file->modified = 1;
    uint8_t* gathered = WriteBehindOf(file);
    if (!gathered) return 0;
    if (file->buffered + blockBytes > sizeof g_writeBehind[0] && !Flush(file)) return 0;
    std::memcpy(gathered + file->buffered, block, blockBytes);
    file->buffered += blockBytes;
    file->position += blockBytes;
    if (file->position > file->dataEnd) file->dataEnd = file->position;
    if (file->position < file->sizesSyncedAt || file->position - file->sizesSyncedAt >= SyncBytes()) {
        if (!Flush(file)) return 0;
        SyncSizes(file);
    }
    return 1;
}

int WaveFileSeek(WaveFile* file, uint32_t offset) {
    if (!file) return 0;
    AudioLockGuard guard(g_module.lock);
    if (!file->handle) return 0;
    FlushIfOpen(file);
    // Whole frames counted from the first audio byte, which need not be 4-aligned.
    uint32_t target = file->dataStart;
    if (offset > file->dataStart) target = file->dataStart + ((offset - file->dataStart) & ~3u);
    if (target >= file->dataEnd) target = file->dataEnd;
    file->position = target;
    (void)FileSeek(file->handle, target);
    return 1;
}

int WaveFileSkipBlocks(WaveFile* file, int32_t blocks) {
    if (!file) return 0;
    AudioLockGuard guard(g_module.lock);
    if (!file->handle) return 1;
    FlushIfOpen(file);
    const int64_t count = blocks;
    const uint64_t distance = static_cast<uint64_t>(count < 0 ? -count : count) * BlockBytes();
    if (count < 0) {
        const uint32_t played = file->position - file->dataStart;
        file->position = distance > played ? file->dataStart
                                           : file->position - static_cast<uint32_t>(distance);
    } else {
        const uint64_t target = file->position + distance;
        file->position = target > file->dataEnd ? file->dataEnd : static_cast<uint32_t>(target);
    }
    (void)FileSeek(file->handle, file->position);
    return 1;
}

int WaveFileTruncate(WaveFile* file) {
    if (!file) return 0;
    AudioLockGuard guard(g_module.lock);
    if (!file->handle || !file->writable) return 0;
    FlushIfOpen(file);
    // Cutting the file changes its sizes (and may cut off the marker): the header must be
    // rewritten on close even when no block was written.
    if (file->dataEnd != file->position || FileSize(file->handle) != file->position) file->modified = 1;
    file->dataEnd = file->position;
    file->dataEndOnDisk = file->dataEnd;
    (void)FileSeek(file->handle, file->position);
    (void)FileSetEnd(file->handle);
    return 1;
}

namespace {

// Writes what was gathered, the marker behind the data and the header's sizes (RIFF, fact,
// data) for the file as it ends now: a file every reader takes whole. 1, or 0 when a write
// failed. The file pointer is left where the writes put it.
int WriteFinalHeader(WaveFile* file) {
    FlushIfOpen(file);
    const uint32_t headerBytes = WaveFirstChunkOffset(file->headerImage);
    const uint32_t dataBytes = file->dataEnd - file->dataStart;
    // Chunk headers are rewritten where they stand, so chunks that a foreign file keeps
    // between the format and the data chunk survive. In the order this module writes
    // (fact directly behind the format chunk, data behind that) this is the same layout.
    const bool fact = file->factOffset != 0 && file->factOffset < file->dataStart;
    const bool marker = file->markerOffset != 0;
    int ok = file->dataStart >= headerBytes + WAVE_DATA_HEADER_BYTES;
    if (ok && marker) {
        // The marker first: when the disk has no room for it, the sizes leave it out and
        // the file stays whole without it.
        ok = WriteAt(file->handle, file->dataEnd, file->markerImage, WAVE_MARKER_BYTES);
        if (!ok && FileSeek(file->handle, file->dataEnd)) (void)FileSetEnd(file->handle);
    }
    if (file->dataStart >= headerBytes + WAVE_DATA_HEADER_BYTES) {
        // The data chunk (and the marker behind it) end the RIFF.
        uint64_t riff = static_cast<uint64_t>(file->dataEnd) - 8 + (marker && ok ? WAVE_MARKER_BYTES : 0);
        if (riff > 0xFFFFFFFFull) riff = 0xFFFFFFFFull;
        WavePut32(file->headerImage + WAVE_OFFSET_RIFF_SIZE, static_cast<uint32_t>(riff));
        WavePut32(file->factImage + 8, dataBytes / 4);
        WavePut32(file->dataHeaderImage + 4, dataBytes);
        int written = WriteAt(file->handle, 0, file->headerImage, headerBytes);
        if (written && fact) written = WriteAt(file->handle, file->factOffset, file->factImage, WAVE_FACT_BYTES);
        if (written)
            written = WriteAt(file->handle, file->dataStart - WAVE_DATA_HEADER_BYTES, file->dataHeaderImage,
                              WAVE_DATA_HEADER_BYTES);
        ok = ok && written;
    }
    return ok;
}

}  // namespace

int WaveFileFinish(WaveFile* file) {
    if (!file) return 0;
    AudioLockGuard guard(g_module.lock);
    if (!file->handle || !file->writable) return 0;
    if (!file->modified) return 1;
    const int ok = WriteFinalHeader(file);
    // Nothing left for the close to write unless the file changes again.
    if (ok) file->modified = 0;
    file->sizesSyncedAt = file->position;
    (void)FileSeek(file->handle, file->position);
    return ok;
}

int WaveFileClose(WaveFile* file, WindowHandle owner) {
    if (!file) return 0;
    if (!file->handle) {
        FreeSlot(file);
        return 1;
    }
    if (!file->writable || !file->modified) {
        FreeSlot(file);
        return 1;
    }
    const int ok = WriteFinalHeader(file);
    // The message comes first; the file is closed once it has been seen.
    if (!ok) Report(owner, "Save Error.Corrupt Wave File");
    FreeSlot(file);
    return ok ? 1 : 0;
}
