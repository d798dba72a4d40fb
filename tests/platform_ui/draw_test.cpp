// Drawing rules, checked pixel by pixel on small bitmaps and windows.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ui.h"

namespace {

// Pins down the exact pixels the drawing calls produce, first on a small bitmap in memory, then on
// the surfaces of headless windows. Canvas gives each test a white bitmap selected into a context,
// and Rows turns part of it into text that is compared with a picture in the source. WindowCanvas
// registers a window class with a default procedure, so its tests see clipping, retained pixels
// and the menu band without other drawing mixed in. MulDiv, the rounding helper, is checked from a
// table between the two.
constexpr Color WHITE = Rgb(255, 255, 255);
constexpr Color BLACK = Rgb(0, 0, 0);
constexpr Color RED = Rgb(255, 0, 0);
constexpr Color BLUE = Rgb(0, 0, 255);

class Canvas : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(UiInit("headless"), 1);
        dc = MemoryContextCreate(nullptr);
        bitmap = BitmapCreateCompatible(dc, W, H);
        // Drawing goes to the bitmap selected in the context, so this must come before the white
        // fill.
        DcSelectBitmap(dc, bitmap);
        white = BrushCreateSolid(WHITE);
        Rect all{0, 0, W, H};
        DcFillRect(dc, &all, white);
    }
    void TearDown() override {
        // The context goes first, while the bitmap selected in it still exists.
        MemoryContextDelete(dc);
        BitmapDelete(bitmap);
        BrushDelete(white);
        UiShutdown();
    }
    // The bitmap as text rows: '.' white, '#' black, 'r' red, 'b' blue, '?' other.
    std::string Rows(int x0, int y0, int w, int h) {
        std::string s;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                // A position outside the bitmap reads as COLOR_INVALID and so appears as '?'.
                Color c = DcGetPixel(dc, x, y);
                s += c == WHITE ? '.' : c == BLACK ? '#' : c == RED ? 'r' : c == BLUE ? 'b' : '?';
            }
            s += '\n';
        }
        return s;
    }
    // Small enough for a whole picture to fit into a test as text; tests also rely on column 12
    // and row 10 being the first ones outside.
    static constexpr int W = 12, H = 10;
    DcHandle dc = nullptr;
    Bitmap* bitmap = nullptr;
    Brush* white = nullptr;
};

TEST_F(Canvas, LineLeavesOutItsEndPoint) {
    DcMoveTo(dc, 1, 1, nullptr);
    DcLineTo(dc, 5, 1);  // horizontal: x 1..4
    // The first line left out (5,1), but this one starts there and draws it, so row 1 shows five
    // pixels, x 1 to 5.
    DcLineTo(dc, 5, 4);  // vertical from (5,1): y 1..3
    DcMoveTo(dc, 0, 6, nullptr);
    DcLineTo(dc, 3, 9);  // diagonal: (0,6) (1,7) (2,8)
    EXPECT_EQ(Rows(0, 0, 7, 10),
              ".......\n"
              ".#####.\n"
              ".....#.\n"
              ".....#.\n"
              ".......\n"
              ".......\n"
              "#......\n"
              ".#.....\n"
              "..#....\n"
              ".......\n");
    Point p;
    // The last argument receives the position before the move: (3,9), the end of the diagonal,
    // although that pixel was not drawn.
    DcMoveTo(dc, 0, 0, &p);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 9);
}

TEST_F(Canvas, PolylineDrawsEveryCornerButTheLastPoint) {
    Pen* red = PenCreate(PEN_SOLID, 1, RED);
    DcSelectPen(dc, red);
    // A position away from the polyline's points, so that a change of it would be noticed below.
    DcMoveTo(dc, 7, 7, nullptr);
    const Point pts[] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};
    DcPolyline(dc, pts, 4);
    // A corner is drawn by the segment that starts there. No segment starts at the last point,
    // (1,3), so row 3 begins at x 2.
    EXPECT_EQ(Rows(0, 0, 6, 5),
              "......\n"
              ".rrrr.\n"
              "....r.\n"
              "..rrr.\n"
              "......\n");
    Point p;
    DcMoveTo(dc, 0, 0, &p);  // polylines keep the current position
    EXPECT_EQ(p.x, 7);
    // The red pen is taken out of the context before it is deleted.
    DcSelectPen(dc, PenStockBlack());
    PenDelete(red);
}

