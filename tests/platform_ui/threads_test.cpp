// The layer's thread rules: posting from other threads, and drawing into a private context
// from another thread while the user interface thread runs its loop and composes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/ui.h"

namespace {

int g_received = 0;
intptr_t CountProc(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    if (m == MSG_USER + 1) {
        EXPECT_EQ(static_cast<int>(wp), g_received);  // in posting order
        ++g_received;
        return 0;
    }
    return WindowDefaultProc(w, m, wp, lp);
}

class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(UiInit("headless"), 1);
        WindowClassInfo info{CLASS_OWN_CONTEXT, CountProc, 0, 0, nullptr, SystemColorBrush(SYSCOLOR_WINDOW),
                             "count"};
        ASSERT_NE(WindowClassRegister(&info), 0u);
    }
    void TearDown() override { UiShutdown(); }
};

TEST_F(Threads, MessagesPostedFromAnotherThreadArriveInOrderAndQuitEndsTheLoop) {
    WindowHandle w = WindowCreate(0, "count", "c", STYLE_POPUP | STYLE_VISIBLE, 0, 0, 20, 20, nullptr, 0,
                                  nullptr, nullptr);
    g_received = 0;
    std::thread poster([w] {
        for (int i = 0; i < 500; ++i) MessagePost(w, MSG_USER + 1, static_cast<uintptr_t>(i), 0);
        MessagePostQuit(0);
    });
    Message m;
    while (MessageGet(&m)) {  // blocks; woken by the other thread
        MessageTranslate(&m);
        MessageDispatch(&m);
    }
    poster.join();
    EXPECT_EQ(g_received, 500);
}

TEST_F(Threads, PrivateContextDrawnFromAnotherThreadWhileTheLoopComposes) {
    WindowHandle w = WindowCreate(0, "count", "meter", STYLE_POPUP | STYLE_VISIBLE, 0, 0, 60, 40, nullptr, 0,
                                  nullptr, nullptr);
    UiPumpPending();
    DcHandle dc = WindowGetContext(w);  // kept for the window's life
    ASSERT_NE(dc, nullptr);
    Brush* colours[2] = {BrushCreateSolid(Rgb(255, 0, 0)), BrushCreateSolid(Rgb(0, 0, 255))};
    std::atomic<bool> done{false};
    std::atomic<int> drawn{0};
    const uint64_t presentsBefore = UiPresentCount(w);
    std::thread meter([&] {
        DcSelectPen(dc, PenStockNull());
        for (int i = 0; i < 400; ++i) {
            Rect r{0, 0, 60, 40};
            DcFillRect(dc, &r, colours[i % 2]);
            DcMoveTo(dc, 0, i % 40, nullptr);
            DcSelectPen(dc, PenStockBlack());
            DcLineTo(dc, 60, i % 40);
            DcSelectPen(dc, PenStockNull());
            DcSetBackMode(dc, BACK_TRANSPARENT);
            DcTextOut(dc, 2, 2, "-12", 3);
            drawn++;
            if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        Rect r{0, 0, 60, 40};
        DcFillRect(dc, &r, colours[1]);
        done = true;
    });
    auto start = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) UiRunFor(5);
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    meter.join();
    // Hundreds of drawings, but no more presentations than the display refreshes (60 Hz).
    EXPECT_LE(static_cast<double>(UiPresentCount(w) - presentsBefore), elapsedMs * 60.0 / 1000.0 + 2.0);
    UiRunFor(40);  // the last drawing is presented promptly
    EXPECT_EQ(drawn.load(), 400);
    EXPECT_GT(UiPresentCount(w), presentsBefore);
    EXPECT_EQ(UiReadPixel(w, 30, 30), Rgb(0, 0, 255));
    BrushDelete(colours[0]);
    BrushDelete(colours[1]);
}

