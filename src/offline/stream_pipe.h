// Sound through pipes: a WAVE stream or raw 16-bit PCM read forward only from a descriptor
// (standard input), and a streamable WAVE or raw PCM written to one block by block, as it is
// made, so that vora-process sits live in a pipeline. The WAVE header of a stream carries the
// sizes a stream of unknown length carries (0xFFFFFFFF); written into a seekable file the
// real sizes are put in at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PipeReader {
    int fd = -1;
    int rate = 0;
    int channels = 0;
    int64_t remaining = -1;  // data bytes still to come; -1 for up to the end of the stream
    int error = 0;           // errno of a failed read
    bool ended = false;
    std::vector<uint8_t> bytes;  // one read's worth of samples
};

// raw: rate and channels are given (--input-format); else the WAVE header is read from fd:
// 16-bit PCM, mono or stereo, 44100 or 48000 Hz; a data size of 0 or 0xFFFFFFFF (a stream)
// runs to the end of the stream. 1, or 0 with the message (after `name`) in text.
int PipeReaderOpen(PipeReader* r, int fd, bool raw, int rate, int channels, const char* name, char* text, size_t n);
// Up to `want` stereo frames (mono duplicated); waits until they are all there or the stream
// ends, so fewer only at its end (or after a read error: see error). A half frame at the end
// is dropped.
int64_t PipeReaderRead(PipeReader* r, int16_t* stereo, int64_t want);

struct PipeWriter {
    int fd = -1;
    bool raw = false;
    int rate = 0;
    int64_t dataBytes = 0;
    int error = 0;  // errno of the first failed write
};

// Writes the WAVE header at once unless raw. 1, or 0 with errno in error.
int PipeWriterStart(PipeWriter* w, int fd, int rate, bool raw);
// count stereo frames, written before it returns. 1, or 0 once any write has failed.
int PipeWriterWrite(PipeWriter* w, const int16_t* stereo, int64_t count);
// Puts the real sizes into the header when fd is a seekable file and they fit. 1, or 0.
int PipeWriterFinish(PipeWriter* w);
