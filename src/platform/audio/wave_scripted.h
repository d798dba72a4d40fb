// Scripted devices (tests only, backend "scripted"): one capture device "Scripted Capture"
// and one output device "Scripted Output". Nothing moves by itself: the test fills the
// oldest queued capture slot and returns the oldest submitted playback slot, one at a
// time; each call returns after the device's thread has delivered the notification.
#pragma once

#include <cstdint>

// Operations a scripted device can be told to refuse.
enum WaveOperation : int {
    WAVE_OP_OPEN,
    WAVE_OP_PREPARE,
    WAVE_OP_QUEUE,  // add buffer or write
    WAVE_OP_START,
    WAVE_OP_STOP,
    WAVE_OP_RESET,
};

// Clears every refusal and unplug.
void WaveScriptedClear();
// From now on the device kind (capture 1, output 0) refuses the operation.
void WaveScriptedRefuse(int capture, WaveOperation operation);

// 1 when the capture device is started and a slot was queued: it gets the bytes (at most
// its length; the rest of it is left as it was) and comes back filled.
int WaveScriptedCaptureFill(const void* bytes, uint32_t count);
// 1 when a slot was submitted: it comes back played; played (if not null) gets the bytes
// the device played for it, at most capacity.
int WaveScriptedPlaybackReturn(void* played, uint32_t capacity);

int WaveScriptedCaptureQueued();
int WaveScriptedPlaybackQueued();
int WaveScriptedIsOpen(int capture);
// The device goes away: its lost notification follows.
void WaveScriptedUnplug(int capture);
