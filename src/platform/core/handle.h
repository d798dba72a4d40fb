// Opaque handles shared by every platform module. The window system defines the records.
#pragma once

struct Window;
using WindowHandle = Window*;

struct Instance;  // the program instance; only passed through to resource loading
using InstanceHandle = Instance*;
