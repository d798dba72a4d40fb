// The transport commands with real push buttons on the headless window system and the
// engine on scripted devices: the mode and pause flag they ask for, and the buttons they
// keep in step. (What the engine does with the files: tests/engine/engine_transport_test.cpp.)
#include "app/transport.h"

#include <chrono>
#include <thread>

#include "../engine/engine_fixture.h"
#include "controls/push_button.h"
#include "platform/ui/ui.h"

namespace engine_test {
namespace {

// Calls the transport commands directly instead of clicking: a test puts a button into a state
// with ButtonSetState, runs the command, then reads the engine's mode, pause flag and input
// position and the button states. The fixture gives each test six buttons, an open engine, an
// input of 1000 blocks and an output. Transport and engine state are reached through global
// accessors, so set-up and tear-down have to reset what a test leaves there. The first four
// enumerators also index the expected button states, so their order matters.
enum ButtonIndex { PLAY, STOP, RECORD, PAUSE, REV, FWD, BUTTON_COUNT };

intptr_t ParentProcedure(WindowHandle w, unsigned m, uintptr_t wp, intptr_t lp) {
    return WindowDefaultProc(w, m, wp, lp);
}

class TransportButtons : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_EQ(UiInit("headless"), 1);
        ASSERT_EQ(ButtonModuleInit(nullptr), 1);
        WindowClassInfo info{};
        info.procedure = ParentProcedure;
        info.name = "TransportTestParent";
        WindowClassRegister(&info);
        WindowHandle parent = WindowCreate(0, "TransportTestParent", "parent", STYLE_POPUP | STYLE_VISIBLE, 0, 0,
                                           520, 40, nullptr, 0, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        for (int i = 0; i < BUTTON_COUNT; ++i) {
            ButtonSettings s{};
            // Spaced 85 apart and 80 wide, the buttons don't overlap: the last starts at 5 + 85 *
            // 5 = 430 and ends at 510, inside the parent's 520.
            s.x = 5 + 85 * i;
            s.y = 6;
            s.width = 80;
            s.height = 25;
            s.type = BUTTON_LATCHING;
            s.callbackMode = BUTTON_CALL_ON_PRESS;
            buttons_[i] = ButtonCreate(parent, &s);
            ASSERT_NE(buttons_[i], nullptr);
        }
        TransportSetButtons(buttons_[PLAY], buttons_[STOP], buttons_[RECORD], buttons_[PAUSE], buttons_[REV],
                            buttons_[FWD]);
        // The counts outlive a test: the one that expects them untouched ends with 3 and 4, which
        // would upset the skip counts of a later one.
        TransportState()->revCount = TransportState()->fwdCount = 0;
        WriteWave(Path("in.wav"), TaggedBlocks(1000, 100));
        UseInput("in.wav");
        UseOutput("out.wav");
        ASSERT_EQ(EngineOpen(nullptr), 1);
    }
    void TearDown() override {
        EngineFixture::TearDown();
        // Unhooked before UiShutdown, so that the transport keeps no handles to buttons of a user
        // interface that has gone.
        TransportSetButtons(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        UiShutdown();
    }
    AudioEngine& E() { return *EngineState(); }
    PushButton* B(int i) { return buttons_[i]; }
    int32_t State(int i) { return ButtonGetState(buttons_[i]); }
    // The position counts bytes from the start of the file, header included, so dataStart comes
    // off first; a position inside a block rounds down to that block.
    uint32_t InputBlock() { return (E().inputFile->position - E().inputFile->dataStart) / BLOCK_BYTES; }

    PushButton* buttons_[BUTTON_COUNT] = {};
};

TEST_F(TransportButtons, StateTable) {
    WaveFile* output = E().outputFile;
    for (const TransportRow& r : TRANSPORT_ROWS) {
        SCOPED_TRACE(r.name);
        // Each row starts from a stop, whatever mode the row before ended in; a row that starts
        // stopped needs no further command.
        TransportStop(B(STOP), nullptr);
        if (r.from == MODE_PLAY) TransportPlay(B(PLAY), nullptr);
        if (r.from == MODE_RECORD) TransportRecord(B(RECORD), nullptr);
        ASSERT_EQ(E().mode, r.from);
        // The output is taken away only once the starting mode is reached, so the row tests its
        // event without an output, not the way into the mode.
        if (!r.withOutput) EngineSetOutputFile(nullptr);
        // BLANK marks a button the command leaves alone: the transport never sets it.
        for (PushButton* b : buttons_) ASSERT_EQ(ButtonSetState(b, BUTTON_BLANK), 1);
        if (r.event == PLAY_EVENT) TransportPlay(B(PLAY), nullptr);
        if (r.event == STOP_EVENT) TransportStop(B(STOP), nullptr);
        if (r.event == RECORD_EVENT) TransportRecord(B(RECORD), nullptr);
        EXPECT_EQ(E().mode, r.to);
        EXPECT_EQ(E().paused.load(), r.paused);
        for (int b = 0; b < 4; ++b) {
            // Any letter other than U or O means the command must leave the button alone. With
            // "UOUU", for example, STOP has to be on and the other three up.
            const int32_t expected = r.buttons[b] == 'U' ? BUTTON_UP : r.buttons[b] == 'O' ? BUTTON_ON : BUTTON_BLANK;
            EXPECT_EQ(State(b), expected) << "button " << b;
        }
        EXPECT_EQ(State(REV), BUTTON_BLANK);
        EXPECT_EQ(State(FWD), BUTTON_BLANK);
        // Put back for the next row, which may need an output to reach its starting mode.
        EngineSetOutputFile(output);
    }
}

TEST_F(TransportButtons, PauseFollowsTheLatchThePressChanges) {
    const std::pair<int32_t, int32_t> rows[] = {
        {BUTTON_PRESSED, 1},     // pressed while up: it will latch on
        {BUTTON_PRESSED_ON, 0},  // pressed while on: it will go up
        {BUTTON_ON, 1},
        {BUTTON_UP, 1},
    };
    for (const auto& [state, paused] : rows) {
        // The flag starts at the opposite of the expected value, so a command that does nothing
        // fails the row. It is set again before the second call, because the first has already
        // changed it.
        EngineSetPaused(1 - paused);
        ButtonSetState(B(PAUSE), state);
        TransportPause(B(PAUSE), nullptr);
        EXPECT_EQ(E().paused.load(), paused) << state;
        EngineSetPaused(1 - paused);
        TransportPause(nullptr, nullptr);  // no button given: the PAUSE button's state
        EXPECT_EQ(E().paused.load(), paused) << state;
    }
}

// Each step continues from the position and count the one before left. Fifteen calls of 50 reach
// block 750, the next adds 150 to make 900, and another would make 1050 but stops at 1000.
TEST_F(TransportButtons, ForwardAndRewindSkip50ThenAfter15Calls150) {
    TransportPlay(B(PLAY), nullptr);
    struct Step {
        int button;  // FWD or REV
        int32_t state;
        int32_t count;      // after the call
        uint32_t position;  // in blocks, after the call
    };
    std::vector<Step> steps;
    for (int i = 1; i <= 15; ++i) steps.push_back({FWD, BUTTON_PRESSED, i, uint32_t(50 * i)});
    steps.push_back({FWD, BUTTON_PRESSED, 15, 900});
    steps.push_back({FWD, BUTTON_PRESSED, 15, 1000});  // clamped at the end
    // A call with the button up moves nothing and clears the count, so the next press starts again
    // with skips of 50.
    steps.push_back({FWD, BUTTON_UP, 0, 1000});        // release
    steps.push_back({REV, BUTTON_PRESSED, 1, 950});
    steps.push_back({REV, BUTTON_UP, 0, 950});
    // From 950, fifteen skips of 50 lead down to 200; the next of 150 gives 50, and the last would
    // pass the start.
    for (int i = 1; i <= 15; ++i) steps.push_back({REV, BUTTON_PRESSED, i, uint32_t(950 - 50 * i)});
    steps.push_back({REV, BUTTON_PRESSED, 15, 50});
    steps.push_back({REV, BUTTON_PRESSED, 15, 0});  // clamped at the start
    const TransportControls& t = *TransportState();
    for (const Step& s : steps) {
        ButtonSetState(B(s.button), s.state);
        if (s.button == FWD) TransportForward(B(FWD), nullptr);
        else TransportRewind(B(REV), nullptr);
        EXPECT_EQ(s.button == FWD ? t.fwdCount : t.revCount, s.count);
        EXPECT_EQ(InputBlock(), s.position);
    }
    // Still 0 from its release, although the rewind steps have since raised revCount to 15.
    EXPECT_EQ(t.fwdCount, 0);  // separate counts
}

TEST_F(TransportButtons, ForwardAndRewindDoNothingOutsidePlayOrWithoutInput) {
    TransportControls& t = *TransportState();
    // Non-zero and different, so that a count raised by a press, cleared by a release or mixed up
    // with the other one shows.
    t.fwdCount = 3;
    t.revCount = 4;
    WaveFile* in = E().inputFile;
    auto tryAll = [&] {
        for (int32_t state : {BUTTON_PRESSED, BUTTON_UP}) {
            ButtonSetState(B(FWD), state);
            ButtonSetState(B(REV), state);
            TransportForward(B(FWD), nullptr);
            TransportRewind(B(REV), nullptr);
        }
        EXPECT_EQ(t.fwdCount, 3);
        EXPECT_EQ(t.revCount, 4);
        EXPECT_EQ(in->position, in->dataStart);
    };
    tryAll();  // stopped
    TransportRecord(B(RECORD), nullptr);
    tryAll();
    TransportStop(B(STOP), nullptr);
    TransportPlay(B(PLAY), nullptr);
    // Removed while playing, so only the missing input can hold the commands back; the local
    // pointer still lets tryAll read the position.
    EngineSetInputFile(nullptr);
    tryAll();
    EngineSetInputFile(in);
}

TEST_F(TransportButtons, EngineCloseShowsTheStopOnTheButtons) {
    // What the main window does with the engine's report of its own stop.
    EngineHooks hooks = StandHooks();
    hooks.changed = [](int32_t change) {
        if (change == ENGINE_STOPPED) TransportShowStopped();
    };
    EngineSetHooks(&hooks);
    TransportRecord(B(RECORD), nullptr);
    ButtonSetState(B(RECORD), BUTTON_ON);  // latched at its release
    // Recording must have turned PAUSE on, or finding it up after the close would prove nothing.
    ASSERT_EQ(State(PAUSE), BUTTON_ON);
    ASSERT_EQ(EngineClose(nullptr), 1);
    const int32_t expected[4] = {BUTTON_UP, BUTTON_ON, BUTTON_UP, BUTTON_UP};
    for (int b = 0; b < 4; ++b) EXPECT_EQ(State(b), expected[b]) << "button " << b;
    EXPECT_EQ(E().paused.load(), 0);
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// Losing the output closes the engine; each press must then leave it stopped, put the buttons back
// to the stopped picture and add exactly one message that repeats the reason for the loss.
TEST_F(TransportButtons, PlayOrRecordWithTheDevicesClosedSaysWhyAndLightsNothing) {
    EngineHooks hooks = StandHooks();
    hooks.changed = [](int32_t change) {
        if (change == ENGINE_STOPPED) TransportShowStopped();
    };
    EngineSetHooks(&hooks);
    TransportPlay(B(PLAY), nullptr);
    WaveScriptedUnplug(0);
    // Waits up to 200 * 5 ms, one second, for the engine to ask for service; EngineService then
    // handles the loss on this thread.
    for (int i = 0; i < 200 && TheStand().wakes.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(EngineService(nullptr), 1);
    ASSERT_EQ(Messages().back(), "VORA|Wave Out Device Lost: Scripted Output");
    ASSERT_EQ(EngineIsOpen(), 0);
    for (int press : {PLAY, RECORD}) {
        SCOPED_TRACE(press);
        const size_t before = Messages().size();
        // Set by hand as a click would leave it, so the check for BUTTON_UP below shows that the
        // refused command released it.
        ButtonSetState(B(press), BUTTON_PRESSED);
        if (press == PLAY) TransportPlay(B(PLAY), nullptr);
        else TransportRecord(B(RECORD), nullptr);
        EXPECT_EQ(E().mode, MODE_STOPPED);
        const int32_t expected[4] = {BUTTON_UP, BUTTON_ON, BUTTON_UP, BUTTON_UP};
        for (int b = 0; b < 4; ++b) EXPECT_EQ(State(b), expected[b]) << "button " << b;
        ASSERT_EQ(Messages().size(), before + 1);
        EXPECT_EQ(Messages().back(),
                  "VORA|The Audio Devices Are Closed:\r\nWave Out Device Lost: Scripted Output.\r\n"
                  "Choose The Devices Under 'Devices' To Start Again.");
    }
    // Opened again (the device dialog's Close): PLAY plays.
    ASSERT_EQ(EngineOpen(nullptr), 1);
    TransportPlay(B(PLAY), nullptr);
    EXPECT_EQ(E().mode, MODE_PLAY);
}

}  // namespace
}  // namespace engine_test
