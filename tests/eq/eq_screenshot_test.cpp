// The equaliser window with a boost, a cut and a narrow section, as the screen shows it:
// written into the build tree for people to look at, and checked where it matters.
#include <fstream>

#include "eq_fixture.h"

namespace {

class EqScreenshot : public EqTest {
protected:
    static Color At(int x, int y) { return UiReadPixel(EqWindow(), x, y); }
    static bool IsInk(Color c) { return c != GREY && c != WHITE; }
    // Ink anywhere in a client rectangle.
    static bool InkIn(int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (IsInk(At(x, y))) return true;
        return false;
    }
    static double Summed(int column) {
        const double f = std::pow(10.0, 1.0 + (column - EQ_GRAPH_X) / 175.0);
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) sum += EqSectionResponse(Section(i).values, f, 44100);
        return sum;
    }
    // Columns around a centre whose curve vertex lies above a level.
    static int ColumnsAbove(int centre, double db) {
        int n = 0;
        for (int x = centre - 150; x <= centre + 150; ++x)
            if (x >= EQ_GRAPH_X && x < 630 && Summed(x) > db) ++n;
        return n;
    }
};

TEST_F(EqScreenshot, BoostCutAndNarrowSection) {
    Start(44100);
    EqSelectSection(-1);
    Set(0, 8, 1, 10, 10);    // +8 dB at 100 Hz, Q 1.0
    Set(1, -10, 4, 10, 20);  // -10 dB at 1 kHz, Q 2.0
    Set(2, 10, 6, 75, 100);  // +10 dB at 7.5 kHz, Q 10.0
    ClickButton(EqSectionButton(0));
    UiPumpPending();
    mkdir(VORA_SCREENSHOT_DIR, 0755);
    const std::string png = std::string(VORA_SCREENSHOT_DIR) + "/eq-window.png";
    ASSERT_EQ(UiSavePng(EqWindow(), png.c_str()), 1);
    std::ifstream file(png, std::ios::binary);
    char signature[4] = {};
    file.read(signature, 4);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");

    // The curve: at every column the vertex of the summed response; the boost above the
    // 0 dB row, the cut below it, the narrow peak close to +10 dB.
    for (int x = EQ_GRAPH_X; x < 630; ++x) ASSERT_EQ(At(x, RowOf(Summed(x))), RED) << "x " << x;
    const int boost = ColumnOf(100), cut = ColumnOf(1000), narrow = ColumnOf(7500);
    EXPECT_LT(RowOf(Summed(boost)), 405 - 7 * 7);
    EXPECT_GT(RowOf(Summed(cut)), 405 + 8 * 7);
    EXPECT_LE(RowOf(Summed(narrow)), 332);
    // Above half its height the narrow peak spans a handful of columns, the Q 1.0 boost many.
    EXPECT_LT(ColumnsAbove(narrow, 5.0), 30);
    EXPECT_GT(ColumnsAbove(boost, 4.0), 90);
    for (int y = EQ_GRAPH_Y; y < RowOf(Summed(narrow)); ++y) EXPECT_NE(At(narrow, y), RED) << y;

    // The grid around the curve: the 1 kHz line above the cut, the -15 dB line, white between.
    EXPECT_EQ(At(cut, 260), BLACK);
    EXPECT_EQ(At(60, 518), BLACK);
    EXPECT_EQ(At(60, 520), WHITE);
    // Bevel, the strip's bottom separator and the first vertical separator.
    EXPECT_EQ(At(0, 0), WHITE);
    EXPECT_EQ(At(1, 1), BLACK);
    EXPECT_EQ(At(2, 300), BLACK);
    EXPECT_EQ(At(3, 3), WHITE);
    EXPECT_EQ(At(4, 100), GREY);
    for (int y = 243; y <= 246; ++y) EXPECT_EQ(At(200, y), y == 243 || y == 246 ? WHITE : BLACK) << y;
    for (int x = 154; x <= 157; ++x) EXPECT_EQ(At(x, 100), x == 154 || x == 157 ? WHITE : BLACK) << x;
    // Labels: "0" left of the 0 dB row, "1k" under its grid line.
    EXPECT_TRUE(InkIn(37, 397, 46, 413));
    EXPECT_TRUE(InkIn(387, 557, 404, 571));
    EXPECT_FALSE(InkIn(56, 557, 86, 571));  // between "10" and "20"

    // Section 1's sliders in their places; its section and range buttons lit, the others dim.
    const Point origin = Screen(EqWindow(), 0, 0);
    struct Place { SliderControl* slider; int x; };
    for (const Place& p : {Place{Section(0).ampSlider, 175}, Place{Freq(0), 485}, Place{Section(0).qSlider, 640}}) {
        Rect r{};
        WindowGetRect(p.slider->window, &r);
        EXPECT_EQ(r.left - origin.x, p.x);
        EXPECT_EQ(r.top - origin.y, 17);
        EXPECT_TRUE(WindowIsVisible(p.slider->window));
    }
    EXPECT_EQ(UiReadPixel(EqSectionButton(0)->window, 12, 12), Rgb(0, 255, 0));
    EXPECT_EQ(UiReadPixel(EqSectionButton(1)->window, 11, 11), Rgb(0, 128, 0));
    EXPECT_EQ(UiReadPixel(EqRangeButton(1)->window, 12, 12), Rgb(0, 255, 0));
    EXPECT_EQ(UiReadPixel(EqRangeButton(4)->window, 11, 11), Rgb(0, 128, 0));
}

}  // namespace
