// Dead-air alarms: silence on the input and on the output, told apart. The audio thread
// hands every block's input and output peaks over; the main thread checks them a few times a
// second and raises or clears:
//   input_silence   the input below the threshold for the set time (a dead source);
//   output_silence  the output below it for that time while the input was not silent
//                   (a dead processor or output path).
// It also counts the output's clips (3 samples in a row of a channel at full scale) and,
// with the ceiling on, its true-peak overs. An alarm command, when given, runs for every raise and clear.
#pragma once

#include <cstdint>

#include "dsp/audio_block.h"

struct LiveAlarmOptions {
    double silenceDb = -50.0;      // dBFS: a block whose peak is below is silent
    double silenceSeconds = 10.0;  // silence this long raises the alarm
    const char* command = nullptr;  // program and blank-separated words, run without a shell
};

// Before the engine opens. 0 with *why when the command cannot be used.
int LiveAlarmsInit(const LiveAlarmOptions& options, int32_t sampleRate, const char** why);

// Audio thread, audio lock held, once per block: the input's peak (0..32767, from the
// meter hand-over) and the block as it goes to the output.
void LiveAlarmsInputPeak(int32_t left, int32_t right);
void LiveAlarmsOutputBlock(const AudioBlock* block);
// Audio thread: true-peak overs the ceiling limiter caught in a block.
void LiveAlarmsTruePeakOvers(uint32_t overs);

// Main thread: raise and clear alarms (events, the command); reaps finished commands.
void LiveAlarmsCheck(int64_t nowNs);
int64_t LiveAlarmsNextNs();
// The devices were away: the silence count starts afresh from now (raised alarms stay
// until sound returns).
void LiveAlarmsRestart();

// For the status: output clips and true-peak overs since the start, and which
// alarms are up (bit 0 input, bit 1 output).
uint64_t LiveAlarmsClips();
uint64_t LiveAlarmsTruePeakOversTotal();
int LiveAlarmsRaised();
