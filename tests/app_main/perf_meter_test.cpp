// The CPU usage meter in the running program, timed by a scripted counter: every read moves
// it on by one step, so each block's work (one start and one end stamp) takes one step.
#include <atomic>

#include "app/device_dialog.h"
#include "app/perf_meter.h"
#include "app_fixture.h"
#include "platform/core/clock.h"

namespace {

using namespace app_main_test;

// 409600 ticks in a block period at 44100 Hz, 376320 at 48000 Hz.
constexpr int64_t FREQUENCY = 17640000;
constexpr int64_t TICKS_44100 = 409600;
constexpr int BLOCKS_PER_REDRAW = 44;  // N + 1 at 44100 Hz
constexpr Color BAR = Rgb(0, 0, 255), FACE = Rgb(192, 192, 192), BLACK = Rgb(0, 0, 0);

std::atomic<int64_t> g_now{0};
std::atomic<int64_t> g_step{0};
int64_t SteppedCounter() { return g_now.fetch_add(g_step.load()); }

class CpuMeter : public AppMain {
protected:
    void SetUp() override {
        AppMain::SetUp();
        g_now = 0;
        g_step = 0;
        PerfCounterOverride(SteppedCounter, FREQUENCY);
    }
    void TearDown() override {
        AppMain::TearDown();
        PerfCounterOverride(nullptr, 0);
    }

    const PerfMeter& Meter() { return *PerfMeterGet(); }

    void Show() {
        MessageSend(VoraMainWindow(), MSG_COMMAND, COMMAND_CPU_USAGE, 0);
        UiPumpPending();
    }

    // Pixels of the bar colour along a row through the bar, from the client's left edge
    // to its right edge (the margins included).
    int BarLength() {
        const PerfMeter& m = Meter();
        UiComposeNow(m.window);
        int n = 0;
        for (int x = 0; x < m.clientRect.right; ++x)
            if (UiReadPixel(m.window, x, m.barTop + 2) == BAR) ++n;
        return n;
    }

    void Blocks(int n) {
        for (int i = 0; i < n; ++i) Block();
    }
};

TEST_F(CpuMeter, HiddenToolWindowOfTheMainWindowShowsItsScaleAtOnce) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    const PerfMeter& m = Meter();
    ASSERT_NE(m.window, nullptr);
    EXPECT_STRCASEEQ(WindowGetClassName(m.window), "PERFMETER");
    char title[64];
    WindowGetText(m.window, title, sizeof title);
    EXPECT_STREQ(title, "Performance Meter");
    EXPECT_EQ(WindowGetOwner(m.window), VoraMainWindow());
    EXPECT_FALSE(WindowIsVisible(m.window));
    Rect r{};
    WindowGetRect(m.window, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 60);
    EXPECT_EQ(m.barLeft, 12);
    EXPECT_EQ(m.barRight, m.clientRect.right - 12);
    EXPECT_EQ(m.barTop, 20);
    EXPECT_EQ(m.barBottom, m.clientRect.bottom - 4);
    EXPECT_EQ(m.ticksPerBlock, TICKS_44100);
    EXPECT_EQ(m.blocksPerAverage, 43);

    Show();
    ASSERT_TRUE(WindowIsVisible(m.window));
    UiComposeNow(m.window);
    for (int i = 0; i <= 10; ++i) {
        const int x = m.barLeft + MulDiv(m.barWidth, i, 10);
        for (int y = 16; y < 20; ++y) EXPECT_EQ(UiReadPixel(m.window, x, y), BLACK) << "tick " << i << " y " << y;
        EXPECT_EQ(UiReadPixel(m.window, x, 20), FACE) << "tick " << i;
        EXPECT_EQ(UiReadPixel(m.window, x + 1, 17), FACE) << "tick " << i;
    }
    const auto darkIn = [&](int left, int right) {
        int dark = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = left; x < right; ++x)
                if (ColorRed(UiReadPixel(m.window, x, y)) < 96) ++dark;
        return dark;
    };
    EXPECT_GT(darkIn(8, 16), 5);                                              // "0"
    EXPECT_GT(darkIn(m.clientRect.right - 24, m.clientRect.right - 1), 15);  // "100"
    EXPECT_EQ(darkIn(40, 200), 0);
    EXPECT_EQ(BarLength(), 0);  // no bar before the first average

    // Focus makes it top-most; Esc, Q and the close box hide it, and it stays.
    WindowActivate(m.window);
    EXPECT_EQ(WindowIsTopMost(m.window), 1);
    for (int hide = 0; hide < 3; ++hide) {
        Show();
        WindowActivate(m.window);
        ASSERT_TRUE(WindowIsVisible(m.window));
        if (hide == 0) Key(KEY_ESCAPE);
        if (hide == 1) Key('Q');
        if (hide == 2) UiInjectClose(m.window);
        Pump();
        EXPECT_FALSE(WindowIsVisible(m.window)) << hide;
        EXPECT_TRUE(WindowIsAlive(m.window));
    }
    EXPECT_TRUE(g_shown.empty());
    Close();
}

struct BarCase {
    const char* name;
    int64_t step;  // ticks of one block's work
    int bar;       // pixels of the bar
};

