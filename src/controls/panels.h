// The processor control panels: eight floating tool windows of sliders, one slider per
// processor parameter, created hidden with the main window and shown from its "Controls"
// buttons; and the main window's four bypass switches. Closing a panel hides it.
// User interface thread only.
#pragma once

#include <cstdint>

#include "controls/panel_layout.h"
#include "platform/core/handle.h"
#include "platform/core/lock.h"

// ProcessorModuleInit's result when the processor lacks MMX or conditional moves: the
// message has been shown and the program must end.
constexpr int PROCESSOR_INIT_UNSUPPORTED = -2;

// The command the accelerator table gives to Esc and Q; a panel that has the focus hides.
constexpr unsigned PANEL_COMMAND_HIDE = 103;

// Keeps its arguments (sampleRate and the lock are the program's, for the equaliser),
// checks the processor and registers the eight panel classes. 1; 0 when one of the first
// three classes, -1 when one of the last five could not be registered (after the message
// "Failed To Register Class"); PROCESSOR_INIT_UNSUPPORTED after the processor's message.
int ProcessorModuleInit(uint32_t blockBytes, InstanceHandle instance, AudioLock* lock,
                        const int32_t* sampleRate, const char* iniPath);

// Called while the main window is created: the four bypass switches on it, then the panels
// "Input", "AGC", "VORA" (with its three sub-panels), "Limiter" and "Output", hidden. Their
// sliders give every processor parameter of the program's processor its default, and the
// switches put every stage in use. 1, or 0 when a switch could not be created.
int PanelsCreate(WindowHandle mainWindow);

// The "Controls" buttons: the panel shown restored and active, then moved onto the screen
// if it lies partly off it. Return 1 (also when the panel could not be created).
int PanelInputShow();
int PanelAgcShow();
int PanelVoraShow();
int PanelLimiterShow();
int PanelOutputShow();

// The panel's window, or null when it was not created.
WindowHandle PanelWindow(PanelId panel);
