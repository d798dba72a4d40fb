// The processor panels: one source of truth with the settings reader, each slider bound to
// its own field, the panels' places and behaviour, and pictures of all eight.
#include "controls/panels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "dsp/value_mapping.h"
#include "files/settings_load.h"
#include "panels_fixture.h"
#include "platform/core/profile.h"

namespace {

// The tests treat the parameter block as a row of 32-bit cells, cell i starting at byte 4 * i.
// That lets them compare a whole block, find the one cell a control changed, and match it with an
// offsetof value. It holds as long as the block consists of 4-byte fields.
constexpr int CELLS = sizeof(DspParameters) / sizeof(int32_t);
// Counted in cells, not bytes, to fit the index used in ExpectSameBlock.
constexpr size_t EQ_FIRST = offsetof(DspParameters, eqSections) / sizeof(int32_t);
constexpr size_t EQ_CELLS = EQ_SECTIONS * sizeof(EqSectionCoefficients) / sizeof(int32_t);

// A view, not a copy: on Parameters() it shows the current values, on a saved block the old ones.
const int32_t* Cells(const DspParameters& p) { return reinterpret_cast<const int32_t*>(&p); }

// Cell by cell. The equaliser's coefficient triples are the equaliser window's to set, and
// it is not made here: only the boosts (0, a flat response for both) are compared. The
// program's start-up test compares the whole block, equaliser included.
void ExpectSameBlock(const DspParameters& got, const DspParameters& want) {
    for (size_t i = 0; i < CELLS; ++i) {
        const bool eq = i >= EQ_FIRST && i < EQ_FIRST + EQ_CELLS;
        // Each section takes four cells, the boost first. Counted from EQ_FIRST, cells 0, 4 and 8
        // are compared while 1 to 3 and 5 to 7 are skipped.
        if (eq && (i - EQ_FIRST) % 4 != 0) continue;
        EXPECT_EQ(Cells(got)[i], Cells(want)[i]) << "cell " << i << " (byte " << 4 * i << ")";
    }
}

// Adds a settings file of its own to each test. The process number in its name keeps test
// processes running side by side in one directory apart.
class Panels : public PanelsTest {
protected:
    void SetUp() override {
        PanelsTest::SetUp();
        std::snprintf(path_, sizeof path_, "panels_%d.set", static_cast<int>(getpid()));
        // A file left by an earlier process with the same number would otherwise still be there.
        std::remove(path_);
    }
    void TearDown() override {
        std::remove(path_);
        PanelsTest::TearDown();
    }
    char path_[64];
};

// The fixture has just created the controls and loaded no file, so the block holds what their
// defaults wrote. It must equal what the settings reader computes by its own route. The literal
// values below catch an error that both routes share.
TEST_F(Panels, FirstStartGivesTheBlockOfTheSettingsReader) {
    DspParameters expected{};
    SettingsDefaultParameters(44100, &expected);
    ExpectSameBlock(Parameters(), expected);
    // Levels are fractions of 2^31, cut to an integer: -20 dB is 0.1, and 0.1 * 2147483648 =
    // 214748364.8 becomes 214748364.
    EXPECT_EQ(Parameters().compressorDrive, 1207618799);  // -5 dB
    EXPECT_EQ(Parameters().agcRestingLevel, 214748364);   // -20 dB
    EXPECT_EQ(Parameters().gateThreshold, 21474836);      // -40 dB
    EXPECT_EQ(Parameters().agcAttackShift, 16);
    // No message box appeared during the set-up.
    EXPECT_TRUE(shown_.empty());
}

// Sends one file down two routes: through the controls into the live block, and through the
// settings reader into expected. Both must agree cell by cell, and each parameter must differ from
// its default, or a control that ignored the file would go unnoticed.
TEST_F(Panels, LoadedSettingsFileGivesTheBlockOfTheSettingsReader) {
    DspParameters defaults{};
    SettingsDefaultParameters(44100, &defaults);
    // Every control away from its default: at a limit, beyond one, or as a text the
    // reader takes its own way ("-12", no digits, digits after words).
    std::ofstream f(path_);
    f << "[CONTROLS]\n";
    // The six forms of text take turns down the table, so neighbouring rows get different ones.
    for (int i = 0; i < PARAMETER_ROWS; ++i) {
        const ParameterRow& row = PARAMETER_TABLE[i];
        std::string value;
        switch (i % 6) {
        case 0: value = std::to_string(row.minimum); break;
        case 1: value = std::to_string(row.maximum); break;
        case 2: value = std::to_string(row.minimum - 1000); break;
        case 3: value = std::to_string(row.maximum + 7); break;
        case 4: value = "level " + std::to_string(row.minimum + 1); break;
        case 5: value = "-12"; break;
        }
        // A limit that is the default: the other limit instead.
        const int32_t lands = ParameterClamp(row, std::stoi(value.substr(value.find_first_of("-0123456789"))));
        // Works on the position left after clamping. With minimum 0 and default 0, the text
        // "-1000" would land on 0 and prove nothing, so the maximum is written instead. A default
        // met anywhere but at the minimum is replaced by the minimum.
        if (lands == row.defaultPosition) value = std::to_string(lands == row.minimum ? row.maximum : row.minimum);
        f << row.key << "=" << value << "\n";
    }
    // Four spellings, one for each switch: capitals for on and off, a lower-case word and an empty
    // value.
    f << "[SWITCHES]\nEQ Bypass=TRUE\nAGC Bypass=false\nComp Bypass=FALSE\nLimit Bypass=\n";
    // Closing writes out the buffered text; the loads below open the file by its name.
    f.close();

    // Both loads are needed before the comparison, as the sliders and the switches read separate
    // sections.
    ASSERT_EQ(ControlsLoad(path_), 1);
    ASSERT_EQ(SwitchesLoad(path_), 1);
    DspParameters expected{};
    SettingsLoadParameters(path_, 44100, &expected);
    ExpectSameBlock(Parameters(), expected);
    for (const ParameterRow& row : PARAMETER_TABLE)
        EXPECT_NE(*ParameterTarget(&Parameters(), row), *ParameterTarget(&defaults, row)) << row.key;
    // Of the four spellings only "FALSE" gives 0; the lower-case "false" and the empty value count
    // as on.
    EXPECT_EQ(Parameters().eqBypass, 1);
    EXPECT_EQ(Parameters().agcBypass, 1);
    EXPECT_EQ(Parameters().compressorBypass, 0);
    EXPECT_EQ(Parameters().limiterBypass, 1);
}

// The panels as the table of the processor's parameters gives them.
struct SliderRow {
    PanelId panel;
    // Top-left corner in the panel's client coordinates, by which SliderAt finds the slider.
    int x, y;
    const char* label;
    // Compared with 4 * i, the byte offset of cell i.
    size_t field;  // byte offset in DspParameters
};

// Shortens the table below and is undefined right after it.
#define F(name) offsetof(DspParameters, name)
// Byte offset of a member in one band's timing: the start of bandTiming, plus the whole records
// before the band, plus the member's offset. T(2, PA) skips two records and lands on the Mid2
// primary attack. Bands run from HF at 0 to Bass at 3.
constexpr size_t T(int band, size_t member) { return F(bandTiming) + band * sizeof(BandTiming) + member; }
// Offsets inside a single BandTiming, to be used through T and not as places in the block.
constexpr size_t PA = offsetof(BandTiming, primaryAttackShift), PD = offsetof(BandTiming, primaryDecayShift);
constexpr size_t SA = offsetof(BandTiming, secondaryAttackShift), SD = offsetof(BandTiming, secondaryDecayShift);

// clang-format off
const SliderRow SLIDER_ROWS[PARAMETER_ROWS] = {
    {PANEL_INPUT, 0, 0, "Attn Left(dB)", F(inputLevelLeft)},
    {PANEL_INPUT, 125, 0, "Attn Right(dB)", F(inputLevelRight)},
    {PANEL_AGC, 0, 0, "Attn (dB)", F(agcInputLevel)},
    {PANEL_AGC, 125, 0, "Attack", F(agcAttackShift)},
    {PANEL_AGC, 250, 0, "Decay", F(agcDecayShift)},
    {PANEL_AGC, 0, 210, "Gate Thresh", F(gateThreshold)},
    {PANEL_AGC, 125, 210, "Gate Attack", F(gateAttackShift)},
    {PANEL_AGC, 250, 210, "Gate Decay", F(gateDecayShift)},
    {PANEL_AGC, 375, 210, "Resting Gain", F(agcRestingLevel)},
    {PANEL_AGC, 375, 0, "Gating Speed", F(gatedDriftShift)},
    {PANEL_VORA, 0, 0, "Drive (dB)", F(compressorDrive)},
    {PANEL_COMP_PRIMARY, 0, 0, "HF Attack", T(0, PA)},
    {PANEL_COMP_PRIMARY, 125, 0, "Mid1 Attack", T(1, PA)},
    {PANEL_COMP_PRIMARY, 250, 0, "Mid2 Attack", T(2, PA)},
    {PANEL_COMP_PRIMARY, 375, 0, "Bass Attack", T(3, PA)},
    {PANEL_COMP_PRIMARY, 0, 210, "HF Decay", T(0, PD)},
    {PANEL_COMP_PRIMARY, 125, 210, "Mid1 Decay", T(1, PD)},
    {PANEL_COMP_PRIMARY, 250, 210, "Mid2 Decay", T(2, PD)},
    {PANEL_COMP_PRIMARY, 375, 210, "Bass Decay", T(3, PD)},
    {PANEL_COMP_SECONDARY, 0, 0, "HF Attack", T(0, SA)},
    {PANEL_COMP_SECONDARY, 125, 0, "Mid1 Attack", T(1, SA)},
    {PANEL_COMP_SECONDARY, 250, 0, "Mid2 Attack", T(2, SA)},
    {PANEL_COMP_SECONDARY, 375, 0, "Bass Attack", T(3, SA)},
    {PANEL_COMP_SECONDARY, 0, 210, "HF Decay", T(0, SD)},
    {PANEL_COMP_SECONDARY, 125, 210, "Mid1 Decay", T(1, SD)},
    {PANEL_COMP_SECONDARY, 250, 210, "Mid2 Decay", T(2, SD)},
    {PANEL_COMP_SECONDARY, 375, 210, "Bass Decay", T(3, SD)},
    {PANEL_COMP_DRIVES, 0, 0, "HF Drive", F(bandDrive[0])},
    {PANEL_COMP_DRIVES, 125, 0, "Mid1 Drive", F(bandDrive[1])},
    {PANEL_COMP_DRIVES, 250, 0, "Mid2 Drive", F(bandDrive[2])},
    {PANEL_COMP_DRIVES, 375, 0, "Bass Drive", F(bandDrive[3])},
    {PANEL_COMP_DRIVES, 0, 210, "HF Gain", F(bandGain[0])},
    {PANEL_COMP_DRIVES, 125, 210, "Mid1 Gain", F(bandGain[1])},
    {PANEL_COMP_DRIVES, 250, 210, "Mid2 Gain", F(bandGain[2])},
    {PANEL_COMP_DRIVES, 375, 210, "Bass Gain", F(bandGain[3])},
    {PANEL_LIMITER, 0, 0, "Drive (dB)", F(limiterDrive)},
    {PANEL_LIMITER, 125, 0, "Pri Attack", F(limiterPrimaryAttackShift)},
    {PANEL_LIMITER, 250, 0, "Pri Decay", F(limiterPrimaryDecayShift)},
    {PANEL_LIMITER, 125, 210, "Sec Attack", F(limiterSecondaryAttackShift)},
    {PANEL_LIMITER, 250, 210, "Sec Decay", F(limiterSecondaryDecayShift)},
    {PANEL_OUTPUT, 0, 0, "Attn (dB)", F(outputLevel)},
};
// clang-format on
#undef F

// Clicks every slider of the table once and compares the block before and after. A slider bound to
// a wrong field fails twice: its own cell stays the same and another one changes.
TEST_F(Panels, EachSliderWritesOnlyItsOwnField) {
    int counts[PANEL_COUNT] = {};
    // The counts reveal a slider the table does not list, which the search by position would never
    // come across.
    for (const SliderRow& row : SLIDER_ROWS) counts[row.panel]++;
    for (int panel = 0; panel < PANEL_COUNT; ++panel)
        EXPECT_EQ(Sliders(PanelWindow(static_cast<PanelId>(panel))).size(), static_cast<size_t>(counts[panel]))
            << PANEL_TABLE[panel].caption;
    for (const SliderRow& row : SLIDER_ROWS) {
        SCOPED_TRACE(std::string(PANEL_TABLE[row.panel].caption) + ": " + row.label);
        WindowHandle panel = PanelWindow(row.panel);
        ASSERT_NE(panel, nullptr);
        // Shown for the click and hidden again at the end of the round, because several panels
        // share the place 100, 100 and would cover each other.
        WindowShow(panel, SHOW_NORMAL);
        SliderControl* s = SliderAt(panel, row.x, row.y);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->label, row.label);
        // A copy taken afresh for each slider, so changes made by earlier rounds do not count.
        const DspParameters before = Parameters();
        // A click on the track's bottom, or its top when the default is the bottom.
        const int y = s->value == s->minimum ? SLIDER_TRACK_TOP : SLIDER_TRACK_BOTTOM;
        Click(s->window, 47, y);
        // The track runs upwards: its top is the maximum and its bottom the minimum. The click
        // goes to the end away from the current value, so the value has to move.
        EXPECT_EQ(SliderGetValue(s), y == SLIDER_TRACK_TOP ? s->maximum : s->minimum);
        for (size_t i = 0; i < CELLS; ++i) {
            // Exactly one cell may differ, the one whose byte offset is the row's field.
            if (4 * i == row.field)
                EXPECT_NE(Cells(Parameters())[i], Cells(before)[i]) << "its own field did not change";
            else
                EXPECT_EQ(Cells(Parameters())[i], Cells(before)[i]) << "byte " << 4 * i << " changed";
        }
        WindowShow(panel, SHOW_HIDE);
    }
}