TEST_F(Canvas, RectangleOutlineWithPenInteriorWithBrushRightBottomExclusive) {
    Brush* blue = BrushCreateSolid(BLUE);
    DcSelectBrush(dc, blue);
    // With right 6 and bottom 5 exclusive, the outline runs over x 1 to 5 and y 1 to 4, which
    // leaves 3 x 2 pixels for the brush.
    DcRectangle(dc, 1, 1, 6, 5);
    EXPECT_EQ(Rows(0, 0, 7, 6),
              ".......\n"
              ".#####.\n"
              ".#bbb#.\n"
              ".#bbb#.\n"
              ".#####.\n"
              ".......\n");
    BrushDelete(blue);
}

TEST_F(Canvas, NullPenRectangleHasNoOutlineAndNullBrushNoInterior) {
    Brush* blue = BrushCreateSolid(BLUE);
    DcSelectBrush(dc, blue);
    DcSelectPen(dc, PenStockNull());
    // Without an outline the brush covers the whole box, x 1 to 3 and y 1 to 2, including the
    // pixels a pen would have taken.
    DcRectangle(dc, 1, 1, 4, 3);
    DcSelectPen(dc, PenStockBlack());
    DcSelectBrush(dc, BrushStockNull());
    // The reverse case: the black outline over x 5 to 8 and y 0 to 3 is drawn, and the white
    // inside stays untouched.
    DcRectangle(dc, 5, 0, 9, 4);
    DcSelectPen(dc, PenStockNull());
    DcMoveTo(dc, 0, 5, nullptr);
    DcLineTo(dc, 8, 5);  // null pen: nothing
    EXPECT_EQ(Rows(0, 0, 10, 6),
              ".....####.\n"
              ".bbb.#..#.\n"
              ".bbb.#..#.\n"
              ".....####.\n"
              "..........\n"
              "..........\n");
    BrushDelete(blue);
}

TEST_F(Canvas, FillRectTakesRightAndBottomAsExclusive) {
    Brush* red = BrushCreateSolid(RED);
    // Covers x 2 to 4 and y 1 to 2, that is 3 x 2 pixels.
    Rect r{2, 1, 5, 3};
    DcFillRect(dc, &r, red);
    EXPECT_EQ(Rows(0, 0, 6, 4),
              "......\n"
              "..rrr.\n"
              "..rrr.\n"
              "......\n");
    BrushDelete(red);
}

TEST_F(Canvas, EllipseStaysInsideItsBoxAndIsSymmetric) {
    Brush* red = BrushCreateSolid(RED);
    DcSelectBrush(dc, red);
    DcSelectPen(dc, PenStockNull());
    DcEllipse(dc, 1, 1, 9, 9);  // an 8 x 8 lamp
    // A row takes 11 characters, ten pixels and the line break, so pixel (x, y) is at index y * 11
    // + x.
    std::string rows = Rows(0, 0, 10, 10);
    // Nothing on the box's own outer ring of the canvas or beyond right/bottom.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rows[static_cast<size_t>(i)], '.');                // row 0
        EXPECT_EQ(rows[static_cast<size_t>(9 * 11 + i)], '.');       // row 9
        EXPECT_EQ(rows[static_cast<size_t>(i * 11)], '.');           // column 0
        EXPECT_EQ(rows[static_cast<size_t>(i * 11 + 9)], '.');       // column 9
    }
    EXPECT_EQ(rows,
              "..........\n"
              "...rrrr...\n"
              "..rrrrrr..\n"
              ".rrrrrrrr.\n"
              ".rrrrrrrr.\n"
              ".rrrrrrrr.\n"
              ".rrrrrrrr.\n"
              "..rrrrrr..\n"
              "...rrrr...\n"
              "..........\n");
    // With a pen the border is the pen's colour and the inside the brush's.
    DcSelectPen(dc, PenStockBlack());
    // The same box again, now with an outline: (1,4) is on its leftmost column, (4,4) well inside.
    DcEllipse(dc, 1, 1, 9, 9);
    EXPECT_EQ(DcGetPixel(dc, 1, 4), BLACK);
    EXPECT_EQ(DcGetPixel(dc, 4, 4), RED);
    BrushDelete(red);
}

