// Wave devices named on the command line: by number or by the name --list-devices prints.
// A device is held by its name, so that after the sound server comes back (when numbers
// may have moved) the same device is opened again.
#pragma once

#include <cstdio>

#include "platform/audio/wave_device.h"

struct LiveDevice {
    int capture;                  // 1 capture, 0 output
    const char* given;            // as given; null for the system default (number 0)
    char name[WAVE_NAME_CHARS];   // once found
};

// Both lists with their numbers, as the device dialog numbers them.
void LiveDevicesList(FILE* out);
// The device's number in the present list, or -1 when it is not there. The first call
// takes the name of the device it names; later calls look for that name.
int LiveDeviceFind(LiveDevice* device);
// 1 when the number found is a virtual test device that the command line did not name: on
// a machine without a sound server they are all there is, and a stream into them is no
// stream on air.
int LiveDeviceUnnamedVirtual(const LiveDevice* device, int number);
// Breaks the engine's open devices counted (a JACK server's xruns) since they opened.
uint64_t LiveDevicesXruns();