// Checks the windows as the creation leaves them, before anything shows or moves them.
TEST_F(Panels, PanelsAreHiddenOwnedToolWindowsAtTheirPlaces) {
    struct Place { const char* className; const char* caption; int x, y, w, h; };
    // In the order of PanelId, which is the index used below. Position and size are those of the
    // whole window on the screen, frame and caption included.
    const Place places[PANEL_COUNT] = {
        {"popup1", "Input", 100, 100, 255, 235},
        {"popup3", "AGC", 100, 100, 505, 445},
        {"popup4", "VORA", 100, 100, 280, 235},
        {"popup41", "Compressor Primary Time Constants", 140, 150, 505, 445},
        {"popup42", "Compressor Secondary Time Constants", 180, 150, 505, 445},
        {"popup43", "Compressor Drives & Gains", 260, 150, 505, 445},
        {"popup5", "Limiter", 100, 100, 380, 445},
        {"popup6", "Output", 100, 100, 132, 235},
    };
    for (int i = 0; i < PANEL_COUNT; ++i) {
        const Place& p = places[i];
        SCOPED_TRACE(p.caption);
        WindowHandle w = PanelWindow(static_cast<PanelId>(i));
        ASSERT_NE(w, nullptr);
        EXPECT_STRCASEEQ(WindowGetClassName(w), p.className);
        char caption[64];
        WindowGetText(w, caption, sizeof caption);
        EXPECT_STREQ(caption, p.caption);
        Rect r{};
        WindowGetRect(w, &r);
        EXPECT_EQ(r.left, p.x);
        EXPECT_EQ(r.top, p.y);
        EXPECT_EQ(r.right - r.left, p.w);
        EXPECT_EQ(r.bottom - r.top, p.h);
        EXPECT_FALSE(WindowIsVisible(w));
        EXPECT_EQ(WindowGetOwner(w), parent_);
        // All three style bits must be set; other bits are masked out and may have any value.
        EXPECT_EQ(WindowGetStyle(w) & (STYLE_POPUP | STYLE_CAPTION | STYLE_SYSTEM_MENU),
                  STYLE_POPUP | STYLE_CAPTION | STYLE_SYSTEM_MENU);
    }
    // The "VORA" panel's buttons.
    struct Button { const char* text; intptr_t id; Rect rect; };
    // The numbers are child ids and also the commands the next tests send. The rectangles hold
    // edges, not sizes: 140 to 260 and 35 to 60 make a button of 120 by 25.
    const Button buttons[] = {{"Primary", 1, {140, 35, 260, 60}},
                              {"Secondary", 2, {140, 70, 260, 95}},
                              {"Drive/Gain", 3, {140, 140, 260, 165}}};
    for (const Button& b : buttons) {
        WindowHandle w = WindowGetChild(PanelWindow(PANEL_VORA), b.id);
        ASSERT_NE(w, nullptr) << b.text;
        EXPECT_STRCASEEQ(WindowGetClassName(w), CLASS_BUTTON);
        char text[32];
        WindowGetText(w, text, sizeof text);
        EXPECT_STREQ(text, b.text);
        const Rect r = ChildRect(w);
        EXPECT_EQ(r.left, b.rect.left);
        EXPECT_EQ(r.top, b.rect.top);
        EXPECT_EQ(r.right, b.rect.right);
        EXPECT_EQ(r.bottom, b.rect.bottom);
    }
}

