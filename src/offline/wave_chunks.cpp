#include "offline/wave_chunks.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Ids WAVE files are known to hold: one of them running past the end of the file is a
// damaged file (cut short, or a size overwritten). Other ids past the end are trailing
// junk (a tag, a cut copy) where the walk stops.
const char* const KNOWN[] = {"fmt ", "fact", "data", "LIST", "list", "cue ", "smpl", "inst", "acid", "bext",
                             "cart", "PEAK", "levl", "iXML", "JUNK", "PAD ", "ds64", "exif", "afsp", "SAUR",
                             "DISP", "hdrl", "labl", "ltxt", "note", "plst", "clm ", "elm1", "minf", "id3 ",
                             "ID3 ", "adtl", "INFO"};

bool Is(const uint8_t* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

bool Known(const uint8_t* id) {
    return std::any_of(std::begin(KNOWN), std::end(KNOWN), [id](const char* k) { return Is(id, k); });
}

struct Walker {
    const WaveSource& source;
    char* text;
    size_t n;
    bool big = false;    // RIFX
    uint64_t at = 0;     // position in the file
    uint32_t chunks = 0;
    bool ended = false;  // the file ended (or could not be read) where the walk was
};

bool SizeKnown(const Walker& w) { return w.source.size != WAVE_SIZE_UNKNOWN; }
bool Fits(const Walker& w, uint64_t end) { return !SizeKnown(w) || end <= w.source.size; }

bool Read(Walker& w, uint8_t* out, size_t count) {
    if (!w.source.read(w.source.user, out, count)) return w.ended = true, false;
    w.at += count;
    return true;
}

bool Skip(Walker& w, uint64_t count) {
    if (count > 0 && !w.source.skip(w.source.user, count)) return w.ended = true, false;
    w.at += count;
    return true;
}

uint32_t Get32(bool big, const uint8_t* p) {
    return big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
               : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}
uint16_t Get16(bool big, const uint8_t* p) { return static_cast<uint16_t>(big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0])); }
uint64_t Get64(const uint8_t* p) { return uint64_t{Get32(false, p + 4)} << 32 | Get32(false, p); }

__attribute__((format(printf, 2, 3))) int Fail(Walker& w, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(w.text, w.n, format, args);
    va_end(args);
    return 0;
}

// A chunk id as text for a message: printable characters, others as '?'.
void IdText(const uint8_t* id, char* out) {
    for (int i = 0; i < 4; ++i) out[i] = id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?';
    out[4] = '\0';
}

// The parts of a LIST chunk (behind its 4-byte list type) up to its end, each checked
// against the end of the file; the walk then stands at `next`, the chunk after the list.
// A part (or a part's header) that would cross the list's end ends the list.
int WalkList(Walker& w, uint64_t end, uint64_t next) {
    if (w.at + 4 < end && Skip(w, 4)) {
        uint8_t h[8];
        while (w.at + sizeof h <= end) {
            if (++w.chunks > WAVE_CHUNKS_MAX) return Fail(w, "damaged: more than %u chunks", WAVE_CHUNKS_MAX);
            if (!Read(w, h, sizeof h)) return 1;
            const uint32_t size = Get32(w.big, h + 4);
            if (!Fits(w, w.at + size)) {
                char id[5];
                IdText(h, id);
                return Fail(w, "damaged: the \"%s\" part of its LIST chunk runs past the end of the file", id);
            }
            const uint64_t after = w.at + size + (size & 1u);
            if (after > end || !Skip(w, after - w.at)) break;
        }
    }
    if (!w.ended) Skip(w, next - w.at);
    return 1;
}

}  // namespace

bool WaveChunksIsWave(const uint8_t* head, size_t n) {
    return n >= 12 && Is(head + 8, "WAVE") && (Is(head, "RIFF") || Is(head, "RIFX") || Is(head, "RF64"));
}

WaveFormatFields WaveChunksFormat(const WaveLayout& layout) {
    const bool big = layout.container == WAVE_RIFX;
    const uint8_t* f = layout.format;
    return {Get16(big, f), Get16(big, f + 2), Get32(big, f + 4), Get16(big, f + 14)};
}

