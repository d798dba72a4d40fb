// The transport commands behind the PLAY, STOP, RECORD, PAUSE, REV and FWD buttons: they
// change the engine's mode (under the audio lock) and pause flag, rewind, skip or cut the
// WAVE files, and keep the buttons in step. User interface thread; the button control
// calls them with the button and its user data; the result is not used.
#pragma once

struct PushButton;

constexpr int TRANSPORT_SKIP_BLOCKS = 50;       // one REV or FWD step, 1.16 s at 44100 Hz
constexpr int TRANSPORT_FAST_SKIP_BLOCKS = 150;  // a step once the count has reached 15
constexpr int TRANSPORT_FAST_AFTER = 15;

int TransportPlay(PushButton* button, void* userData);
int TransportStop(PushButton* button, void* userData);
int TransportRecord(PushButton* button, void* userData);
int TransportPause(PushButton* button, void* userData);
int TransportRewind(PushButton* button, void* userData);
int TransportForward(PushButton* button, void* userData);
