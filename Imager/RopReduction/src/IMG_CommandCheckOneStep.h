// The checks that look at one recorded step: GraphicsColor (the pen in force
// at each drawing is black, or a black-and-white pattern), ImageColor (each
// image is black and white) and ClipUsage (no clip is in force at a drawing).
// A drawing or image command goes to the kind's test; any other command is
// acceptable. A drawing of the wrong category for the kind is not acceptable,
// with the kind's message.
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_CommandCheck.h"

// Each constructor returns the check with one reference, or NULL for a missing
// owner or step, a refused flag, or a failed allocation (reported).
// patternFlag 0: black required; 1: a black-and-white pattern required.
IMG_CommandCheck* IMG_CommandCheckGraphicsColor_Create(IMG_JobContext* owner,
                                                       IMG_CommandSequence* step,
                                                       int32_t patternFlag);
// flag must be 0.
IMG_CommandCheck* IMG_CommandCheckImageColor_Create(IMG_JobContext* owner,
                                                    IMG_CommandSequence* step, int32_t flag);
IMG_CommandCheck* IMG_CommandCheckClipUsage_Create(IMG_JobContext* owner,
                                                   IMG_CommandSequence* step);

// Re-install the kind's operations in an existing record.
int32_t IMG_CommandCheckGraphicsColor_Rebind(IMG_CommandCheck* check);
int32_t IMG_CommandCheckImageColor_Rebind(IMG_CommandCheck* check);
int32_t IMG_CommandCheckClipUsage_Rebind(IMG_CommandCheck* check);