TEST_F(Canvas, OpaqueTextFillsItsCellTransparentTextKeepsTheBackground) {
    Point size{};
    // The measured size is used below to find the edges of the text cell, so the test does not
    // depend on exact glyph widths.
    ASSERT_EQ(DcGetTextExtent(dc, "Hg", 2, &size), 1);
    EXPECT_GE(size.y, 14);
    EXPECT_LE(size.y, 17);
    DcHandle big = MemoryContextCreate(nullptr);
    Bitmap* bmp = BitmapCreateCompatible(big, 40, 20);
    DcSelectBitmap(big, bmp);
    Rect all{0, 0, 40, 20};
    // White is neither the text nor the back colour, so it marks the pixels the text output did
    // not touch.
    DcFillRect(big, &all, white);
    DcSetBackColor(big, BLUE);
    DcSetTextColor(big, RED);
    DcSetBackMode(big, BACK_OPAQUE);
    // The cell starts at (2,1) and covers x 2 to 2 + size.x - 1 and y 1 to size.y.
    DcTextOut(big, 2, 1, "Hg", 2);
    // The cell is blue where the glyphs leave it; outside the cell white remains.
    EXPECT_EQ(DcGetPixel(big, 2, 1), BLUE);
    EXPECT_EQ(DcGetPixel(big, 2 + size.x - 1, 1), BLUE);  // above the g
    // This and the next two checks look one pixel to the right, to the left and below the cell.
    EXPECT_EQ(DcGetPixel(big, 2 + size.x, 1), WHITE);
    EXPECT_EQ(DcGetPixel(big, 1, 1), WHITE);
    EXPECT_EQ(DcGetPixel(big, 2, 1 + size.y), WHITE);
    int red = 0, inkedOpaque = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            Color c = DcGetPixel(big, x, y);
            red += c == RED;
            // Counts blends of red and blue at the edges of the glyphs as well as pure red.
            inkedOpaque += c != BLUE && c != WHITE;
        }
    EXPECT_GT(red, 0);  // fully covered pixels take the text colour itself
    EXPECT_GT(inkedOpaque, 20);

    // The back colour is still blue; it must have no effect in transparent mode, so no blue pixel
    // may appear this time.
    DcFillRect(big, &all, white);
    DcSetBackMode(big, BACK_TRANSPARENT);
    DcTextOut(big, 2, 1, "Hg", 2);
    int blue = 0, inked = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            Color c = DcGetPixel(big, x, y);
            blue += c == BLUE;
            inked += c != WHITE;
        }
    EXPECT_EQ(blue, 0);
    EXPECT_GT(inked, 10);
    MemoryContextDelete(big);
    BitmapDelete(bmp);
}

TEST_F(Canvas, DefaultFontIsAtMostEightPixelsACharacterAndSixteenHigh) {
    // The controls' layouts place text as if every character took 8 pixels.
    Point size{};
    DcGetTextExtent(dc, "0123456789", 10, &size);
    // For ten digits this means an average of 5 to 8 pixels a character.
    EXPECT_GE(size.x, 50);
    EXPECT_LE(size.x, 80);
    DcGetTextExtent(dc, "RECORD", 6, &size);
    EXPECT_LE(size.x, 52);
    TextMetrics m{};
    DcGetTextMetrics(dc, &m);
    EXPECT_GE(m.height, 14);
    EXPECT_LE(m.height, 16);
    Font* f = FontCreate(24, FONT_BOLD);
    DcSelectFont(dc, f);
    DcGetTextMetrics(dc, &m);
    // A font asked for at 24 may come out one pixel smaller or larger.
    EXPECT_GE(m.height, 23);
    EXPECT_LE(m.height, 25);
    // The stock font goes back in before the created one is deleted.
    DcSelectFont(dc, FontStockDefault());
    FontDelete(f);
}