// Finds each switch by its place, clicks it and expects one flag to go up by 1 while all other
// cells stay as they were.
TEST_F(Panels, SwitchesOnTheMainWindowBindTheFourBypassFlags) {
    struct Row { int x; size_t flag; };
    const Row rows[] = {{92, offsetof(DspParameters, eqBypass)},
                        {179, offsetof(DspParameters, agcBypass)},
                        {399, offsetof(DspParameters, compressorBypass)},
                        {619, offsetof(DspParameters, limiterBypass)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        // Screen coordinates for the injected mouse: half of the 80 by 25 switch is added to its
        // corner. For x = 92 that is PARENT_X + 132, PARENT_Y + 182.
        const Point centre{PARENT_X + row.x + 40, PARENT_Y + 170 + 12};
        WindowHandle w = nullptr;
        WindowHandle children[32];
        for (int i = 0, n = WindowGetChildren(parent_, children, 32); i < n; ++i) {
            const Rect r = ChildRect(children[i]);
            // All four edges must fit, so a child that merely shares the corner is not taken for
            // the switch.
            if (r.left == row.x && r.top == 170 && r.right == row.x + 80 && r.bottom == 195) w = children[i];
        }
        ASSERT_NE(w, nullptr);
        const DspParameters before = Parameters();
        // Press and release are only queued here; the pump below delivers them before the block is
        // read.
        UiInjectMouseButton(centre.x, centre.y, 1);
        UiInjectMouseButton(centre.x, centre.y, 0);
        UiPumpPending();
        for (size_t i = 0; i < CELLS; ++i)
            EXPECT_EQ(Cells(Parameters())[i], Cells(before)[i] + (4 * i == row.flag ? 1 : 0)) << "byte " << 4 * i;
    }
}

// Takes each panel that has a show function of its own through minimised, closed, hidden by
// command and dragged off the screen. The window has to survive all of it, since showing it again
// uses the same handle.
TEST_F(Panels, ShownRestoredOnTheScreenTopMostAndOnlyEverHidden) {
    using Show = int (*)();
    // The three compressor panels are not listed; they open from the buttons of the "VORA" panel,
    // which the next test presses.
    const struct { PanelId panel; Show show; } shows[] = {{PANEL_INPUT, PanelInputShow},
                                                          {PANEL_AGC, PanelAgcShow},
                                                          {PANEL_VORA, PanelVoraShow},
                                                          {PANEL_LIMITER, PanelLimiterShow},
                                                          {PANEL_OUTPUT, PanelOutputShow}};
    for (const auto& s : shows) {
        WindowHandle w = PanelWindow(s.panel);
        SCOPED_TRACE(PANEL_TABLE[s.panel].caption);
        // Starts from minimised, so the show function has to restore the window and not merely
        // make it visible.
        WindowShow(w, SHOW_MINIMIZE);
        EXPECT_EQ(s.show(), 1);
        EXPECT_TRUE(WindowIsVisible(w));
        EXPECT_FALSE(WindowIsMinimized(w));
        EXPECT_EQ(WindowGetActive(), w);
        EXPECT_TRUE(WindowIsTopMost(w)) << "top-most once it has the focus";
        // The close box, then command 103 (Esc and Q), hide it; it stays alive.
        UiInjectClose(w);
        UiPumpPending();
        EXPECT_TRUE(WindowIsAlive(w));
        EXPECT_FALSE(WindowIsVisible(w));
        s.show();
        // The command sits in the low 16 bits and a 1 in the high ones, the form Win32 gives a
        // command from an accelerator key.
        MessageSend(w, MSG_COMMAND, PANEL_COMMAND_HIDE | (1u << 16), 0);
        EXPECT_TRUE(WindowIsAlive(w));
        EXPECT_FALSE(WindowIsVisible(w));

        // Dragged half off the right edge, shown again: its right edge on the screen's.
        Rect r{};
        WindowGetRect(w, &r);
        const int width = r.right - r.left, height = r.bottom - r.top;
        // For the "Input" panel, 255 wide, the left edge goes to 1024 - 127 = 897 and the right
        // edge to 1152. Showing it must bring the left edge back to 769.
        WindowMove(w, 1024 - width / 2, 300, width, height);
        s.show();
        WindowGetRect(w, &r);
        EXPECT_EQ(r.right, 1024);
        // The height needs no correction: even the tallest panel ends at 300 + 445 = 745, above
        // the bottom at 768.
        EXPECT_EQ(r.top, 300);
        EXPECT_EQ(r.right - r.left, width);
        EXPECT_EQ(r.bottom - r.top, height);
        WindowShow(w, SHOW_HIDE);
    }
    EXPECT_TRUE(shown_.empty());
}

// Follows the keyboard focus through the sub-panels. The hide command goes to whichever window has
// the focus, as a key press would, so it works only if showing and activating put the focus in the
// right place.
TEST_F(Panels, VoraPanelButtonsShowTheSubPanelsAndKeepTheFocusForEsc) {
    PanelVoraShow();
    WindowHandle vora = PanelWindow(PANEL_VORA);
    for (int command = 1; command <= 3; ++command) {
        // Commands 1 to 3 map to three consecutive PanelId values: 1 to the primary time
        // constants, 2 to the secondary ones, 3 to the drives and gains.
        WindowHandle sub = PanelWindow(static_cast<PanelId>(PANEL_COMP_PRIMARY + command - 1));
        SCOPED_TRACE(PANEL_TABLE[PANEL_COMP_PRIMARY + command - 1].caption);
        WindowMove(sub, -300, 900, 505, 445);  // left off the screen
        ButtonClick(WindowGetChild(vora, command));
        UiPumpPending();
        EXPECT_TRUE(WindowIsVisible(sub));
        EXPECT_EQ(WindowGetActive(), sub);
        EXPECT_TRUE(WindowIsTopMost(sub));
        Rect r{};
        WindowGetRect(sub, &r);
        // From -300 the left edge moves to 0. The bottom would be at 900 + 445 = 1345 and moves up
        // to 768, which puts the top at 323.
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.bottom, 768);
        MessageSend(WindowGetFocus(), MSG_COMMAND, PANEL_COMMAND_HIDE | (1u << 16), 0);
        EXPECT_FALSE(WindowIsVisible(sub));
        // Back on the "VORA" panel, Esc reaches the panel, not the button clicked.
        WindowActivate(vora);
        // Were the focus still on the clicked button, the next hide command would go to the button
        // instead of the panel.
        EXPECT_EQ(WindowGetFocus(), vora);
    }
    MessageSend(WindowGetFocus(), MSG_COMMAND, PANEL_COMMAND_HIDE | (1u << 16), 0);
    EXPECT_FALSE(WindowIsVisible(vora));
}

