// Many files, each processed by a worker process of its own (a fault in one file cannot
// touch another), `jobs` at a time. Workers report progress and their figures through a
// pipe; whatever one writes on standard error becomes its file's message.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "loudness_target.h"
#include "measure/loudness.h"

// What a worker hands back; crosses a pipe as bytes.
struct BatchResult {
    double seconds = 0;  // length of IN
    int rate = 0;
    bool measured = false;  // in and out hold figures
    LoudnessFigures in, out;
    bool target = false;  // plan holds what --target found
    LoudnessTargetPlan plan;
};

enum BatchState {
    BATCH_PENDING,  // not started (yet, or the run was stopped first)
    BATCH_OK,
    BATCH_FAILED,
    BATCH_SKIPPED,  // its output existed (--skip-existing)
    BATCH_STOPPED,  // running when the run was stopped by a signal
};

struct BatchFile {
    std::string input, output;
    BatchState state = BATCH_PENDING;
    bool ok = false;  // state == BATCH_OK
    std::string message;  // the worker's standard error, trimmed
    BatchResult result;
};

// Runs in the worker for files[index]: its exit status (0 for success).
using BatchWork = int (*)(size_t index, BatchResult* result, void* context);

// From inside a worker: how far its file is.
void BatchProgress(long long done, long long total);

struct BatchDisplay {
    bool live = false;   // a line per running file and an overall one, redrawn (a terminal)
    bool lines = false;  // a line per finished file (a failed one is named regardless)
};

// Processes every file not skipped; the count of files that failed, or minus the signal that
// ended the run (the workers were stopped and their temporary files removed; the files then
// running are BATCH_STOPPED, those not started BATCH_PENDING). At most `jobs` run at once,
// and fewer while the open-file limit leaves no room for another worker's pipes. A worker
// that dies (even by SIGKILL) has its temporary files removed by the parent.
int BatchRun(std::vector<BatchFile>* files, int jobs, BatchDisplay display, BatchWork work, void* context);

// The table of every file's result; with loudness figures when `report`. `signal`: the one
// that stopped the run, or 0.
void BatchPrintSummary(FILE* f, const std::vector<BatchFile>& files, bool report, int signal);

// How many workers the open-file limit leaves room for (each holds two pipes here).
int BatchJobsLimit();