TEST_F(Canvas, BlitCopiesBetweenContextsAndClipsToBothBitmaps) {
    DcHandle src = MemoryContextCreate(dc);
    Bitmap* sb = BitmapCreateCompatible(src, 4, 3);
    DcSelectBitmap(src, sb);
    Brush* red = BrushCreateSolid(RED);
    Rect r{0, 0, 4, 3};
    DcFillRect(src, &r, red);
    // One blue pixel in the bottom right corner shows whether a copy is shifted or cut: it lands
    // at (4,3) in the first copy and at (8,1) in the third, and is clipped away in the second.
    DcSetPixel(src, 3, 2, BLUE);
    // The third copy starts at (2,1) in a source of 4 x 3, so 4 - 2 columns and 3 - 1 rows are
    // left to copy.
    DcBlit(dc, 1, 1, 4, 3, src, 0, 0);
    DcBlit(dc, 10, 8, 4, 3, src, 0, 0);  // runs off the right and bottom edges
    DcBlit(dc, 7, 0, 10, 10, src, 2, 1); // larger than the source: only 2 x 2 is copied
    EXPECT_EQ(Rows(0, 0, 12, 10),
              ".......rr...\n"
              ".rrrr..rb...\n"
              ".rrrr.......\n"
              ".rrrb.......\n"
              "............\n"
              "............\n"
              "............\n"
              "............\n"
              "..........rr\n"
              "..........rr\n");
    BrushDelete(red);
    // The bitmap may go first; its context still draws safely until it is deleted.
    EXPECT_EQ(BitmapDelete(sb), 1);
    DcSetPixel(src, 0, 0, BLUE);
    EXPECT_EQ(DcGetPixel(src, 0, 0), BLUE);
    EXPECT_EQ(MemoryContextDelete(src), 1);
}

TEST_F(Canvas, PrimitivesClipToTheBitmap) {
    Brush* red = BrushCreateSolid(RED);
    DcSelectBrush(dc, red);
    // The left and top edges are off the bitmap. The right edge falls on column 2 and the bottom
    // edge on row 2, so (2,2) is outline and (1,1) is inside.
    DcRectangle(dc, -5, -5, 3, 3);
    DcMoveTo(dc, -100, 9, nullptr);
    DcLineTo(dc, 100, 9);
    // The ellipse's box starts at column 8 and the text at column 9, so the checks on row 9 at x 0
    // and 7 see the line alone.
    DcEllipse(dc, 8, 6, 20, 20);
    DcSetBackMode(dc, BACK_TRANSPARENT);
    DcTextOut(dc, 9, 5, "WWW", 3);
    EXPECT_EQ(DcGetPixel(dc, 2, 2), BLACK);
    EXPECT_EQ(DcGetPixel(dc, 1, 1), RED);
    EXPECT_EQ(DcGetPixel(dc, 0, 9), BLACK);
    EXPECT_EQ(DcGetPixel(dc, 7, 9), BLACK);
    // With W being 12, column 12 is the first one outside.
    EXPECT_EQ(DcGetPixel(dc, 12, 0), COLOR_INVALID);
    BrushDelete(red);
}

