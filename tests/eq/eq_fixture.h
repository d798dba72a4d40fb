// Headless window system with a main window, the equaliser window and its three sections
// bound to a parameter block, a private INI file and the messages shown.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsp/dsp_parameters.h"
#include "eq/eq_window.h"
#include "platform/core/message_box.h"
#include "platform/ui/ui.h"

constexpr Color RED = Rgb(255, 0, 0);
constexpr Color BLACK = Rgb(0, 0, 0);
constexpr Color WHITE = Rgb(255, 255, 255);
constexpr Color GREY = Rgb(192, 192, 192);

inline const char* const SECTION_NAMES[3] = {"Parametric EQ Section 1", "Parametric EQ Section 2",
                                              "Parametric EQ Section 3"};

inline intptr_t PlainMainProcedure(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    return WindowDefaultProc(w, m, wp, lp);
}

struct ShownBox {
    WindowHandle owner;
    std::string text, caption;
};

inline int RecordBox(WindowHandle owner, const char* text, const char* caption, unsigned, void* user) {
    static_cast<std::vector<ShownBox>*>(user)->push_back({owner, text, caption});
    return MB_ANSWER_OK;
}

class EqTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(UiInit("headless"), 1);
        MessageBoxSetResponder(RecordBox, &shown_);
        ASSERT_EQ(ButtonModuleInit(nullptr), 1);
        ASSERT_EQ(SliderModuleInit(nullptr, nullptr, ""), 1);
        char pattern[] = "/tmp/vora-eq-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ini_ = dir_ + "/VORA.INI";
        WindowClassInfo info{};
        info.procedure = PlainMainProcedure;
        info.background = SystemColorBrush(SYSCOLOR_BUTTON_FACE);
        info.name = "EqTestMain";
        WindowClassRegister(&info);
        main_ = WindowCreate(0, "EqTestMain", "VORA", STYLE_OVERLAPPED_WINDOW | STYLE_VISIBLE, 0, 0, 800, 600,
                             nullptr, 1, nullptr, nullptr);
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override {
        MessageBoxSetResponder(nullptr, nullptr);
        UiShutdown();  // destroys the equaliser window, which writes its INI key
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // The module and its three sections, as the panels' creation makes them.
    void Start(int32_t rate = 44100) {
        rate_ = rate;
        if (EqWindow()) WindowDestroy(EqWindow());  // a restart within a test
        ASSERT_EQ(EqModuleInit(nullptr, main_, &lock_, ini_.c_str(), &rate_), 1);
        ASSERT_NE(EqWindow(), nullptr);
        for (int i = 0; i < 3; ++i) {
            EqSectionCoefficients& c = params_.eqSections[i];
            ASSERT_EQ(EqSectionCreate(&c.boost, &c.alphaNeg, &c.beta, &c.gamma, SECTION_NAMES[i]), 1);
        }
    }

    std::string Write(const char* name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }

    static Point Screen(WindowHandle w, int x, int y) {
        Point p{x, y};
        WindowClientToScreen(w, &p);
        return p;
    }
    static void Click(WindowHandle w, int x, int y) {
        const Point p = Screen(w, x, y);
        UiInjectMouseButton(p.x, p.y, 1);
        UiPumpPending();
        UiInjectMouseButton(p.x, p.y, 0);
        UiPumpPending();
    }
    static void ClickButton(PushButton* b) { Click(b->window, 40, 12); }
    // A press on a slider's track at a client row: the knob jumps there.
    static void ClickTrack(SliderControl* s, int y) { Click(s->window, 50, y); }

    static const EqSection& Section(int i) { return *EqSectionAt(i); }
    static SliderControl* Freq(int i) { return Section(i).freqSliders[Section(i).values.range]; }

    // The topmost red row of each graph column (client x 45..745), -1 for none; drawn pixels
    // of the window's own surface.
    static std::vector<int> TopRed() {
        std::vector<int> top(EQ_GRAPH_WIDTH, -1);
        DcHandle dc = WindowGetContext(EqWindow());
        for (int x = 0; x < EQ_GRAPH_WIDTH; ++x)
            for (int y = EQ_GRAPH_Y; y < EQ_GRAPH_Y + EQ_GRAPH_HEIGHT; ++y)
                if (DcGetPixel(dc, EQ_GRAPH_X + x, y) == RED) {
                    top[x] = y;
                    break;
                }
        WindowReleaseContext(EqWindow(), dc);
        return top;
    }
    static int RedCount(int x) {
        int n = 0;
        DcHandle dc = WindowGetContext(EqWindow());
        for (int y = EQ_GRAPH_Y; y < EQ_GRAPH_Y + EQ_GRAPH_HEIGHT; ++y) n += DcGetPixel(dc, x, y) == RED;
        WindowReleaseContext(EqWindow(), dc);
        return n;
    }
    // The graph column nearest a frequency.
    static int ColumnOf(double f) {
        return EQ_GRAPH_X + static_cast<int>(std::lround((std::log10(f) - 1.0) * 175.0));
    }
    // Where the curve shows a summed response of db.
    static int RowOf(double db) {
        db = std::fmin(20.0, std::fmax(-20.0, db));
        return EQ_GRAPH_Y - static_cast<int>((db - 20.0) * 7.5);
    }

    // Amp, range, Freq and Q of a section, the way a user sets them: its section button,
    // its range button, then its three sliders.
    void Set(int i, int32_t amp, int32_t range, int32_t freq, int32_t qTenths) {
        if (!WindowIsVisible(EqWindow())) EqWindowShow();
        ClickButton(EqSectionButton(i));
        if (Section(i).values.range != range) ClickButton(EqRangeButton(range));
        ASSERT_EQ(Section(i).values.range, range);
        SliderSetValue(Section(i).ampSlider, amp);
        SliderSetValue(Freq(i), freq);
        SliderSetValue(Section(i).qSlider, qTenths);
    }

    std::string dir_;
    std::string ini_;
    WindowHandle main_ = nullptr;
    AudioLock lock_;
    int32_t rate_ = 44100;
    DspParameters params_{};
    std::vector<ShownBox> shown_;
};
