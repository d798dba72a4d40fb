#include "app/transport.h"

#include "app/engine.h"
#include "files/wave_file.h"

namespace {

void SetButton(PushButton* button, int32_t state) { EngineButtonSet(button, state); }
int32_t GetButton(PushButton* button) { return EngineButtonGet(button); }

void SetMode(AudioEngine& e, int32_t mode) {
    AudioLockGuard guard(e.lock);
    e.mode = mode;
}

bool Recording(int32_t mode) { return mode != MODE_STOPPED && mode != MODE_PLAY; }

// REV and FWD: a held button skips on its press and on every repeat; the release resets
// the count.
void Skip(PushButton* button, int32_t* count, int32_t direction) {
    AudioEngine& e = *EngineState();
    if (e.mode != MODE_PLAY || !e.inputFile) return;
    if (GetButton(button) == ENGINE_BUTTON_PRESSED) {
        if (*count == TRANSPORT_FAST_AFTER) {
            (void)WaveFileSkipBlocks(e.inputFile, direction * TRANSPORT_FAST_SKIP_BLOCKS);
        } else {
            ++*count;
            (void)WaveFileSkipBlocks(e.inputFile, direction * TRANSPORT_SKIP_BLOCKS);
        }
    } else {
        *count = 0;
    }
}

}  // namespace

int TransportPlay(PushButton* button, void*) {
    AudioEngine& e = *EngineState();
    if (e.mode == MODE_STOPPED) {
        SetMode(e, MODE_PLAY);
        SetButton(e.stopButton, ENGINE_BUTTON_UP);
        SetButton(e.recordButton, ENGINE_BUTTON_UP);
    } else if (e.mode == MODE_PLAY) {
        SetButton(button, ENGINE_BUTTON_ON);
    } else {
        SetButton(button, ENGINE_BUTTON_UP);
    }
    return 1;
}

int TransportStop(PushButton*, void*) {
    AudioEngine& e = *EngineState();
    if (e.mode == MODE_STOPPED) return 1;
    const bool recording = Recording(e.mode);
    SetMode(e, MODE_STOPPED);
    if (recording && e.outputFile) {
        (void)WaveFileTruncate(e.outputFile);
        (void)WaveFileSeek(e.outputFile, 0);
    }
    if (e.inputFile) (void)WaveFileSeek(e.inputFile, 0);
    e.paused.store(0);
    SetButton(e.playButton, ENGINE_BUTTON_UP);
    SetButton(e.recordButton, ENGINE_BUTTON_UP);
    SetButton(e.pauseButton, ENGINE_BUTTON_UP);
    return 1;
}

int TransportRecord(PushButton* button, void*) {
    AudioEngine& e = *EngineState();
    if (e.mode != MODE_STOPPED || !e.outputFile) {
        SetButton(button, ENGINE_BUTTON_UP);  // refused
        return 1;
    }
    e.paused.store(1);  // recording starts paused: the user hears the source first
    e.diskFull.store(DISK_FULL_NONE);  // a new recording: a full disk is told again
    SetMode(e, MODE_RECORD);
    SetButton(e.playButton, ENGINE_BUTTON_UP);
    SetButton(e.stopButton, ENGINE_BUTTON_UP);
    SetButton(e.pauseButton, ENGINE_BUTTON_ON);
    return 1;
}

int TransportPause(PushButton* button, void*) {
    AudioEngine& e = *EngineState();
    PushButton* pause = button ? button : e.pauseButton;
    // Pressed while on: this press turns the latch off.
    e.paused.store(GetButton(pause) == ENGINE_BUTTON_PRESSED_ON ? 0 : 1);
    return 1;
}

int TransportRewind(PushButton* button, void*) {
    Skip(button, &EngineState()->revCount, -1);
    return 1;
}

int TransportForward(PushButton* button, void*) {
    Skip(button, &EngineState()->fwdCount, 1);
    return 1;
}
