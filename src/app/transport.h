// The transport commands behind the PLAY, STOP, RECORD, PAUSE, REV and FWD buttons: they
// ask the engine to change its mode, pause flag or input position (EnginePlay and the
// rest) and keep the buttons in step with what it did. User interface thread; the button
// control calls them with the button and its user data; the result is not used.
#pragma once

#include <cstdint>

struct PushButton;

constexpr int TRANSPORT_SKIP_BLOCKS = 50;       // one REV or FWD step, 1.16 s at 44100 Hz
constexpr int TRANSPORT_FAST_SKIP_BLOCKS = 150;  // a step once the count has reached 15
constexpr int TRANSPORT_FAST_AFTER = 15;

struct TransportControls {
    PushButton* play;  // null members: no such button (not made yet, or gone)
    PushButton* stop;
    PushButton* record;
    PushButton* pause;
    PushButton* rev;
    PushButton* fwd;
    int32_t revCount;  // auto-repeat calls of a held REV or FWD; 0 at start and on release
    int32_t fwdCount;
};

// The buttons the commands keep in step: the main window's, from its creation to its
// destruction.
void TransportSetButtons(PushButton* play, PushButton* stop, PushButton* record, PushButton* pause,
                         PushButton* rev, PushButton* fwd);
TransportControls* TransportState();

// The engine stopped on its own (EngineClose): PLAY, RECORD and PAUSE up, STOP latched.
void TransportShowStopped();

int TransportPlay(PushButton* button, void* userData);
int TransportStop(PushButton* button, void* userData);
int TransportRecord(PushButton* button, void* userData);
int TransportPause(PushButton* button, void* userData);
int TransportRewind(PushButton* button, void* userData);
int TransportForward(PushButton* button, void* userData);