TEST_F(Canvas, LinesFarBeyondTheBitmapStillDrawTheirVisiblePart) {
    // End points millions of pixels away, or near the ends of the 32-bit range.
    DcMoveTo(dc, -1000000000, 2, nullptr);
    // Stepping over two billion pixels one by one would take far too long, so such a line has to
    // be clipped before it is walked.
    DcLineTo(dc, 1000000000, 2);
    // From one end of the 32-bit range to the other the distance is 4294967295, which a signed
    // 32-bit difference cannot hold.
    DcMoveTo(dc, 4, 2147483647, nullptr);
    // The lowest value is written as a subtraction because 2147483648 by itself does not fit an
    // int.
    DcLineTo(dc, 4, -2147483647 - 1);
    DcMoveTo(dc, -3000000, -3000000, nullptr);
    DcLineTo(dc, 3000000, 3000000);
    for (int x = 0; x < W; ++x) EXPECT_EQ(DcGetPixel(dc, x, 2), BLACK) << x;
    for (int y = 0; y < H; ++y) EXPECT_EQ(DcGetPixel(dc, 4, y), BLACK) << y;
    for (int i = 0; i < H; ++i) EXPECT_EQ(DcGetPixel(dc, i, i), BLACK) << i;
    // The neighbours of the diagonal stay white: clipping has neither shifted nor thickened it.
    EXPECT_EQ(DcGetPixel(dc, 1, 0), WHITE);
    EXPECT_EQ(DcGetPixel(dc, 0, 1), WHITE);
    // A long line that ends inside still leaves out its end point.
    Pen* red = PenCreate(PEN_SOLID, 1, RED);
    DcSelectPen(dc, red);
    DcMoveTo(dc, -5000000, 7, nullptr);
    // Ends at x 6, so 5 is the last red pixel; red is used because row 7 already has black pixels
    // from the lines above.
    DcLineTo(dc, 6, 7);
    EXPECT_EQ(DcGetPixel(dc, 5, 7), RED);
    EXPECT_EQ(DcGetPixel(dc, 6, 7), WHITE);
    EXPECT_EQ(DcGetPixel(dc, 0, 7), RED);
    DcSelectPen(dc, PenStockBlack());
    PenDelete(red);
}

TEST_F(Canvas, HugeEllipseCostsOnlyItsClippedPartAndMatchesTheSameEllipseUnclipped) {
    Brush* red = BrushCreateSolid(RED);
    DcSelectBrush(dc, red);
    DcSelectPen(dc, PenStockNull());
    // A box of 4e18 pixels returns at once and covers the bitmap, which lies inside it.
    DcEllipse(dc, -2000000000, -2000000000, 2000000000, 2000000000);
    // The box is 4000000000 pixels wide and high, more than a signed 32-bit number holds, so a
    // wrapped size would show here as pixels left white.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(DcGetPixel(dc, x, y), RED) << x << "," << y;
    // Cut by the bitmap's edge, an ellipse keeps the pixels it has when drawn whole.
    DcHandle whole = MemoryContextCreate(nullptr);
    Bitmap* big = BitmapCreateCompatible(whole, 40, 40);
    DcSelectBitmap(whole, big);
    Rect all{0, 0, 40, 40};
    DcFillRect(whole, &all, white);
    // Clears the red left by the first part; the 40 x 40 rectangle is clipped to the smaller
    // bitmap.
    DcFillRect(dc, &all, white);
    DcSelectBrush(whole, red);
    DcSelectPen(whole, PenStockBlack());
    DcSelectPen(dc, PenStockBlack());
    DcEllipse(whole, 3, 2, 23, 17);
    // The same ellipse moved by (-10,-6) has the box (-7,-4) to (13,11), which sticks out on all
    // four sides. Pixel (x, y) here must equal (x + 10, y + 6) in the whole drawing.
    DcEllipse(dc, 3 - 10, 2 - 6, 23 - 10, 17 - 6);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(DcGetPixel(dc, x, y), DcGetPixel(whole, x + 10, y + 6)) << x << "," << y;
    MemoryContextDelete(whole);
    BitmapDelete(big);
    // Another brush is selected before the red one is deleted.
    DcSelectBrush(dc, white);
    BrushDelete(red);
}

