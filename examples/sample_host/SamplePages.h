// The pages of the sample job, drawn through the engine's exports in points
// (1/72 inch, origin at the top left of the page, y down).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "examples/sample_host/SampleEngine.h"

// What the engine made of the job's drawing calls.
struct SampleTally {
  int32_t calls = 0;
  std::map<std::string, int32_t> refused;  // call name -> times refused
};

constexpr int32_t SAMPLE_PAGE_COUNT = 5;

// Draws page number (0-based) of the sample job on the open page.
void SamplePages_Draw(const SampleEngine& engine, HB_Handle* handle, int32_t page,
                      float pointsToPixels, SampleTally* tally);