// Repeats the registration while windows still hold the classes. The result tells how far it came:
// 0 when the very first class is refused, -1 when a later one is.
TEST_F(Panels, ClassesThatCannotBeRegisteredAreReported) {
    // While windows of a class exist it cannot be registered again.
    WindowHandle first[3] = {PanelWindow(PANEL_INPUT), PanelWindow(PANEL_AGC), PanelWindow(PANEL_VORA)};
    EXPECT_EQ(ProcessorModuleInit(4096, nullptr, nullptr, &rate_, ""), 0);
    // A single message although several classes are still in use: the registration stops at the
    // first refusal.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Failed To Register Class");
    EXPECT_EQ(shown_[0].caption, "VORA");
    EXPECT_EQ(shown_[0].owner, nullptr);
    // The first three free again: the fourth ("popup41") is refused.
    for (WindowHandle w : first) WindowDestroy(w);
    UiPumpPending();
    // Emptied so that the count below covers the second attempt alone.
    shown_.clear();
    EXPECT_EQ(ProcessorModuleInit(4096, nullptr, nullptr, &rate_, ""), -1);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Failed To Register Class");
}

// Fills the control registry and creates the panels again, to see which of them insist on their
// controls.
TEST_F(Panels, InputAndVoraPanelsRefuseToExistWithoutTheirControls) {
    // The registry full: no panel gets a control. "Input" and "VORA" are refused with a
    // message, the others come without their sliders.
    ASSERT_EQ(ControlModuleInit(nullptr, nullptr, ""), 1);
    // One cell for each place in the registry. The module was initialised again just above,
    // because the fixture's sliders had already taken places and the loop must succeed for every
    // cell.
    int32_t cells[MAX_PARAMETER_CONTROLS];
    for (int32_t& cell : cells)
        ASSERT_NE(ControlCreate(parent_, 0, 0, &cell, KIND_INTEGER, "x", "x", 0, 0, 1, 1, 0, 4, 1), nullptr);
    shown_.clear();
    // The creation as a whole still reports 1; the two refused panels show up only in the messages
    // and as null windows.
    EXPECT_EQ(PanelsCreate(parent_), 1);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[0].text, "Unable To Create A Control.Program Cannot Run");
    EXPECT_EQ(shown_[0].caption, "VORA");
    EXPECT_NE(shown_[0].owner, nullptr);
    EXPECT_EQ(shown_[1].text, "Unable To Create A Control.Program Cannot Run");
    EXPECT_EQ(PanelWindow(PANEL_INPUT), nullptr);
    EXPECT_EQ(PanelWindow(PANEL_VORA), nullptr);
    EXPECT_EQ(PanelInputShow(), 1);  // nothing to show
    for (PanelId panel : {PANEL_AGC, PANEL_LIMITER, PANEL_OUTPUT}) {
        ASSERT_NE(PanelWindow(panel), nullptr) << PANEL_TABLE[panel].caption;
        EXPECT_TRUE(Sliders(PanelWindow(panel)).empty());
    }
}