TEST(MulDivTest, RoundsToNearestHalvesAwayFromZero) {
    // The result is a * b / c, rounded. -1 stands for a zero divisor or a result outside 32 bits,
    // but it is also an ordinary result, as for -1 * 1 / 2, so the value alone does not tell a
    // failure.
    struct Case { int32_t a, b, c, expected; };
    const Case cases[] = {
        {10, 15, 100, 2},           // 1.5 -> 2
        {-10, 15, 100, -2},         // -1.5 -> -2
        {10, -15, 100, -2},
        {-10, -15, 100, 2},
        {10, 15, -100, -2},
        {7, 1, 3, 2},               // 2.33 -> 2
        {8, 1, 3, 3},               // 2.67 -> 3
        {-8, 1, 3, -3},
        {1, 1, 2, 1},               // 0.5 -> 1
        {-1, 1, 2, -1},
        {1, 1, 3, 0},
        {5, 150, 40, 19},           // slider pixel of 5 on a range of 40: 18.75 -> 19
        {0, 5, 7, 0},
        {1, 1, 0, -1},              // divisor 0
        {0, 0, 0, -1},
        {2147483647, 2147483647, 2147483647, 2147483647},  // 64-bit product
        {2147483647, 2, 1, -1},     // does not fit
        {-2147483647 - 1, 1, 1, -2147483647 - 1},
        {-2147483647 - 1, -1, 1, -1},  // +2^31 does not fit
        {300, 25, -40, -188},       // -187.5 -> -188
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

// ---- Window surfaces ---------------------------------------------------------------------
intptr_t PlainProc(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    // Everything goes to the default handling, so what the tests find on a window is either their
    // own drawing or the class background.
    return WindowDefaultProc(w, m, wp, lp);
}

// Starts the headless interface and registers the class "canvas" anew for each test. The class
// gives a window a context of its own and the system's window colour as background, which the
// tests expect to be white.
class WindowCanvas : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(UiInit("headless"), 1);
        WindowClassInfo info{CLASS_OWN_CONTEXT, PlainProc, 0, 0, nullptr,
                             SystemColorBrush(SYSCOLOR_WINDOW), "canvas"};
        ASSERT_NE(WindowClassRegister(&info), 0u);
    }
    void TearDown() override { UiShutdown(); }
};

TEST_F(WindowCanvas, DrawingClipsToTheClientAreaAndChildrenStayOnTop) {
    WindowHandle top = WindowCreate(0, "canvas", "t", STYLE_POPUP | STYLE_VISIBLE, 0, 0, 40, 30,
                                    nullptr, 0, nullptr, nullptr);
    // At (10,10) with a size of 14 x 12 and an edge of 2 pixels, the child's client area starts at
    // (12,12) in the parent and measures 10 x 8.
    WindowHandle child = WindowCreate(EXSTYLE_CLIENT_EDGE, "canvas", "", STYLE_CHILD | STYLE_VISIBLE,
                                      10, 10, 14, 12, top, 7, nullptr, nullptr);
    ASSERT_TRUE(top && child);
    // The first paint erases to the background, so it has to be over before the test draws;
    // otherwise it would wipe the colours out.
    UiPumpPending();
    Rect c;
    WindowGetClientRect(child, &c);
    EXPECT_EQ(c.right, 10);  // 14 minus a 2-pixel edge each side
    EXPECT_EQ(c.bottom, 8);

    // The parent fills everything: the child's pixels stay.
    DcHandle pdc = WindowGetContext(top);
    Brush* red = BrushCreateSolid(RED);
    // Larger than both windows on all sides, so that clipping alone decides which pixels change.
    Rect all{-10, -10, 100, 100};
    DcFillRect(pdc, &all, red);
    // The child draws far beyond its client area: only its client area changes.
    DcHandle cdc = WindowGetContext(child);
    Brush* blue = BrushCreateSolid(BLUE);
    DcFillRect(cdc, &all, blue);
    EXPECT_EQ(UiReadPixel(top, 5, 5), RED);
    EXPECT_EQ(UiReadPixel(top, 9, 9), RED);            // just left/above the child
    EXPECT_EQ(UiReadPixel(top, 10, 10), Rgb(128, 128, 128));  // the child's sunken edge
    EXPECT_EQ(UiReadPixel(top, 12, 12), BLUE);           // child client (0, 0)
    EXPECT_EQ(UiReadPixel(child, 0, 0), BLUE);
    EXPECT_EQ(UiReadPixel(child, 9, 7), BLUE);
    // The child ends before x 10 + 14 and y 10 + 12, so (24,22) belongs to the parent again.
    EXPECT_EQ(UiReadPixel(top, 24, 22), RED);            // right/bottom of the child: parent
    EXPECT_EQ(UiReadPixel(top, 39, 29), RED);
    EXPECT_EQ(UiReadPixel(top, 40, 29), COLOR_INVALID);

    // A hidden child shows the parent's pixels under it.
    WindowShow(child, SHOW_HIDE);
    // No messages are pumped after hiding the child: the red was kept for the parent even where
    // the child covered it.
    EXPECT_EQ(UiReadPixel(top, 12, 12), RED);
    WindowReleaseContext(top, pdc);
    BrushDelete(red);
    BrushDelete(blue);
}