void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class CpuMeterBar : public CpuMeter, public ::testing::WithParamInterface<BarCase> {};

// The bar is drawn every N + 1 blocks, hidden or not, and is the share of the block period.
TEST_P(CpuMeterBar, IsTheShareOfTheBlockPeriod) {
    const BarCase& c = GetParam();
    ASSERT_EQ(VoraStart(nullptr), 1);
    g_step = c.step;
    Blocks(BLOCKS_PER_REDRAW - 1);
    Show();
    EXPECT_EQ(BarLength(), 0);
    Block();
    EXPECT_EQ(BarLength(), c.bar);
    const PerfMeter& m = Meter();
    // The rest of the bar is grey; nothing is drawn beyond it.
    if (c.bar < m.barWidth) {
        EXPECT_EQ(UiReadPixel(m.window, m.barRight - 1, m.barTop + 2), FACE);
    }
    EXPECT_EQ(UiReadPixel(m.window, m.barLeft - 1, m.barTop + 2), FACE);
    EXPECT_EQ(UiReadPixel(m.window, m.barRight, m.barTop + 2), FACE);
    EXPECT_EQ(UiReadPixel(m.window, m.barLeft + 1, m.barTop - 1), FACE);  // beside the first tick
    EXPECT_EQ(UiReadPixel(m.window, m.barLeft + 1, m.barTop), BAR);
    EXPECT_EQ(UiReadPixel(m.window, m.barLeft + 1, m.barBottom - 1), BAR);
    EXPECT_EQ(UiReadPixel(m.window, m.barLeft + 1, m.barBottom), FACE);

    // The next average is the work of the next N + 1 blocks: idle now.
    g_step = 0;
    Blocks(BLOCKS_PER_REDRAW);
    EXPECT_EQ(BarLength(), 0);
    Close();
}

INSTANTIATE_TEST_SUITE_P(Steps, CpuMeterBar,
                         ::testing::Values(BarCase{"Quarter", TICKS_44100 / 4, 68},  // 270 / 4, rounded
                                           BarCase{"SlowerThanRealTimeFillsTheBar", 2 * TICKS_44100, 270}),
                         [](const ::testing::TestParamInfo<BarCase>& row) { return std::string(row.param.name); });

// The scale is that of the rate at start: after a change to 48000 in the dialog the same
// work still shows as a quarter (not 74 pixels) and the bar still comes every 44 blocks.
TEST_F(CpuMeter, ScaleStaysThatOfTheStartRate) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    ScriptDialog("Device Selection", {[](WindowHandle d) { ButtonClick(DialogGetItem(d, DEVICE_DIALOG_RATE_48000)); },
                                      [](WindowHandle d) { ButtonClick(DialogGetItem(d, DEVICE_DIALOG_CLOSE)); }});
    MessageSend(VoraMainWindow(), MSG_COMMAND, COMMAND_DEVICES, 0);
    ASSERT_EQ(EngineState()->format.samplesPerSec, 48000u);
    EXPECT_EQ(Meter().ticksPerBlock, TICKS_44100);
    g_step = TICKS_44100 / 4;
    Show();
    Blocks(BLOCKS_PER_REDRAW - 1);
    EXPECT_EQ(BarLength(), 0);
    Block();
    EXPECT_EQ(BarLength(), 68);
    Close();
}

// A picture of the meter with its bar, read back from the file.
TEST_F(CpuMeter, Screenshot) {
    ASSERT_EQ(VoraStart(nullptr), 1);
    g_step = TICKS_44100 * 3 / 5;
    Show();
    Blocks(BLOCKS_PER_REDRAW);
    const PerfMeter& m = Meter();
    const std::string path = ScreenshotPath("cpu-meter.png");
    ASSERT_EQ(UiSavePng(m.window, path.c_str()), 1);
    std::vector<Color> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(LoadPng(path, &pixels, &width, &height));
    ASSERT_EQ(width, m.clientRect.right);
    ASSERT_EQ(height, m.clientRect.bottom);
    const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; };
    const int y = (m.barTop + m.barBottom) / 2;
    EXPECT_EQ(at(m.barLeft, y), BAR);
    EXPECT_EQ(at(m.barLeft + 161, y), BAR);  // 60 % of 270 pixels
    EXPECT_EQ(at(m.barLeft + 162, y), FACE);
    EXPECT_EQ(at(m.barLeft + m.barWidth / 2, 17), BLACK);  // the 50 tick
    Close();
}

TEST_F(CpuMeter, CounterTooFastLeavesTheProgramWithoutTheMeter) {
    PerfCounterOverride(SteppedCounter, int64_t{1} << 31);
    ASSERT_EQ(VoraStart(nullptr), 1);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, "System Timer Frequency Too High");
    EXPECT_EQ(g_shown[0].caption, "Performance Meter");
    EXPECT_EQ(Meter().window, nullptr);
    EXPECT_EQ(EngineIsOpen(), 1);
    Show();  // shows nothing
    g_step = 1000;
    Blocks(BLOCKS_PER_REDRAW);
    EXPECT_EQ(g_shown.size(), 1u);
    Close();
}

}  // namespace