TEST_F(Threads, PrivateContextDrawnWhileTheWindowIsResizedShownAndItsNeighboursComeAndGo) {
    WindowHandle w = WindowCreate(0, "count", "meter", STYLE_POPUP | STYLE_VISIBLE, 0, 0, 80, 60, nullptr, 0,
                                  nullptr, nullptr);
    UiPumpPending();
    DcHandle dc = WindowGetContext(w);
    ASSERT_NE(dc, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread meter([&] {
        // The drawing thread's own objects: a brush and an off-screen image it copies from.
        Brush* bar = BrushCreateSolid(Rgb(0, 160, 0));
        DcHandle memory = MemoryContextCreate(dc);
        Bitmap* image = BitmapCreateCompatible(dc, 16, 16);
        DcSelectBitmap(memory, image);
        Rect square{0, 0, 16, 16};
        DcFillRect(memory, &square, bar);
        DcSelectPen(dc, PenStockNull());
        DcSetBackMode(dc, BACK_OPAQUE);
        while (!stop) {
            const int i = rounds.load();
            Rect r{0, 0, 1 + i % 200, 50};
            DcFillRect(dc, &r, bar);
            DcRectangle(dc, 2, 2, 70, 40);
            DcEllipse(dc, 5, 5, 30, 30);
            DcMoveTo(dc, 0, i % 60, nullptr);
            DcLineTo(dc, 90, i % 60);
            DcTextOut(dc, 1, 1, "-12 dB", 6);
            DcBlit(dc, 40, 10, 16, 16, memory, 0, 0);
            DcGetPixel(dc, 3, 3);
            rounds++;
        }
        MemoryContextDelete(memory);
        BitmapDelete(image);
        BrushDelete(bar);
    });
    for (int i = 0; i < 150 || rounds.load() < 50; ++i) {
        WindowMove(w, i % 7, 0, 60 + i % 40, 40 + i % 30);  // the surface is reallocated
        if (i % 10 == 0) WindowShow(w, SHOW_HIDE);
        if (i % 10 == 5) WindowShow(w, SHOW_NA);
        WindowHandle other = WindowCreate(0, "count", "other", STYLE_POPUP | STYLE_VISIBLE, 100, 0, 30, 30, nullptr,
                                          0, nullptr, nullptr);
        DcHandle odc = WindowGetContext(other);
        DcSetPixel(odc, 1, 1, Rgb(9, 9, 9));
        UiComposeNow(w);
        UiReadPixel(w, 1, 1);
        WindowDestroy(other);
        UiRunFor(1);
        if (i > 100000) break;
    }
    stop = true;
    meter.join();
    EXPECT_GT(rounds.load(), 0);
    // Still a working context of a live window.
    WindowShow(w, SHOW_NA);
    DcSetPixel(dc, 2, 2, Rgb(1, 2, 3));
    EXPECT_EQ(UiReadPixel(w, 2, 2), Rgb(1, 2, 3));
}

TEST_F(Threads, DrawingFromAnotherThreadWakesTheWaitingLoopToPresent) {
    WindowHandle w = WindowCreate(0, "count", "meter", STYLE_POPUP | STYLE_VISIBLE, 0, 0, 30, 20, nullptr, 0,
                                  nullptr, nullptr);
    UiPumpPending();
    UiRunFor(40);  // past the first presentation's frame
    DcHandle dc = WindowGetContext(w);
    const uint64_t before = UiPresentCount(w);
    std::atomic<int64_t> drawnAt{0};
    std::thread meter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        drawnAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch()).count();
        DcSetPixel(dc, 1, 1, Rgb(1, 2, 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        MessagePostQuit(0);
    });
    // The loop waits with nothing of its own to do: only the drawing can wake it before the
    // quit message a second later.
    Message m;
    while (MessageGet(&m)) MessageDispatch(&m);
    meter.join();
    ASSERT_GT(UiPresentCount(w), before);
    EXPECT_LT(UiLastPresentNanoseconds(w) - drawnAt.load(), 900'000'000);
    EXPECT_GE(UiLastPresentNanoseconds(w), drawnAt.load());
}


