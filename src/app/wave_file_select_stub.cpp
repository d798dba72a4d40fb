/*
 * Returns the caller's current file and reads no other argument.
 */
#include "app/wave_file_select_stub.h"

WaveFile* WaveFileSelectStandIn(WaveFile* current, char*, char*, int, WindowHandle, const char*) {
    return current;
}