int WaveChunksWalk(const WaveSource& source, WaveLayout* layout, char* text, size_t n) {
    std::memset(layout, 0, sizeof *layout);
    Walker w{source, text, n};
    uint8_t head[12];
    if (!Read(w, head, sizeof head) || !WaveChunksIsWave(head, sizeof head)) return Fail(w, "not a WAVE file");
    layout->container = Is(head, "RIFX") ? WAVE_RIFX : Is(head, "RF64") ? WAVE_RF64 : WAVE_RIFF;
    w.big = layout->container == WAVE_RIFX;
    const uint32_t riffSize = Get32(w.big, head + 4);
    bool haveFormat = false, haveData = false, haveDs64 = false;
    uint64_t ds64Data = 0;
    uint8_t h[8];
    char id[5];
    while (Fits(w, w.at + 8) && Read(w, h, sizeof h)) {
        if (++w.chunks > WAVE_CHUNKS_MAX) return Fail(w, "damaged: more than %u chunks", WAVE_CHUNKS_MAX);
        IdText(h, id);
        const uint32_t size = Get32(w.big, h + 4);
        const uint64_t payload = w.at, end = payload + size, next = end + (size & 1u);
        if (Is(h, "data") && !haveData) {
            if (!haveFormat) return Fail(w, "damaged: its data chunk comes before any format chunk");
            uint64_t bytes = size;
            bool toEnd = false;
            if (layout->container == WAVE_RF64 && size == 0xFFFFFFFFu) {
                if (!haveDs64) return Fail(w, "damaged: an RF64 file without its ds64 chunk");
                bytes = ds64Data;
            } else if (layout->container != WAVE_RF64) {
                // A recording never finalised: 0xFFFFFFFF, or 0 in a RIFF whose own size
                // ends before the data (the sizes written when the file was opened).
                toEnd = size == 0xFFFFFFFFu ||
                        (size == 0 && (riffSize == 0xFFFFFFFFu || uint64_t{riffSize} + 8 <= payload));
            }
            if (toEnd) bytes = SizeKnown(w) ? w.source.size - payload : WAVE_SIZE_UNKNOWN;
            else if (bytes > WAVE_DATA_BYTES_MAX || (SizeKnown(w) && bytes > w.source.size - payload))
                return Fail(w, "truncated (its data chunk is longer than the file)");
            layout->dataOffset = payload;
            layout->dataBytes = bytes;
            haveData = true;
            // A stream is read on from here; a file's chunks behind the data are checked.
            if (!SizeKnown(w) || toEnd || !Skip(w, bytes + (bytes & 1u))) break;
        } else if (!Fits(w, end)) {
            if (Known(h)) return Fail(w, "damaged: its \"%s\" chunk runs past the end of the file", id);
            break;
        } else if (Is(h, "fmt ") && !haveData) {
            if (haveFormat) return Fail(w, "damaged: it has two format chunks");
            if (size < 16) return Fail(w, "damaged: its format chunk is too short");
            if (size > WAVE_FORMAT_BYTES_MAX) return Fail(w, "damaged: its format chunk is %u bytes long", size);
            if (!Read(w, layout->format, size)) break;
            layout->formatBytes = size;
            haveFormat = true;
            if (!Skip(w, next - w.at)) break;
        } else if (Is(h, "fact") && !haveData && !layout->hasFact && size >= 4) {
            if (!Read(w, layout->fact, sizeof layout->fact)) break;
            layout->hasFact = true;
            if (!Skip(w, next - w.at)) break;
        } else if (Is(h, "ds64") && layout->container == WAVE_RF64 && !haveDs64 && !haveData) {
            uint8_t d[24];  // RIFF size, data size, sample count (64-bit each)
            if (size < sizeof d) return Fail(w, "damaged: its ds64 chunk is too short");
            if (!Read(w, d, sizeof d)) break;
            ds64Data = Get64(d + 8);
            layout->rf64Samples = Get64(d + 16);
            haveDs64 = true;
            if (!Skip(w, next - w.at)) break;
        } else if (Is(h, "LIST") || Is(h, "list")) {
            if (!WalkList(w, end, next)) return 0;
            if (w.ended) break;
        } else if (!Skip(w, next - w.at)) {
            break;
        }
    }
    if (!haveData) return Fail(w, haveFormat ? "damaged: it has no data chunk" : "damaged: it has no format chunk");
    return 1;
}