// Waits up to 5 s for the window's presents to reach count, without a pass of the loop.
bool PresentsReach(WindowHandle w, uint64_t count) {
    for (int i = 0; i < 5000 && UiPresentCount(w) < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return UiPresentCount(w) >= count;
}

// The meters of an audio block are one batch, and the layer's presenting thread shows it: the
// user interface thread sleeps on. Composed from the window's layers, the result must be
// what composing the tree gives: the sibling on top still covers what was drawn beneath it.
TEST_F(Threads, ABatchDrawnOnAnotherThreadIsPresentedByThePresenterAsTheTreeComposesIt) {
    WindowClassInfo grey{CLASS_OWN_CONTEXT, WindowDefaultProc, 0, 0, nullptr,
                         SystemColorBrush(SYSCOLOR_BUTTON_FACE), "grey"};
    ASSERT_NE(WindowClassRegister(&grey), 0u);
    WindowHandle w = WindowCreate(0, "count", "meters", STYLE_POPUP | STYLE_VISIBLE, 0, 0, 60, 40, nullptr, 0,
                                  nullptr, nullptr);
    WindowHandle a = WindowCreate(0, "count", "", STYLE_CHILD | STYLE_VISIBLE, 10, 10, 20, 10, w, 1, nullptr,
                                  nullptr);
    WindowHandle b = WindowCreate(0, "grey", "", STYLE_CHILD | STYLE_VISIBLE, 20, 5, 20, 20, w, 2, nullptr,
                                  nullptr);
    UiRunFor(40);
    // Which of the two overlapping siblings is on top, as the tree composes them.
    const Color overlapBefore = UiReadPixel(w, 25, 15);
    const bool bOnTop = overlapBefore == Rgb(192, 192, 192);
    ASSERT_EQ(UiReadPixel(b, 1, 1), Rgb(192, 192, 192));
    DcHandle dcA = WindowGetContext(a), dcW = WindowGetContext(w);
    Brush* red = BrushCreateSolid(Rgb(255, 0, 0));
    const uint64_t before = UiPresentCount(w);
    std::thread meters([&] {
        DrawBatchBegin();
        const Rect all{0, 0, 20, 10};
        DcFillRect(dcA, &all, red);
        DcSetPixel(dcW, 2, 2, Rgb(0, 0, 255));
        DrawBatchEnd();
    });
    meters.join();
    ASSERT_TRUE(PresentsReach(w, before + 1));  // no pass of the loop in between
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(UiPresentCount(w), before + 1);  // both drawings in one present
    EXPECT_EQ(UiReadPixel(w, 12, 12), Rgb(255, 0, 0));
    EXPECT_EQ(UiReadPixel(w, 2, 2), Rgb(0, 0, 255));
    EXPECT_EQ(UiReadPixel(w, 25, 15), bOnTop ? overlapBefore : Rgb(255, 0, 0));
    BrushDelete(red);
}

// While another thread's batch is open the presenter shows nothing (it could be half of that
// batch); the end of that batch, even one that drew nothing, brings the present.
TEST_F(Threads, ThePresenterWaitsForOpenBatchesAndTheirEndBringsThePresent) {
    WindowHandle w = WindowCreate(0, "count", "meters", STYLE_POPUP | STYLE_VISIBLE, 0, 0, 30, 20, nullptr, 0,
                                  nullptr, nullptr);
    UiRunFor(40);
    DcHandle dc = WindowGetContext(w);
    const uint64_t before = UiPresentCount(w);
    std::atomic<int> step{0};
    std::thread other([&] {
        DrawBatchBegin();  // open, nothing drawn
        step = 1;
        while (step.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DrawBatchEnd();
    });
    while (step.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread meters([&] {
        DrawBatchBegin();
        DcSetPixel(dc, 1, 1, Rgb(1, 2, 3));
        DrawBatchEnd();
    });
    meters.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(UiPresentCount(w), before);
    step = 2;
    other.join();
    EXPECT_TRUE(PresentsReach(w, before + 1));
    EXPECT_EQ(UiReadPixel(w, 1, 1), Rgb(1, 2, 3));
}

// A display server that stops reading holds the presenter in its present. The drawing
// thread draws batch after batch meanwhile, never waiting; once the server reads again the
// presenter catches up with one present of the latest drawing, not one per batch.
std::atomic<bool> g_stuck{false};       // the present hook holds the presenter
std::atomic<bool> g_release{false};
std::atomic<uint32_t> g_shownPixel{0};  // pixel (5, 5) of the last present
std::atomic<int> g_presentWidth{0};

void StuckPresent(const uint32_t* pixels, int width, int height) {
    if (width > 5 && height > 5) g_shownPixel = pixels[5 * width + 5];
    g_presentWidth = width;
    if (g_release.load()) return;
    g_stuck = true;
    while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(Threads, BatchesNeverWaitOnAPresenterStuckInTheDisplayAndItCatchesUpAfter) {
    WindowHandle w = WindowCreate(0, "count", "meters", STYLE_POPUP | STYLE_VISIBLE, 0, 0, 40, 30, nullptr, 0,
                                  nullptr, nullptr);
    UiRunFor(40);
    DcHandle dc = WindowGetContext(w);
    g_stuck = false;
    g_release = false;
    UiHeadlessSetPresentHook(StuckPresent);
    const uint64_t before = UiPresentCount(w);
    constexpr int BATCHES = 300;
    std::atomic<int> batches{0};
    std::thread meters([&] {
        for (int i = 0; i < BATCHES; ++i) {
            DrawBatchBegin();
            DcSetPixel(dc, 5, 5, Rgb(0, 0, static_cast<unsigned>(i % 250) + 1));
            DcSetPixel(dc, i % 40, 20, Rgb(9, 9, 9));
            DrawBatchEnd();
            batches++;
            // Held up by the present of the first batch: the rest come while it hangs.
            for (int k = 0; i == 0 && k < 5000 && !g_stuck.load(); ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Every batch ends while the presenter still hangs in its first present.
    for (int i = 0; i < 10000 && batches.load() < BATCHES; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(g_stuck.load());
    EXPECT_EQ(batches.load(), BATCHES);
    EXPECT_FALSE(g_release.load());
    g_release = true;
    meters.join();
    ASSERT_TRUE(PresentsReach(w, before + 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(UiPresentCount(w), before + 3);  // merged, not one present per batch
    EXPECT_EQ(g_presentWidth.load(), 40);
    EXPECT_EQ(g_shownPixel.load(), Rgb(0, 0, (BATCHES - 1) % 250 + 1));
    UiHeadlessSetPresentHook(nullptr);
}

}  // namespace
