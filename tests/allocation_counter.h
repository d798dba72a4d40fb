// Counts every operator new of the test program that links allocation_counter.cpp, for
// tests that hold a path to allocating nothing: compare the count before and after.
#pragma once

#include <cstdint>

uint64_t AllocationCount();