// Unlike a full control registry, a full switch table makes the creation return 0, and without a
// message.
TEST_F(Panels, FullSwitchTableFailsTheCreationSilently) {
    // The fixture's own creation already holds SWITCH_ROWS places, so this many more use up the
    // rest.
    int32_t flags[MAX_SWITCHES - SWITCH_ROWS];
    for (int32_t& flag : flags) ASSERT_NE(SwitchCreate(parent_, 0, 0, 80, 25, &flag, "x"), nullptr);
    EXPECT_EQ(PanelsCreate(parent_), 0);
    EXPECT_TRUE(shown_.empty());
    // The fixture had made this panel, so null also shows that the failed call does not leave the
    // earlier handle in place.
    EXPECT_EQ(PanelWindow(PANEL_INPUT), nullptr);  // nothing after the switch that failed
}

// Samples single pixels to see that sliders lie on their grid places with bare panel between them,
// then saves a picture of each panel.
TEST_F(Panels, PicturesOfTheEightPanelsWithTheSlidersOnTheGrid) {
    // The result is not looked at, as the directory may already exist; if it cannot be made,
    // saving the picture fails below.
    mkdir(VORA_SCREENSHOT_DIR, 0755);
    for (int panel = 0; panel < PANEL_COUNT; ++panel) {
        SCOPED_TRACE(PANEL_TABLE[panel].caption);
        WindowHandle w = PanelWindow(static_cast<PanelId>(panel));
        WindowShow(w, SHOW_NORMAL);
        // Lets the panel and its sliders paint before their pixels are read.
        UiPumpPending();
        Rect client{};
        WindowGetClientRect(w, &client);
        // Each slider's frame begins on its grid place; the panel's face lies left of it
        // and under it, and on the places no slider takes.
        bool taken[4][2] = {};
        for (const SliderRow& row : SLIDER_ROWS) {
            if (row.panel != panel) continue;
            taken[row.x / PANEL_COLUMN_STEP][row.y / PANEL_ROW_STEP] = true;
            // One point on the frame's left edge and one on its top edge; neither may have the
            // colour of the panel's face.
            EXPECT_NE(Pixel(w, row.x, row.y + 100), GREY) << row.label;
            EXPECT_NE(Pixel(w, row.x + 60, row.y), GREY) << row.label;
            // The last column before the next grid place must be bare. Narrow panels may end
            // before it, and then there is no pixel to read.
            if (row.x + 124 < client.right) {
                EXPECT_EQ(Pixel(w, row.x + 124, row.y + 100), GREY) << row.label;
            }
            if (row.y + 209 < client.bottom) {
                EXPECT_EQ(Pixel(w, row.x + 60, row.y + 209), GREY) << row.label;
            }
        }
        for (int col = 0; col < 4; ++col)
            for (int line = 0; line < 2; ++line) {
                // A point well inside the place, where a slider would have painted over the face.
                const int x = col * PANEL_COLUMN_STEP + 60, y = line * PANEL_ROW_STEP + 150;
                // On the "VORA" panel column 1 gives the point 185, 150, which lies on the
                // "Drive/Gain" button and not on the face, so everything from x = 140 on is left
                // out.
                if (!taken[col][line] && x < client.right && y < client.bottom &&
                    !(panel == PANEL_VORA && x >= 140)) {
                    EXPECT_EQ(Pixel(w, x, y), GREY) << "place " << col << "," << line;
                }
            }
        // Named after the window class, which differs from panel to panel, for example
        // panel-popup41.png.
        const std::string path = std::string(VORA_SCREENSHOT_DIR) + "/panel-" + PANEL_TABLE[panel].className + ".png";
        EXPECT_EQ(UiSavePng(w, path.c_str()), 1);
        WindowShow(w, SHOW_HIDE);
    }
}

}  // namespace
