// The ROP sequence candidate for a mask image, then a drawing that shows only through it: rebuilt
// as the drawing under a clip made of the mask's pixels.
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_RopSequence.h"

// True when (ropKind, ropCode) is row 0 of one of the kind's variants.
bool IMG_RopSequence2Step_IsFirstRop(int32_t ropKind, int32_t ropCode);
// The candidate for one variant, attached to firstStep; NULL without owner,
// after "Cannot allocate object IMG_RopSequence2Step ...", or when the variant
// does not fit (first raster operation, checks, no free slot on the step).
IMG_RopSequence* IMG_RopSequence2Step_Create(int32_t variant, IMG_JobContext* owner,
                                             IMG_RopReducer* reducer,
                                             IMG_CommandSequence* firstStep);
// Tries every variant in table order; the number of candidates stored.
int32_t IMG_RopSequence2Step_CreateAll(IMG_JobContext* owner, IMG_RopReducer* reducer,
                                       IMG_CommandSequence* firstStep, IMG_RopSequence** out,
                                       int32_t capacity);
// Re-installs the kind's operations and pattern into an existing record and
// rebinds its checks, completion command and snapshot.
int32_t IMG_RopSequence2Step_Rebind(IMG_RopSequence* candidate);
// The class limits of a variant (0-3), none for any other.
const int32_t* IMG_RopSequence2Step_GetClassLimits(IMG_RopSequence* candidate, int32_t variant);
