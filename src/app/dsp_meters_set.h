// The ten meters of the main window's processing sections, bound to the program
// processor's meter hand-over.
#pragma once

#include "dsp/dsp_meters.h"
#include "platform/core/handle.h"

struct LevelMeter;

// Creates the meters in hand-over table order (children of the main window) and makes
// them the program processor's sink. 1, or 0 at the first meter that could not be created
// (the meter module has shown its message; the sink is then left unbound).
// Runs before the engine is opened, so no block is being processed meanwhile.
int DspMetersCreate(WindowHandle mainWindow);
// The meter shown for a hand-over value; null before DspMetersCreate.
LevelMeter* DspMeterGet(DspMeterId id);
