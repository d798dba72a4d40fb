// A walked WAVE file opened by libsndfile through its virtual I/O: libsndfile reads a
// header of ours (the format chunk, the fact chunk where the file has one and the codec is
// not PCM, and the data chunk's header) and behind it the file's data chunk, so that no
// other chunk of the file ever reaches its parsers.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>

#include "offline/wave_chunks.h"

// Longest header: RF64 with ds64, the largest format chunk, fact and data.
constexpr size_t WAVE_HEADER_BYTES_MAX = 12 + 36 + 8 + WAVE_FORMAT_BYTES_MAX + 12 + 8;

// The header of a file holding layout's format (and fact) and *dataBytes of data: RIFF or
// RIFX as the file, RF64 for RF64 and for a RIFF past 4 GiB. Its length in bytes. RIFX
// has no 64-bit form: its data is cut (in *dataBytes) to what 4 GiB hold.
size_t WaveVirtualHeader(const WaveLayout& layout, uint64_t* dataBytes, uint8_t* out);

struct WaveVirtual;

// libsndfile on layout's sound (its data of known size) in fd, read with pread. *wave holds
// fd and what the reads need: it must outlive the SNDFILE and is freed by WaveVirtualClose.
// Null with *wave null and fd left open when libsndfile refuses it (sf_strerror(nullptr)
// says why).
SNDFILE* WaveVirtualOpen(int fd, const WaveLayout& layout, SF_INFO* info, WaveVirtual** wave);

// Frees *wave (null is fine) and closes its fd.
void WaveVirtualClose(WaveVirtual* wave);
