#include "app/transport.h"

#include <cstdio>

#include "app/engine.h"
#include "controls/push_button.h"
#include "platform/core/message_box.h"
#include "platform/ui/window.h"

namespace {

TransportControls g_transport;

// PLAY or RECORD refused because the devices are closed: the button stays up and the user
// learns why and how to go on, instead of a lamp that lights over silence.
bool RefusedClosed(PushButton* button) {
    if (EngineIsOpen()) return false;
    ButtonSetState(button, BUTTON_UP);
    const char* why = EngineClosedWhy();
    char text[512];
    std::snprintf(text, sizeof text, "The Audio Devices Are Closed%s%s.\r\nChoose The Devices Under 'Devices' To Start Again.",
                  why[0] ? ":\r\n" : "", why);
    MessageBoxShow(button && button->window ? WindowGetParent(button->window) : nullptr, text, "VORA", MB_OK_ONLY);
    return true;
}

// REV and FWD: a held button skips on its press and on every repeat; the release resets
// the count. Outside play with an input file nothing happens, the count included.
void Skip(PushButton* button, int32_t* count, int32_t direction) {
    if (!EngineCanSkip()) return;
    if (ButtonGetState(button) != BUTTON_PRESSED) {
        *count = 0;
    } else if (*count == TRANSPORT_FAST_AFTER) {
        (void)EngineSkip(direction * TRANSPORT_FAST_SKIP_BLOCKS);
    } else {
        ++*count;
        (void)EngineSkip(direction * TRANSPORT_SKIP_BLOCKS);
    }
}

}  // namespace

void TransportSetButtons(PushButton* play, PushButton* stop, PushButton* record, PushButton* pause,
                         PushButton* rev, PushButton* fwd) {
    TransportControls& t = g_transport;
    t.play = play;
    t.stop = stop;
    t.record = record;
    t.pause = pause;
    t.rev = rev;
    t.fwd = fwd;
}

TransportControls* TransportState() { return &g_transport; }

void TransportShowStopped() {
    TransportControls& t = g_transport;
    ButtonSetState(t.play, BUTTON_UP);
    ButtonSetState(t.record, BUTTON_UP);
    ButtonSetState(t.pause, BUTTON_UP);
    ButtonSetState(t.stop, BUTTON_ON);
}

int TransportPlay(PushButton* button, void*) {
    TransportControls& t = g_transport;
    if (RefusedClosed(button)) return 1;
    if (EnginePlay()) {
        ButtonSetState(t.stop, BUTTON_UP);
        ButtonSetState(t.record, BUTTON_UP);  // PLAY itself latches at its release
    } else {
        // Playing: PLAY stays on; recording: the press is refused.
        ButtonSetState(button, EngineState()->mode == MODE_PLAY ? BUTTON_ON : BUTTON_UP);
    }
    return 1;
}

int TransportStop(PushButton*, void*) {
    TransportControls& t = g_transport;
    if (!EngineStop()) return 1;  // stopped already: nothing changes
    ButtonSetState(t.play, BUTTON_UP);
    ButtonSetState(t.record, BUTTON_UP);
    ButtonSetState(t.pause, BUTTON_UP);
    return 1;
}

int TransportRecord(PushButton* button, void*) {
    TransportControls& t = g_transport;
    if (RefusedClosed(button)) return 1;
    if (!EngineRecord()) {
        ButtonSetState(button, BUTTON_UP);  // refused
        return 1;
    }
    ButtonSetState(t.play, BUTTON_UP);
    ButtonSetState(t.stop, BUTTON_UP);
    ButtonSetState(t.pause, BUTTON_ON);  // recording starts paused
    return 1;
}

int TransportPause(PushButton* button, void*) {
    // Pressed while on: this press turns the latch off.
    EngineSetPaused(ButtonGetState(button ? button : g_transport.pause) == BUTTON_PRESSED_ON ? 0 : 1);
    return 1;
}

int TransportRewind(PushButton* button, void*) {
    Skip(button, &g_transport.revCount, -1);
    return 1;
}

int TransportForward(PushButton* button, void*) {
    Skip(button, &g_transport.fwdCount, 1);
    return 1;
}
