// Fonts: found through fontconfig, rendered by SDL2_ttf into a per-font glyph cache, so
// drawing text allocates nothing once a character has been drawn (ASCII is ready at once).
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/ui/ui_internal.h"

// Finds a font file through fontconfig, opens it with SDL_ttf and turns characters into coverage
// bitmaps that are blended straight into a surface. Open renders codes 32 to 126 at once; GlyphOf
// renders the other codes below 256 on first use, so measuring as well as drawing can change a
// font's cache. FontTextWidth and FontDrawText decode text with NextCode and step by the same
// stored advances, so a measured width matches the drawn one. After FontsShutdown, TtfUp starts
// SDL_ttf again on demand.
struct Glyph {
    bool ready = false;
    int advance = 0;
    int xOffset = 0;  // where the bitmap starts against the pen position
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;
};

// The starting values stand when no font file could be opened: ttf stays null, and text takes up
// room but shows nothing.
struct Font {
    TTF_Font* ttf = nullptr;
    int height = 16, ascent = 13, descent = 3, average = 8, maxWidth = 16;
    bool stock = false;
    std::array<Glyph, 256> glyphs;
};

namespace {

constexpr int DEFAULT_FONT_SIZE = 14;  // largest em tried for the controls' face: cell 16 high

bool g_ttfUp = false;
Font* g_default = nullptr;

bool TtfUp() {
    if (!g_ttfUp) {
        if (TTF_Init() != 0) return false;
        g_ttfUp = true;
    }
    return true;
}

// File of the family at the weight, when fontconfig matches that family itself.
std::string FindFontFile(const char* family, int weight) {
    std::string result;
    if (!FcInit()) return result;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &res);
    if (match) {
        FcChar8* file = nullptr;
        FcChar8* matched = nullptr;
        // fontconfig normally offers a substitute for a family it lacks. Without the name check
        // Open would accept that and not try the rest of its list.
        if (FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch &&
            strcasecmp(reinterpret_cast<const char*>(matched), family) == 0 &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            result = reinterpret_cast<const char*>(file);
        // The path points into the match, so it has to be copied into result before this.
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return result;
}

void RenderGlyph(Font* f, unsigned code) {
    Glyph& g = f->glyphs[code];
    // Set before anything can fail, so a glyph that cannot be rendered stays blank and is not
    // tried again on each draw.
    g.ready = true;
    if (!f->ttf) {
        g.advance = 8;
        return;
    }
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (TTF_GlyphMetrics32(f->ttf, code, &minx, &maxx, &miny, &maxy, &advance) != 0) {
        g.advance = 0;
        return;
    }
    g.advance = advance;
    if (code == ' ') return;
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* rendered = TTF_RenderGlyph32_Blended(f->ttf, code, white);
    if (!rendered) return;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rendered);
    if (!argb) return;
    g.width = argb->w;
    g.height = argb->h;
    // Only a negative bearing moves the bitmap: with minx -2 it starts two pixels left of the pen,
    // otherwise at the pen itself.
    g.xOffset = minx < 0 ? minx : 0;
    g.alpha.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
    SDL_LockSurface(argb);
    for (int y = 0; y < g.height; ++y) {
        // Rows are stepped by pitch, in bytes, because SDL may pad them, while alpha is packed.
        // Only the top byte, the coverage, is kept; the text colour comes in when drawing.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                                y * argb->pitch);
        for (int x = 0; x < g.width; ++x)
            g.alpha[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(row[x] >> 24);
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
}

// The owner-drawn controls' layouts place text as if every character were at most 8
// pixels wide, so their face is a narrow one; dialogs and menus, laid out in dialog units
// of the font itself, use the regular face. Each list is tried in order.
constexpr const char* NARROW_FACES[] = {"Liberation Sans Narrow", "DejaVu Sans Condensed", "Liberation Sans",
                                        "DejaVu Sans"};
constexpr const char* REGULAR_FACES[] = {"Liberation Sans", "DejaVu Sans"};

template <size_t N>
Font* Open(int pointSize, int weight, const char* const (&faces)[N]) {
    auto* f = new Font;
    if (TtfUp()) {
        std::string file;
        for (const char* face : faces)
            if (file.empty()) file = FindFontFile(face, weight);
        if (!file.empty()) f->ttf = TTF_OpenFont(file.c_str(), pointSize);
    }
    if (f->ttf) {
        TTF_SetFontHinting(f->ttf, TTF_HINTING_NORMAL);
        TTF_SetFontKerning(f->ttf, 0);
        // Bold is synthesised only when the file found is not already a bold face, or strokes
        // would be thickened twice.
        if (weight >= 600 && !(TTF_GetFontStyle(f->ttf) & TTF_STYLE_BOLD) &&
            std::string(TTF_FontFaceStyleName(f->ttf) ? TTF_FontFaceStyleName(f->ttf) : "") != "Bold")
            TTF_SetFontStyle(f->ttf, TTF_STYLE_BOLD);
        f->height = TTF_FontHeight(f->ttf);
        f->ascent = TTF_FontAscent(f->ttf);
        f->descent = -TTF_FontDescent(f->ttf);
    }
    for (unsigned c = 32; c < 127; ++c) RenderGlyph(f, c);
    if (f->ttf) {
        // Average width as the dialog layouts take it: the mean of the Latin letters.
        int sum = 0, widest = 0;
        for (unsigned c = 'a'; c <= 'z'; ++c) sum += f->glyphs[c].advance;
        for (unsigned c = 'A'; c <= 'Z'; ++c) sum += f->glyphs[c].advance;
        for (unsigned c = 32; c < 127; ++c) widest = std::max(widest, f->glyphs[c].advance);
        // Adding half of 52 rounds to the nearest: a sum of 400 gives 426 / 52 = 8, where plain
        // division would give 7.
        f->average = (sum + 26) / 52;
        f->maxWidth = widest;
    }
    return f;
}

// Next code point of a byte string: UTF-8 when well formed, else the byte as Latin-1.
unsigned NextCode(const unsigned char*& p, const unsigned char* end) {
    unsigned c = *p;
    // C3 A9 gives (3 << 6) | 0x29 = 0xE9. Lead bytes C0 and C1 are left out because they could
    // only spell ASCII in an overlong form.
    if (c >= 0xC2 && c <= 0xDF && p + 1 < end && (p[1] & 0xC0) == 0x80) {
        unsigned code = ((c & 0x1F) << 6) | (p[1] & 0x3F);
        p += 2;
        return code;
    }
    if (c >= 0xE0 && c <= 0xF4) {
        int n = c >= 0xF0 ? 4 : 3;
        bool ok = p + n <= end;
        for (int i = 1; ok && i < n; ++i) ok = (p[i] & 0xC0) == 0x80;
        if (ok) {
            p += n;
            return '?';  // beyond the cache: shown as a question mark
        }
    }
    // Each call uses up at least one byte, so the loops over a text end even on malformed input. A
    // lone E9 comes out as 0xE9.
    ++p;
    return c;
}

// Two-byte sequences can still yield codes of 256 and above; these share the question mark's
// glyph, which keeps the index inside the array.
Glyph& GlyphOf(Font* f, unsigned code) {
    if (code >= 256) code = '?';
    Glyph& g = f->glyphs[code];
    if (!g.ready) RenderGlyph(f, code);
    return g;
}

}  // namespace

// The largest em whose cell is at most 16 pixels high.
int StockEm() {
    // Tries 14 down to 9 and settles for 8 without a test. With no font file the probe counts as
    // 16 high, so 14 is taken at once.
    for (int em = DEFAULT_FONT_SIZE; em > 8; --em) {
        Font* probe = Open(em, FONT_NORMAL, NARROW_FACES);
        const int height = probe->ttf ? probe->height : 16;
        FontDelete(probe);
        if (height <= 16) return em;
    }
    return 8;
}

Font* FontStockDefault() {
    if (!g_default) {
        g_default = Open(StockEm(), FONT_NORMAL, NARROW_FACES);
        g_default->stock = true;
    }
    return g_default;
}

Font* FontCreate(int height, int weight) {
    if (height <= 0) height = 16;
    if (height > 400) height = 400;
    // Cell height grows with the em size; find the em for the wanted cell.
    int size = height;
    if (TtfUp()) {
        Font* probe = Open(100, weight, REGULAR_FACES);
        // Scales from a probe at em 100, rounding to the nearest: a wanted cell of 20 and a probe
        // 115 high give (2000 + 57) / 115 = 17. Without a usable font the height itself serves as
        // the size.
        if (probe->ttf && probe->height > 0) size = (height * 100 + probe->height / 2) / probe->height;
        FontDelete(probe);
    }
    return Open(size < 1 ? 1 : size, weight, REGULAR_FACES);
}

// Returns 0 for null and 1 otherwise, also for the stock font, which stays. The lock keeps a font
// from being freed while a primitive on another thread draws with it.
int FontDelete(Font* font) {
    if (!font) return 0;
    if (font->stock) return 1;
    std::lock_guard<std::mutex> lock(SurfaceLock());
    if (font->ttf) TTF_CloseFont(font->ttf);
    delete font;
    return 1;
}

// The stock font is freed by hand because FontDelete leaves it alone, and it has to be closed
// before TTF_Quit.
void FontsShutdown() {
    if (g_default) {
        if (g_default->ttf) TTF_CloseFont(g_default->ttf);
        delete g_default;
        g_default = nullptr;
    }
    if (g_ttfUp) {
        TTF_Quit();
        g_ttfUp = false;
    }
}

int FontHeight(Font* font) { return font ? font->height : 16; }

int FontTextWidth(Font* font, const char* text, int length) {
    if (!font) return 8 * length;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + length;
    int w = 0;
    while (p < end) w += GlyphOf(font, NextCode(p, end)).advance;
    return w;
}

void FontMetrics(Font* font, TextMetrics* m) {
    if (!font) font = FontStockDefault();
    m->height = font->height;
    m->ascent = font->ascent;
    m->descent = font->descent;
    m->averageCharWidth = font->average;
    m->maxCharWidth = font->maxWidth;
}

// The clip must lie within the surface: it is the only bound on the pixels written, and the
// surface's own size is not checked.
void FontDrawText(Font* font, Surface* s, const Rect& clip, int x, int y, const char* text,
                  int length, Color color) {
    if (!font) return;
    const unsigned cr = ColorRed(color), cg = ColorGreen(color), cb = ColorBlue(color);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + length;
    int pen = x;
    while (p < end) {
        Glyph& g = GlyphOf(font, NextCode(p, end));
        int gx = pen + g.xOffset;
        for (int row = 0; row < g.height; ++row) {
            int sy = y + row;
            if (sy < clip.top || sy >= clip.bottom) continue;
            uint32_t* dst = s->pixels.data() + static_cast<size_t>(sy) * static_cast<size_t>(s->width);
            const uint8_t* a = g.alpha.data() + static_cast<size_t>(row) * static_cast<size_t>(g.width);
            for (int col = 0; col < g.width; ++col) {
                int sx = gx + col;
                unsigned alpha = a[col];
                if (!alpha || sx < clip.left || sx >= clip.right) continue;
                uint32_t d = dst[sx];
                unsigned inv = 255 - alpha;
                // The two weights add up to 255, so no channel can overflow, and 127 rounds to the
                // nearest: white at alpha 128 over black gives (32640 + 127) / 255 = 128.
                unsigned r = (cr * alpha + ColorRed(d) * inv + 127) / 255;
                unsigned gg = (cg * alpha + ColorGreen(d) * inv + 127) / 255;
                unsigned b = (cb * alpha + ColorBlue(d) * inv + 127) / 255;
                dst[sx] = Rgb(r, gg, b);
            }
        }
        pen += g.advance;
    }
}
