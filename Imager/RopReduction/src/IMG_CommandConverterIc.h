// A converter that keeps a reduction's clip while a step is replayed: a clip
// command that would replace the current clip replaces it by the intersection
// of the reduction clip (the drawing of another step, replayed as clip) and
// its own region, and an InitClip falls back to the reduction clip. Finish
// restores the clip saved when the reduction clip was first entered.
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_CommandConverter.h"

struct IMG_CommandSequence;

struct IMG_CommandConverterIc {
  IMG_CommandConverter common;
  IMG_CommandSequence* step;  // whose drawing forms the reduction clip (not owned)
  uint8_t entered;            // the reduction clip is entered (a SaveClip is open)
  int32_t selector;
};

// NULL unless the step is binary with selector 2 or ternary with another
// selector, or after "Cannot allocate object ...".
IMG_CommandConverter* IMG_CommandConverterIc_Create(IMG_JobContext* owner,
                                                    IMG_CommandSequence* step, int32_t selector);
int32_t IMG_CommandConverterIc_Rebind(IMG_CommandConverter* converter);
