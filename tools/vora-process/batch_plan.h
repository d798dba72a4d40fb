// A batch's list of files before anything is written: each IN's output under --out-dir (its
// folder below --keep-tree kept), outputs that exist skipped (--skip-existing), replaced
// (--overwrite) or refused, and the folders to write into made.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "batch.h"
#include "cli_options.h"

// OUT's name for IN: its name with the format's extension, in --out-dir (below its folder
// under --keep-tree). 1, or 0 with the message in text.
int BatchPlanOutput(const Options& o, const char* in, std::string* out, char* text, size_t n);

// Every file of the batch with its output and state (BATCH_SKIPPED where --skip-existing
// found the output). 0, or the exit status with the message in text.
int BatchPlanFiles(const Options& o, std::vector<BatchFile>* files, char* text, size_t n);

// After the names are checked: an output that exists (and is not skipped) is refused unless
// --overwrite; a later share of a split batch must not silently replace an earlier one's.
// 1, or 0 with the message in text.
int BatchPlanRefuseExisting(const Options& o, const std::vector<BatchFile>& files, char* text, size_t n);

// --out-dir and the folders of the outputs still to be made (like mkdir -p). 1, or 0 with
// the message in text.
int BatchPlanMakeFolders(const Options& o, const std::vector<BatchFile>& files, char* text, size_t n);
