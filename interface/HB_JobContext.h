// The job layer: between the exports and the two halves of the engine.
#pragma once

#include "interface/HB_Records.h"

// Fills the zero area sizes of a copy of the init parameters with the defaults
// (24 MiB display list, 8 MiB output, 8 MiB raster).
void HB_Job_ApplyMemoryDefaults(HB_InitParameters* parameters);
