// Drawing: contexts, pens, brushes, bitmaps, fonts and the primitives.
//
// Pixels are 32-bit 0x00RRGGBB. Every window owns a retained surface; a window's drawing
// context draws into its client area, clipped to it (children are composed on top of their
// parent, so a parent never draws over them). Drawing rules:
//   - lines leave out their end point; a null pen draws nothing;
//   - rectangles take right and bottom as exclusive: with a pen the outline is the outer
//     ring of pixels and the interior is filled with the brush; with the null pen the whole
//     rectangle is filled with the brush and there is no outline;
//   - an ellipse fills the box (left, top)-(right, bottom), right and bottom exclusive;
//   - text is placed by the top-left of its cell; an opaque background fills the cell.
// All pens are one pixel wide. Every primitive takes the layer's surface lock for its own
// duration only, so a private context may be drawn from another thread (one thread per
// context at a time) while the user interface thread draws and composes.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"

// Drawing from another thread gets it composed and presented by another: the layer's
// presenting thread, or the user interface thread. A thread that draws several things for
// one moment (the meters of one audio block) puts them between these two: the hand-over
// comes once, at the end, so the screen never shows half of the set and no thread is woken
// twice. The drawing thread never presents and never waits for a present: it takes only the
// surface lock (for each primitive), which no present holds. Nestable; per thread.
void DrawBatchBegin();
void DrawBatchEnd();

using Color = uint32_t;  // 0x00RRGGBB
constexpr Color Rgb(unsigned r, unsigned g, unsigned b) {
    return ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}
constexpr unsigned ColorRed(Color c) { return (c >> 16) & 0xFFu; }
constexpr unsigned ColorGreen(Color c) { return (c >> 8) & 0xFFu; }
constexpr unsigned ColorBlue(Color c) { return c & 0xFFu; }
constexpr Color COLOR_INVALID = 0xFFFFFFFFu;

// System colours.
enum SystemColorIndex : int {
    SYSCOLOR_BUTTON_FACE = 15,   // RGB(192, 192, 192)
    SYSCOLOR_BUTTON_SHADOW = 16, // RGB(128, 128, 128)
    SYSCOLOR_WINDOW = 5,         // white
    SYSCOLOR_WINDOW_TEXT = 8,    // black
    SYSCOLOR_HIGHLIGHT = 13,     // RGB(0, 0, 128)
    SYSCOLOR_HIGHLIGHT_TEXT = 14,
    SYSCOLOR_BUTTON_HIGHLIGHT = 20,
    SYSCOLOR_GRAY_TEXT = 17,
};
Color SystemColor(int index);
Brush* SystemColorBrush(int index);  // stock; deleting it does nothing

struct DrawContext;
using DcHandle = DrawContext*;
struct Pen;
struct Brush;
struct Bitmap;
struct Font;

// ---- Objects -----------------------------------------------------------------------------
enum PenStyle : int { PEN_SOLID = 0, PEN_NULL = 5 };
Pen* PenCreate(int style, int width, Color color);  // width is taken as 1
Pen* PenStockNull();
Pen* PenStockBlack();
int PenDelete(Pen* pen);        // stock pens are not deleted
Brush* BrushCreateSolid(Color color);
Brush* BrushStockNull();         // draws nothing
Brush* BrushStockWhite();
int BrushDelete(Brush* brush);
Color BrushGetColor(const Brush* brush);

// A 32-bit bitmap of the given size, cleared to black. The context only documents intent.
Bitmap* BitmapCreateCompatible(DcHandle context, int width, int height);
// A bitmap still selected into a context may be deleted: the context keeps drawing into its
// pixels until it is deleted or another bitmap is selected.
int BitmapDelete(Bitmap* bitmap);

enum FontWeight : int { FONT_NORMAL = 400, FONT_BOLD = 700 };
// height: cell height in pixels (ascent + descent). Liberation Sans, else DejaVu Sans.
Font* FontCreate(int height, int weight);
Font* FontStockDefault();  // the font of a new context: about 8 pixels a character, 16 high
int FontDelete(Font* font);
struct TextMetrics {
    int32_t height, ascent, descent, averageCharWidth, maxCharWidth;
};

// ---- Contexts ----------------------------------------------------------------------------
// A window's context. For a class with CLASS_OWN_CONTEXT it is the window's private context,
// the same every time, kept for the window's life (release does nothing); otherwise a new
// context that must be released. Null for a dead window.
DcHandle WindowGetContext(WindowHandle window);
int WindowReleaseContext(WindowHandle window, DcHandle context);
// A context for the MENU_BAR_HEIGHT band of a top-level window created with a menu bar
// (origin at the band's top-left, clipped to it); release it. Null without a menu bar.
DcHandle WindowGetMenuBarContext(WindowHandle window);
// A memory context with a 1 x 1 bitmap selected until another is selected.
DcHandle MemoryContextCreate(DcHandle compatible);
int MemoryContextDelete(DcHandle context);

// Select returns the previous object (or null for a bad context).
Pen* DcSelectPen(DcHandle context, Pen* pen);
Brush* DcSelectBrush(DcHandle context, Brush* brush);
Font* DcSelectFont(DcHandle context, Font* font);
Bitmap* DcSelectBitmap(DcHandle context, Bitmap* bitmap);  // memory contexts only

enum BackMode : int { BACK_TRANSPARENT = 1, BACK_OPAQUE = 2 };
Color DcSetTextColor(DcHandle context, Color color);     // returns the old one
Color DcSetBackColor(DcHandle context, Color color);
int DcSetBackMode(DcHandle context, int mode);

// ---- Primitives (logical = client coordinates of the window, or bitmap coordinates) ------
int DcMoveTo(DcHandle context, int x, int y, Point* previous);
int DcLineTo(DcHandle context, int x, int y);  // from the current position; moves it
int DcPolyline(DcHandle context, const Point* points, int count);  // keeps the position
int DcRectangle(DcHandle context, int left, int top, int right, int bottom);
int DcFillRect(DcHandle context, const Rect* rect, Brush* brush);  // no outline
int DcEllipse(DcHandle context, int left, int top, int right, int bottom);
int DcTextOut(DcHandle context, int x, int y, const char* text, int length);
int DcGetTextExtent(DcHandle context, const char* text, int length, Point* size);
int DcGetTextMetrics(DcHandle context, TextMetrics* metrics);
// Copies width x height pixels from (sx, sy) of the source to (x, y) of the destination.
int DcBlit(DcHandle destination, int x, int y, int width, int height, DcHandle source,
           int sx, int sy);
Color DcGetPixel(DcHandle context, int x, int y);  // COLOR_INVALID outside the clip
Color DcSetPixel(DcHandle context, int x, int y, Color color);

// a * b / c with a 64-bit product, rounded to the nearest integer, halves away from zero;
// -1 when c is 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// ---- Painting ----------------------------------------------------------------------------
struct PaintInfo {
    DcHandle context;
    int erase;        // 1 when the background was just filled
    Rect area;        // the client rectangle
};
// The window's context, after filling the background when the invalidation asked for it.
DcHandle PaintBegin(WindowHandle window, PaintInfo* paint);
// Marks the window valid; releases a context that is not the window's own.
int PaintEnd(WindowHandle window, const PaintInfo* paint);
