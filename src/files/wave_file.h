// RIFF WAVE input and output files in the program's audio format (PCM, 2 channels,
// 16 bits, the program's sample rate), moved one AudioBlock at a time.
//
// Files this module creates carry a marker chunk ("list", size 4, "MINE") behind the
// audio. Integers in the images are little-endian; the images are byte copies of the file.
#pragma once

#include <cstdint>

#include "dsp/audio_block.h"
#include "platform/core/file.h"
#include "platform/core/handle.h"
#include "platform/core/lock.h"
#include "platform/core/text.h"

constexpr int MAX_OPEN_WAVE_FILES = 10;
// Blocks a recording gathers before it writes them (64 KiB, about 0.37 s at 44100 Hz).
constexpr uint32_t WAVE_WRITE_BEHIND_BLOCKS = 16;

constexpr uint32_t WAVE_HEADER_BYTES = 38;       // RIFF header + format chunk + extra-size word
constexpr uint32_t WAVE_FACT_BYTES = 12;         // "fact", 4, frame count
constexpr uint32_t WAVE_DATA_HEADER_BYTES = 8;   // "data", byte count
constexpr uint32_t WAVE_MARKER_BYTES = 12;       // "list", 4, "MINE"
constexpr uint32_t WAVE_MARKER_NEW_FILE = 0xFFFFFFFFu;  // markerOffset of a file we created

struct WaveFile {
    uint8_t headerImage[WAVE_HEADER_BYTES];
    uint8_t factImage[WAVE_FACT_BYTES];
    uint8_t dataHeaderImage[WAVE_DATA_HEADER_BYTES];
    uint8_t markerImage[WAVE_MARKER_BYTES];
    uint32_t dataStart;     // offset of the first audio byte
    uint32_t factOffset;    // 0: no usable fact chunk
    uint32_t markerOffset;  // 0: none; WAVE_MARKER_NEW_FILE: created by us
    FileHandle handle;      // null: slot free
    uint32_t position;      // offset of the next byte read or written
    uint32_t dataEnd;       // offset just behind the last audio byte
    uint32_t spaceLimit;    // dataEnd + free bytes at open, saturated at 0xFFFFFFFF
    char name[MAX_PATH_CHARS];
    int32_t modified;       // the file changed; closing rewrites the header
    int32_t writable;       // 1 for an output file
    uint32_t sizesSyncedAt; // position when the header's sizes were last brought up to date
    int32_t writeShort;     // a block write came up short (the disk is full) since the open
    uint32_t buffered;      // bytes taken but not yet written: they end at position
    uint32_t dataEndOnDisk; // dataEnd as the file holds it (before the buffered bytes)
};

// Called once before any file is opened; blockBytes is BLOCK_BYTES. The references must
// outlive the module. Reads "Default Path" and "Extension" of "WAVEFILE MODULE".
int WaveFileModuleInit(InstanceHandle instance, AudioLock* lock, const char* iniPath,
                       uint32_t blockBytes, const int32_t* sampleRate);
int WaveFileModuleSaveSettings();

// The file selector's settings, edited in place (MAX_PATH_CHARS buffers).
char* WaveFileDefaultPath();
char* WaveFileExtension();
InstanceHandle WaveFileModuleInstance();

// The open file positioned at dataStart, or null after a message box owned by owner.
WaveFile* WaveFileOpenInput(const char* path, WindowHandle owner);
WaveFile* WaveFileOpenOutput(const char* path, WindowHandle owner);

// Audio thread, audio lock held by the caller. The block is always filled (zeros behind
// the data); 1 only when a whole block of audio came from the file.
int WaveFileReadBlock(WaveFile* file, AudioBlock* block);
// Blocks are gathered and written WAVE_WRITE_BEHIND_BLOCKS at a time (one system call
// instead of one per block). 1 when the block was taken, 0 when it or blocks taken before
// it could not be written whole: what the disk took is cut back to whole frames, with room
// for the marker left behind them, and the data ends there. About once a second of audio
// (and on the first write after an open or a rewind) what was gathered is written and the
// header's RIFF and data sizes are brought up to the position by positioned writes, so
// that a file left behind by a crash reads as everything up to then. Every other
// operation on the file writes what was gathered first.
int WaveFileWriteBlock(WaveFile* file, const AudioBlock* block);

// These take the audio lock. Positions stay within [dataStart, dataEnd].
int WaveFileSeek(WaveFile* file, uint32_t offset);
int WaveFileSkipBlocks(WaveFile* file, int32_t blocks);
int WaveFileTruncate(WaveFile* file);

// Takes the audio lock. The marker and the header's sizes written for the file as it ends
// now, the file left open where it was: after STOP the file on disk is complete. 1, or 0
// when a write failed (the close then tries again and says so).
int WaveFileFinish(WaveFile* file);

// Rewrites the header of a written file, closes it and frees its slot in every case.
// 0 after "Save Error.Corrupt Wave File".
int WaveFileClose(WaveFile* file, WindowHandle owner);
