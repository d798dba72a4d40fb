// Start and end of the window system, backend selection, and what tests drive.
//
// Backends: "sdl" (SDL2 windows on X11) and "headless" (surfaces in memory only; input is
// injected with the Ui* functions below). UiInit(null) takes the environment variable
// VORA_UI_BACKEND, else "sdl" when DISPLAY is set, else "headless"; an sdl backend that
// cannot start falls back to headless. The first use of the layer without UiInit does the
// same. The thread that initialises is the user interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/draw.h"
#include "platform/ui/window.h"

int UiInit(const char* backend);  // 1, or 0 for an unknown name
// Destroys every window, timer, class and queued message; UiInit may be called again.
void UiShutdown();
const char* UiBackendName();      // "sdl" or "headless"

// Runs the message loop (translate, dispatch) for about ms milliseconds, or until quit.
// Returns 0 when the quit message ended it, else 1.
int UiRunFor(int ms);
// Dispatches what is already waiting (posted messages, input, paints), then composes.
void UiPumpPending();

// Composes the top-level window of the given window now.
void UiComposeNow(WindowHandle window);
// The composed pixel at client (x, y) of any window, as the screen shows it inside its
// top-level window; COLOR_INVALID outside.
Color UiReadPixel(WindowHandle window, int x, int y);
// Writes the composed content of the window's top-level window (menu band and client area)
// as a PNG file. Returns 1, or 0.
int UiSavePng(WindowHandle window, const char* path);
// How many times the window's top-level window was presented to the backend.
uint64_t UiPresentCount(WindowHandle window);
// When it was last presented, in steady-clock nanoseconds (0: never).
int64_t UiLastPresentNanoseconds(WindowHandle window);

// ---- Injected input (headless; also accepted by the sdl backend) ------------------------
// Screen coordinates. A button press activates and raises the top-level window under it.
void UiInjectMouseMove(int x, int y);
void UiInjectMouseButton(int x, int y, int down, int right = 0);
void UiInjectWheel(int x, int y, int notches);
// key: KEY_* code; modifiers: KEYMOD_* bits.
void UiInjectKey(unsigned key, int down, int modifiers = 0);
// The close box of a top-level window.
void UiInjectClose(WindowHandle window);
// Called in every present of the headless backend, on the thread presenting, with the top-level
// window's composed pixels (menu band and client area, width x height); null: none.
void UiHeadlessSetPresentHook(void (*hook)(const uint32_t* pixels, int width, int height));
// Headless screen size (default 1024 x 768).
void UiHeadlessSetScreenSize(int width, int height);
// The top-level window the screen shows at a point (z-order, visible, not minimised).
WindowHandle UiWindowAtScreen(int x, int y);