TEST_F(WindowCanvas, RetainedPixelsStayUntilRepainted) {
    WindowHandle top = WindowCreate(0, "canvas", "t", STYLE_POPUP | STYLE_VISIBLE, 0, 0, 20, 20,
                                    nullptr, 0, nullptr, nullptr);
    UiPumpPending();  // first paint erases to the class background
    // Shows the starting colour, so that white at the end can be put down to the repaint.
    EXPECT_EQ(UiReadPixel(top, 3, 3), WHITE);
    DcHandle dc = WindowGetContext(top);
    EXPECT_EQ(dc, WindowGetContext(top));  // own context: the same every time
    // Drawn outside any paint handling; the pixel lives in the window's retained surface.
    DcSetPixel(dc, 3, 3, RED);
    UiPumpPending();
    UiRunFor(20);
    EXPECT_EQ(UiReadPixel(top, 3, 3), RED);  // nothing repaints a valid window
    // The last argument asks for the background to be erased, which is what removes the red pixel
    // at the next paint.
    WindowInvalidate(top, nullptr, 1);
    UiPumpPending();
    EXPECT_EQ(UiReadPixel(top, 3, 3), WHITE);
}

TEST_F(WindowCanvas, MenuBarBandHasItsOwnContextAboveTheClientArea) {
    WindowHandle top = WindowCreate(0, "canvas", "m", STYLE_OVERLAPPED_WINDOW | STYLE_VISIBLE, 0, 0, 100, 80,
                                    nullptr, 1, nullptr, nullptr);
    // Created with 0 where the first window passes 1, this window has no menu band and therefore
    // no context for one.
    WindowHandle plain = WindowCreate(0, "canvas", "p", STYLE_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(WindowGetMenuBarContext(plain), nullptr);
    UiPumpPending();
    DcHandle band = WindowGetMenuBarContext(top);
    ASSERT_NE(band, nullptr);
    Brush* red = BrushCreateSolid(RED);
    Rect all{-50, -50, 500, 500};
    DcFillRect(band, &all, red);  // stays inside the band
    WindowReleaseContext(top, band);
    // In client coordinates the band takes the rows from -MENU_BAR_HEIGHT to -1, so row 0 is
    // already the client area.
    EXPECT_EQ(UiReadPixel(top, 0, -MENU_BAR_HEIGHT), RED);
    EXPECT_EQ(UiReadPixel(top, 91, -1), RED);
    // The fill reached down to 500, yet the client area is still white: the band's context clips
    // at its lower edge.
    EXPECT_EQ(UiReadPixel(top, 0, 0), WHITE);
    EXPECT_EQ(UiReadPixel(top, 0, -MENU_BAR_HEIGHT - 1), COLOR_INVALID);  // caption: not shown
    BrushDelete(red);
}

TEST_F(WindowCanvas, PngOfAWindowIsWritten) {
    WindowHandle top = WindowCreate(0, "canvas", "PNG", STYLE_OVERLAPPED_WINDOW | STYLE_VISIBLE, 0, 0, 60, 50,
                                    nullptr, 1, nullptr, nullptr);
    // The first paint comes before the text, as its erasing would remove it.
    UiPumpPending();
    DcHandle dc = WindowGetContext(top);
    DcSetTextColor(dc, BLACK);
    DcTextOut(dc, 2, 2, "Hi", 2);
    std::string path = ::testing::TempDir() + "ui_canvas.png";
    EXPECT_EQ(UiSavePng(top, path.c_str()), 1);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // A PNG file begins with a signature of eight bytes, the second to fourth of which are the
    // letters PNG.
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(sig[1], 'P');
    EXPECT_EQ(sig[2], 'N');
    EXPECT_EQ(sig[3], 'G');
}

}  // namespace
