// Start-up, the message loop and the program's shared state (lock, accelerators, main
// window). main() calls VoraMain; tests call VoraStart and VoraRunLoop themselves on a
// window system they have initialised.
#pragma once

#include "platform/core/handle.h"
#include "platform/core/lock.h"
#include "platform/ui/window.h"

// Steps up to EngineOpen: lock, accelerators, general settings, module initialisations,
// main window, CPU meter, engine. Returns 1 when the program runs (also with the engine
// closed after its message, when the devices could not be opened: the device dialog opens
// it again), 0 when it must end now: processor check failed (nothing created, nothing
// written) or main window refused.
int VoraStart(InstanceHandle instance);
// Until the quit message: menu keys, then the accelerators with the focused window as
// target (not for keys typed into a modeless dialog), then translate and dispatch. Returns 1.
int VoraRunLoop();
// One message of the loop (tests pump with MessagePeek and this).
void VoraLoopStep(const Message* message);
// VoraStart then VoraRunLoop: 1 after a normal end, 0 when start-up ended the program.
int VoraMain(InstanceHandle instance);

// Any thread: asks the main window to close, as its close box does (the program then shuts
// down normally). 1 when asked, 0 while there is no main window. bySignal: nobody may be
// there to answer a message box (terminal closed, session ending), so the shutdown's
// messages go to standard error only.
int VoraRequestClose(int bySignal = 0);
// 1 after a VoraRequestClose by a signal.
int VoraClosingBySignal();

AudioLock* VoraAudioLock();
WindowHandle VoraMainWindow();
// Tears down what a VoraStart that returned 0 left behind (tests run several starts in one
// process): the main window if any, and the accelerator table.
void VoraReset();
