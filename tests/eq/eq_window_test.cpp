// The equaliser window: its place and life, the curve, the coefficients its sliders leave
// in the parameter block, the buttons, loading and saving, and the sections that could not
// get their sliders.
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "../allocation_counter.h"
#include "eq_fixture.h"
#include "files/settings_load.h"
#include "platform/core/profile.h"
#include "resources/menu_resources.h"

namespace {

// Adds nothing to EqTest. Its SetUp makes only the headless screen and the main window; each test
// calls Start, or EqModuleInit itself, when it wants the equaliser. That leaves room to write the
// INI key, occupy the window class or limit the sliders first.
class EqWindowTests : public EqTest {};

// A file that cannot be opened reads as an empty string, so callers assert that the save succeeded
// before they compare contents.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(EqWindowTests, HiddenCentredToolWindowOwnedByTheMainWindow) {
    Start();
    WindowHandle w = EqWindow();
    EXPECT_STREQ(WindowGetClassName(w), "PARA");
    char caption[64];
    WindowGetText(w, caption, sizeof caption);
    EXPECT_STREQ(caption, "Parametric Equalizer");
    Rect r{};
    WindowGetRect(w, &r);
    // Centred on the 1024 x 768 headless screen.
    EXPECT_EQ(r.left, 112);
    // (768 - 600) / 2 = 84, as 112 above is (1024 - 800) / 2.
    EXPECT_EQ(r.top, 84);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 600);
    EXPECT_FALSE(WindowIsVisible(w));
    EXPECT_EQ(WindowGetOwner(w), main_);

    EXPECT_EQ(EqWindowShow(), 1);
    // The focus change that makes the window top-most is checked only after the pending messages
    // have run.
    UiPumpPending();
    EXPECT_TRUE(WindowIsVisible(w));
    EXPECT_TRUE(WindowIsTopMost(w)) << "top-most once it has the focus";
    // The close box and command 103 (Esc, Q) only hide it.
    UiInjectClose(w);
    UiPumpPending();
    EXPECT_TRUE(WindowIsAlive(w));
    EXPECT_FALSE(WindowIsVisible(w));
    EqWindowShow();
    // No pump follows, so the window has to be hidden by the time MessageSend returns.
    MessageSend(w, MSG_COMMAND, COMMAND_HIDE | (1u << 16), 0);
    EXPECT_FALSE(WindowIsVisible(w));

    // Dragged half off the screen, it comes back onto it when shown, same size.
    WindowMove(w, 700, 500, 800, 600);
    // At 700, 500 the right edge would be 1500 and the bottom 1100. Showing pulls the window back
    // to 224, 168, where its far corner just meets the screen's.
    EqWindowShow();
    WindowGetRect(w, &r);
    EXPECT_EQ(r.left, 1024 - 800);
    EXPECT_EQ(r.top, 768 - 600);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(EqWindowTests, RefusedClassIsReportedWithTheModulesCaption) {
    // Another "PARA" with a window of it: the class cannot be replaced.
    WindowClassInfo info{};
    info.procedure = PlainMainProcedure;
    info.name = "PARA";
    ASSERT_NE(WindowClassRegister(&info), 0u);
    // The live window keeps the class in use; a registration without a window would not set up the
    // refusal this test needs.
    ASSERT_NE(WindowCreate(0, "PARA", "other", STYLE_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(EqModuleInit(nullptr, main_, &lock_, ini_.c_str(), &rate_), 0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Failed To Register Class");
    EXPECT_EQ(shown_[0].caption, "Parametric Equalizer");
    // The box has no owner even though main_ was passed to the init.
    EXPECT_EQ(shown_[0].owner, nullptr);
    EXPECT_EQ(EqWindow(), nullptr);
    // With no window made, showing reports failure by its return value.
    EXPECT_EQ(EqWindowShow(), 0);
}

TEST_F(EqWindowTests, StoredSectionIndexIsSelectedAndWrittenBackAtTheEnd) {
    // A null entry stands for no key at all. Values outside 0 to 2, and text that is not a number,
    // fall back to section 0.
    struct Case { const char* stored; int selected; };
    const Case cases[] = {{nullptr, 0}, {"2", 2}, {"1", 1}, {"3", 0}, {"-1", 0}, {"99", 0}, {"two", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        // The previous round's WindowDestroy left "1" in the file, which would otherwise decide
        // the case without a stored key.
        std::remove(ini_.c_str());
        if (c.stored) ProfileWriteString("EQ SECTION", "Section", c.stored, ini_.c_str());
        Start();
        // -1 asks for the section read from the INI file instead of naming one.
        EXPECT_EQ(EqSelectSection(-1), 1);
        EXPECT_EQ(EqCurrentIndex(), c.selected);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ButtonGetState(EqSectionButton(i)), i == c.selected ? BUTTON_ON : BUTTON_UP);
            EXPECT_EQ(WindowIsVisible(Section(i).ampSlider->window) ? 1 : 0, 0) << "window hidden";
            // The equaliser window is still hidden, so WindowIsVisible is false for every slider.
            // The slider's own style bit shows which section has been switched on.
            EXPECT_EQ((WindowGetStyle(Section(i).ampSlider->window) & STYLE_VISIBLE) != 0, i == c.selected);
        }
        // Moving to section 1 before the end makes the written value differ from most of the
        // stored ones, so finding "1" shows that the current index is saved and not the one that
        // was read.
        ASSERT_EQ(EqSelectSection(1), 1);
        WindowDestroy(EqWindow());
        char text[16];
        ProfileGetString("EQ SECTION", "Section", "", text, sizeof text, ini_.c_str());
        EXPECT_STREQ(text, "1");
    }
    EXPECT_EQ(EqSelectSection(3), 0);
    EXPECT_EQ(EqSelectSection(-2), 0);
    // A program that ends without saving its settings leaves the key alone.
    Start();
    // The key still holds "1" from the last round above. Were the discard to save like
    // WindowDestroy does, it would read "2" afterwards.
    EqSelectSection(2);
    EqWindowDiscard();
    EXPECT_EQ(EqWindow(), nullptr);
    char text[16];
    ProfileGetString("EQ SECTION", "Section", "", text, sizeof text, ini_.c_str());
    EXPECT_STREQ(text, "1");
}

// ---- The curve --------------------------------------------------------------------------

TEST_F(EqWindowTests, AllSectionsAtZeroDbDrawAFlatLineToTheNyquistColumn) {
    // The last vertex is the last column below half the rate (630, 636); lines leave out
    // their end point.
    struct Case { int32_t rate; int lastRed; };
    // A frequency f lies at column 45 + (log10(f) - 1) * 175. Half of 44100 Hz gives 630.1 and
    // half of 48000 Hz gives 636.5, so the last vertices are 630 and 636, and the last red pixels
    // one column earlier.
    for (const Case c : {Case{44100, 629}, Case{48000, 635}}) {
        SCOPED_TRACE(c.rate);
        Start(c.rate);
        EqSelectSection(-1);
        const std::vector<int> top = TopRed();
        for (int x = EQ_GRAPH_X; x <= c.lastRed; ++x) {
            // TopRed is indexed from the graph's left edge, while x is a client column. Row 405 is
            // 0 dB: 255 + 20 * 7.5.
            ASSERT_EQ(top[x - EQ_GRAPH_X], 405) << "x " << x;
            // One red pixel per column means the line is one pixel thick and nothing is left from
            // an earlier drawing.
            ASSERT_EQ(RedCount(x), 1) << "x " << x;
        }
        // Columns past half the rate must carry no curve at all, which TopRed marks with -1.
        for (int x = c.lastRed + 1; x < EQ_GRAPH_X + EQ_GRAPH_WIDTH; ++x) ASSERT_EQ(top[x - EQ_GRAPH_X], -1) << x;
    }
}

TEST_F(EqWindowTests, OneBoostedSectionPeaksAtTheColumnNearestItsCentre) {
    struct Case { int32_t range, freq, qTenths; double hz; };
    // The Freq slider's value is scaled by its range: 10 in range 4 is 1000 Hz, 70 in range 3 is
    // 700 Hz, 80 in range 0 is 80 Hz and 15 in range 7 is 15000 Hz.
    const Case cases[] = {{4, 10, 10, 1000}, {3, 70, 50, 700}, {5, 30, 100, 3000}, {0, 80, 20, 80}, {7, 15, 100, 15000}};
    Start();
    EqSelectSection(-1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        // Only section 1 is ever changed. The other two stay at 0 dB and add nothing, so the curve
        // is this section's response alone.
        Set(1, 10, c.range, c.freq, c.qTenths);
        ASSERT_DOUBLE_EQ(Section(1).values.centreFrequency, c.hz);
        const std::vector<int> top = TopRed();
        // Rows grow downwards, so the peak is the smallest row. The start value lies below the
        // whole graph, and columns without red (-1) are skipped because they would win the
        // minimum.
        int highest = 10000;
        for (int y : top)
            if (y >= 0) highest = std::min(highest, y);
        // 255 + (20 - 10) * 7.5 = 330. The peak may sit a little lower, as the nearest column is
        // seldom exactly at the centre frequency.
        EXPECT_GE(highest, 330) << "+10 dB is row 330";
        // Neighbouring columns may share the top row; the one nearest the centre has to be among
        // them.
        EXPECT_EQ(top[ColumnOf(c.hz) - EQ_GRAPH_X], highest);
    }
}

TEST_F(EqWindowTests, ThreeBoostsOnOneFrequencyAreLimitedAtTwentyDb) {
    Start();
    EqSelectSection(-1);
    for (int i = 0; i < 3; ++i) Set(i, 10, 4, 10, 10);
    const std::vector<int> top = TopRed();
    // Three times +10 dB is +30 dB, limited to +20, whose row is the graph's top edge, 255.
    EXPECT_EQ(top[ColumnOf(1000) - EQ_GRAPH_X], 255);
    int limited = 0;
    // Here x counts from the graph's left edge. 585 is 630 - 45, so the loop ends at the last
    // column that has red at this rate.
    for (int x = 0; x < 585; ++x) {
        // All three sections have the same settings, so three times one response is their sum. The
        // exponent undoes ColumnOf's mapping from frequency to column.
        const double sum = 3 * EqSectionResponse(Section(0).values, std::pow(10.0, 1.0 + x / 175.0), 44100);
        ASSERT_GE(top[x], 255);
        if (sum >= 20.0) {
            ASSERT_EQ(top[x], 255) << "x " << x;
            ++limited;
        }
    }
    // Without a minimum count the check inside the loop would also pass if no column ever reached
    // the limit.
    EXPECT_GT(limited, 40) << "a band of columns sits on the limit";
}

// ---- Coefficients -----------------------------------------------------------------------

TEST_F(EqWindowTests, MouseOnTheSlidersSets1kHzQ1Plus6dBAndItsCoefficients) {
    Start(44100);
    EqSelectSection(-1);
    EqWindowShow();
    ClickButton(EqSectionButton(0));
    ClickButton(EqRangeButton(4));  // 1k-2k
    ClickTrack(Freq(0), 190);       // its minimum, 10: 1000 Hz
    ClickTrack(Section(0).qSlider, 190);  // 10: Q 1.0
    // The track spans 150 rows for 20 steps and its bottom row, 190, is -10. Row 70 is 120 rows
    // up, which is 16 steps, hence +6.
    ClickTrack(Section(0).ampSlider, 70);  // 190 - 6 * 150 / 20: +6 dB
    EXPECT_EQ(SliderGetValue(Freq(0)), 10);
    EXPECT_EQ(SliderGetValue(Section(0).qSlider), 10);
    EXPECT_EQ(SliderGetValue(Section(0).ampSlider), 6);
    const EqSectionCoefficients& c = params_.eqSections[0];
    // boost is 10^(dB / 20) - 1 scaled by 2^29 with the fraction dropped: for +6 dB, 0.9952623 *
    // 536870912 gives 534327386. It is compared exactly, while the three filter values below may
    // be one unit off.
    EXPECT_EQ(c.boost, 534327386);
    EXPECT_NEAR(c.alphaNeg, -71517411, 1);
    EXPECT_NEAR(c.beta, 930706999, 1);
    EXPECT_NEAR(c.gamma, 1984138690, 1);
    ClickTrack(Section(0).ampSlider, 190);
    // The bottom of the track is -10 dB: 10^(-0.5) - 1 = -0.6837722, times 2^29. A cut gives a
    // negative boost.
    EXPECT_EQ(c.boost, -367097422);
    // The other sections are where their sliders' creation left them: no boost.
    EXPECT_EQ(params_.eqSections[1].boost, 0);
    EXPECT_EQ(params_.eqSections[2].boost, 0);
}

// Compares two routes to the same result: the block and values left by the window's sliders, and
// those the settings loader computes into its own state. Both must agree exactly, the centre
// frequency included, so a change to limits or rounding on one side has to be made on the other.
// The three sections must exist before the call.
void ExpectSameSections(const DspParameters& window, const SettingsState& files, const char* what) {
    SCOPED_TRACE(what);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const EqSectionCoefficients& a = window.eqSections[i];
        const EqSectionCoefficients& b = files.parameters.eqSections[i];
        EXPECT_EQ(a.boost, b.boost);
        EXPECT_EQ(a.alphaNeg, b.alphaNeg);
        EXPECT_EQ(a.beta, b.beta);
        EXPECT_EQ(a.gamma, b.gamma);
        const EqSectionValues& v = EqSectionAt(i)->values;
        const EqSectionValues& u = files.eq[i].values;
        EXPECT_EQ(v.range, u.range);
        EXPECT_EQ(v.amp, u.amp);
        EXPECT_EQ(v.qTenths, u.qTenths);
        EXPECT_EQ(v.freqValue, u.freqValue);
        EXPECT_EQ(v.centreFrequency, u.centreFrequency);
    }
}

TEST_F(EqWindowTests, LoadLeavesTheBlockThatTheSettingsLoaderComputes) {
    const std::string full = Write("full.set",
                                   "[Parametric EQ Section 1]\nRange=4\nAmp=6\nQ=10\nFreq=10\n"
                                   "[Parametric EQ Section 2]\nRange=9\nAmp=-25\nQ=150\nFreq=5\n"
                                   "[Parametric EQ Section 3]\nRange=1\nAmp=3\nQ=5\nFreq=5\n");
    // Section 1 as it is after full.set but range 1, whose slider already stands at 15.
    const std::string sameSliders = Write("same.set",
                                          "[Parametric EQ Section 1]\nRange=1\nAmp=6\nQ=10\nFreq=15\n"
                                          "[Parametric EQ Section 2]\nRange=7\nAmp=-10\nQ=10\nFreq=20\n");
    const std::string partial = Write("partial.set", "[Parametric EQ Section 2]\nRange=6\nAmp=8\nFreq=75\n");
    // Never written. EqLoad still returns 1 for it, and both sides must end up with the same
    // values.
    const std::string missing = dir_ + "/none.set";
    for (int32_t rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        Start(rate);
        EqSelectSection(-1);
        // One state goes through all the loads of a rate without a reset, just as the window does,
        // so what a partial or missing file does to earlier values is compared as well.
        SettingsState files{};
        SettingsStateDefault(&files, rate);
        ExpectSameSections(params_, files, "start-up without a settings file");
        // The order matters: same.set only tests its case directly after full.set, and the closing
        // full.set starts from what the other files left behind.
        for (const std::string* path : {&full, &sameSliders, &partial, &missing, &full}) {
            EXPECT_EQ(EqLoad(path->c_str()), 1);
            SettingsStateLoad(&files, path->c_str(), rate);
            ExpectSameSections(params_, files, path->c_str());
            if (path == &sameSliders) {
                // Amp, Q and the range 1 Freq slider already hold the file's values, so no slider
                // moves and only the range differs. The centre must still be recomputed: 15 * 10 =
                // 150 Hz.
                EXPECT_EQ(Section(0).values.centreFrequency, 150.0) << "the new range applies";
            }
        }
    }
    // The limits: Q 150 -> 1.0, Range 9 -> 7, Amp -25 -> -10, Freq 5 with range 1 -> 100 Hz.
    EqLoad(full.c_str());
    // Indexes count from 0, so this is the file's section 2.
    EXPECT_EQ(Section(1).values.range, 7);
    EXPECT_EQ(Section(1).values.amp, -10);
    EXPECT_EQ(Section(1).values.qTenths, 10);
    // Freq 5 is raised to 10, the lowest value, and range 7 multiplies it by 1000.
    EXPECT_EQ(Section(1).values.centreFrequency, 10000.0);
    EXPECT_EQ(Section(2).values.centreFrequency, 100.0);
    EXPECT_EQ(Section(2).values.qTenths, 10);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(EqWindowTests, SaveWritesEverySectionAndAnUntouchedOneComesBackAtFiftyHertz) {
    Start();
    // Section 1 is edited; 2 and 3 keep their sliders' creation values (range 0, Freq 15).
    Set(0, -4, 5, 42, 33);
    const std::string path = dir_ + "/saved.set";
    ASSERT_EQ(EqSave(path.c_str()), 1);
    // The whole text is compared, so key order, line ends and the absence of blank lines between
    // sections are part of what is fixed here.
    EXPECT_EQ(ReadFile(path),
              "[Parametric EQ Section 1]\nRange=5\nAmp=-4\nQ=33\nFreq=42\n"
              "[Parametric EQ Section 2]\nRange=0\nAmp=0\nQ=50\nFreq=15\n"
              "[Parametric EQ Section 3]\nRange=0\nAmp=0\nQ=50\nFreq=15\n");
    // Moves every value away from the saved one, so that the checks below can pass only if the
    // load puts them back.
    Set(0, 9, 2, 25, 70);
    ASSERT_EQ(EqLoad(path.c_str()), 1);
    EXPECT_EQ(Section(0).values.centreFrequency, 4200.0);
    EXPECT_EQ(Section(0).values.amp, -4);
    // The saved Freq of 15 lies below what range 0 accepts, so loading raises it to 50 Hz. An
    // untouched section therefore does not keep the 15 it was saved with.
    EXPECT_EQ(Section(1).values.centreFrequency, 50.0);
    EXPECT_EQ(SliderGetValue(Section(0).qSlider), 33);
    // A file that cannot be written is reported.
    EXPECT_EQ(EqSave((dir_ + "/no/such/dir/x.set").c_str()), 0);
    // Once the window is gone (the end of the program), the values can still be saved.
    ASSERT_EQ(EqSave((dir_ + "/before.set").c_str()), 1);
    // The sliders go with the window, so the second save has to rely on the values kept in the
    // sections.
    WindowDestroy(EqWindow());
    ASSERT_EQ(EqSave((dir_ + "/late.set").c_str()), 1);
    EXPECT_EQ(ReadFile(dir_ + "/late.set"), ReadFile(dir_ + "/before.set"));
}

// ---- Buttons ----------------------------------------------------------------------------

TEST_F(EqWindowTests, RangeAndSectionButtons) {
    Start();
    EqWindowShow();
    // The steps run in order on one window, and each starts from the state the previous one left.
    struct Step {
        const char* what;
        std::function<void()> act;
        int current;         // index, or -1 for no current section yet
        int range;           // of section 0
        int litRange;        // -1: none
        int litSection;      // -1: none
        double centre;       // of section 0
        bool blockChanges;   // the parameter block after the step differs from before it
    };
    // Marker values that show whether a click rewrites the coefficients.
    const EqSectionCoefficients untouched{-1, -2, -3, -4};
    const Step steps[] = {
        {"a range button before any selection", [] { ClickButton(EqRangeButton(3)); }, -1, 0, -1, -1, 15, false},
        {"the stored section selected", [] { EqSelectSection(-1); }, 0, 0, 0, 0, 80, true},
        {"range 4 with its Freq slider at 15", [] { ClickButton(EqRangeButton(4)); }, 0, 4, 4, 0, 1500, true},
        {"the lit range button again", [] { ClickButton(EqRangeButton(4)); }, 0, 4, -1, 0, 1500, false},
        {"the lit section button", [this, untouched] {
             // The loop copied the block before this overwrite. The step expects no change against
             // that copy, so the click has to replace all four markers with the section's real
             // coefficients. It also lights range 4 again, which the previous step had switched
             // off.
             params_.eqSections[0] = untouched;
             ClickButton(EqSectionButton(0));
         }, 0, 4, 4, 0, 1500, false},
        {"another section", [] { ClickButton(EqSectionButton(2)); }, 2, 4, 0, 2, 1500, true},
        {"a range of that section", [] { ClickButton(EqRangeButton(6)); }, 2, 4, 6, 2, 1500, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const DspParameters before = params_;
        step.act();
        // The whole block is compared, so a step marked as unchanged may not disturb any parameter
        // outside the equaliser either.
        EXPECT_EQ(std::memcmp(&before, &params_, sizeof before) != 0, step.blockChanges);
        EXPECT_EQ(Section(0).values.range, step.range);
        // Creation leaves 15 here. Selecting the section takes over its range 0 slider, 80 Hz, and
        // range 4 then reads its own slider at 15 as 1500 Hz. Later steps work on section 2, so
        // section 0 keeps 1500.
        EXPECT_DOUBLE_EQ(Section(0).values.centreFrequency, step.centre);
        for (int r = 0; r < EQ_FREQ_RANGES; ++r)
            EXPECT_EQ(ButtonGetState(EqRangeButton(r)), r == step.litRange ? BUTTON_ON : BUTTON_UP) << "range " << r;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ButtonGetState(EqSectionButton(i)), i == step.litSection ? BUTTON_ON : BUTTON_UP) << i;
        // Before the first selection no section is current, so the slider checks below do not
        // apply.
        if (step.current < 0) continue;
        // Only the current section's Amp, Freq of its range and Q are shown.
        int shown = 0;
        for (int i = 0; i < 3; ++i) {
            const EqSection& s = Section(i);
            const bool current = i == step.current;
            EXPECT_EQ(WindowIsVisible(s.ampSlider->window) != 0, current);
            EXPECT_EQ(WindowIsVisible(s.qSlider->window) != 0, current);
            // Counts the visible Freq sliders over all sections and ranges. A total of 1, with the
            // current section's own Freq visible, rules out one left showing from another range or
            // section.
            for (int r = 0; r < EQ_FREQ_RANGES; ++r) shown += WindowIsVisible(s.freqSliders[r]->window) != 0;
            if (current) {
                EXPECT_TRUE(WindowIsVisible(Freq(i)->window));
            }
        }
        EXPECT_EQ(shown, 1);
        // Whatever the buttons did, the block holds the sections' own coefficients.
        for (int i = 0; i < 3; ++i) {
            // A copy, so the computation works on its own values and leaves the section alone. The
            // triple has no boost, and only the current section's three values are compared.
            EqSectionValues v = Section(i).values;
            const EqCoefficientTriple t = EqComputeCoefficients(&v, 44100);
            if (i == step.current) {
                EXPECT_EQ(params_.eqSections[i].alphaNeg, t.alphaNeg);
                EXPECT_EQ(params_.eqSections[i].beta, t.beta);
                EXPECT_EQ(params_.eqSections[i].gamma, t.gamma);
            }
        }
    }
}

// ---- Sections without all their sliders ------------------------------------------------

int Nothing(SliderControl*, void*) { return 0; }

TEST_F(EqWindowTests, SectionWithoutItsSlidersStaysSilentAndTheWindowStillWorks) {
    // Start would create all three sections at once, and the slider table has to be nearly full
    // before the third.
    rate_ = 44100;
    ASSERT_EQ(EqModuleInit(nullptr, main_, &lock_, ini_.c_str(), &rate_), 1);
    for (int i = 0; i < 2; ++i) {
        EqSectionCoefficients& c = params_.eqSections[i];
        ASSERT_EQ(EqSectionCreate(&c.boost, &c.alphaNeg, &c.beta, &c.gamma, SECTION_NAMES[i]), 1);
    }
    // 20 sliders taken by two sections; leave five for the third.
    for (int i = 0; i < MAX_SLIDERS - 20 - 5; ++i)
        ASSERT_NE(SliderCreate(main_, 0, 0, "x", 0, 0, 10, 0, Nothing, nullptr, ""), nullptr);
    EqSectionCoefficients& c = params_.eqSections[2];
    // Creation still succeeds when the sliders run out. A section takes ten: Amp, one Freq for
    // each of the eight ranges, and Q. With five left, this one gets Amp but no Q.
    ASSERT_EQ(EqSectionCreate(&c.boost, &c.alphaNeg, &c.beta, &c.gamma, SECTION_NAMES[2]), 1);
    EXPECT_EQ(Section(2).silent, 1);
    EXPECT_EQ(Section(0).silent, 0);
    EXPECT_NE(Section(2).ampSlider, nullptr);
    EXPECT_EQ(Section(2).qSlider, nullptr);

    const std::string path = Write("loud.set",
                                   "[Parametric EQ Section 1]\nRange=4\nAmp=10\nQ=10\nFreq=10\n"
                                   "[Parametric EQ Section 3]\nRange=4\nAmp=10\nQ=20\nFreq=10\n");
    ASSERT_EQ(EqLoad(path.c_str()), 1);
    EXPECT_GT(params_.eqSections[0].boost, 0);
    // Amp 10 was loaded, but a silent section's boost stays 0, so it cannot change the sound.
    EXPECT_EQ(params_.eqSections[2].boost, 0);
    EXPECT_EQ(Section(2).values.amp, 10) << "its values are kept for saving";
    EXPECT_EQ(Section(2).values.qTenths, 20);

    // Selecting it shows what it has; the curve is section 1 alone.
    EqWindowShow();
    ClickButton(EqSectionButton(2));
    EXPECT_EQ(EqCurrentIndex(), 2);
    EXPECT_EQ(ButtonGetState(EqSectionButton(2)), BUTTON_ON);
    // Row 40 is the top of the track, +10 dB. Even moving the slider of a silent section by hand
    // must leave its boost at 0.
    ClickTrack(Section(2).ampSlider, 40);
    EXPECT_EQ(params_.eqSections[2].boost, 0);
    // 330 is +10 dB, section 1 alone. Were section 3 counted too, the sum of +20 dB would put the
    // curve at row 255.
    EXPECT_EQ(TopRed()[ColumnOf(1000) - EQ_GRAPH_X], 330);
    ClickButton(EqSectionButton(0));
    ClickTrack(Section(0).ampSlider, 190);
    // The sections that have all their sliders keep responding next to the silent one.
    EXPECT_LT(params_.eqSections[0].boost, 0);

    // The table holds 16 sections; the rest get no sliders at all.
    for (int i = 3; i < MAX_EQ_SECTIONS; ++i) {
        int32_t spare[4];
        ASSERT_EQ(EqSectionCreate(&spare[0], &spare[1], &spare[2], &spare[3], "spare"), 1);
        // The array starts uninitialised, so a 0 here shows that creation itself writes the boost,
        // even without any slider.
        EXPECT_EQ(spare[0], 0);
    }
    int32_t spare[4];
    // A full section table is reported only by the return value; no message box appears.
    EXPECT_EQ(EqSectionCreate(&spare[0], &spare[1], &spare[2], &spare[3], "one too many"), 0);
    EXPECT_TRUE(shown_.empty());
}

// ---- No allocation once the window exists -----------------------------------------------

TEST_F(EqWindowTests, CurveUpdatesAllocateNothing) {
    Start();
    EqSelectSection(-1);
    EqWindowShow();
    // Showing and drawing the window comes first, so that whatever this allocates falls outside
    // the counted stretch.
    UiPumpPending();
    const EqSection& s = Section(0);
    SliderControl* sliders[3] = {s.ampSlider, Freq(0), s.qSlider};
    uint64_t before = AllocationCount();
    ::operator delete(::operator new(8));  // a call, not an expression the compiler may drop
    // A control: exactly one allocation must be seen, otherwise the zero below would prove
    // nothing.
    ASSERT_EQ(AllocationCount() - before, 1u) << "the counter counts";
    before = AllocationCount();
    // The callbacks are called directly, which leaves mouse and message handling out of the count.
    for (SliderControl* slider : sliders) slider->callback(slider, slider->userData);
    EXPECT_EQ(AllocationCount() - before, 0u);
}

}  // namespace
