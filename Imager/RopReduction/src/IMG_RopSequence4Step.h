// The ROP sequence candidate for XOR an image, paint a shape black, XOR the same image, OR a colour
// over the shape: rebuilt as the shape's black and the recoloured image
// clipped to the shape.
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_RopSequence.h"

// True when (ropKind, ropCode) is row 0 of one of the kind's variants.
bool IMG_RopSequence4Step_IsFirstRop(int32_t ropKind, int32_t ropCode);
// The candidate for one variant, attached to firstStep; NULL without owner,
// after "Cannot allocate object IMG_RopSequence4Step ...", or when the variant
// does not fit (first raster operation, checks, no free slot on the step).
IMG_RopSequence* IMG_RopSequence4Step_Create(int32_t variant, IMG_JobContext* owner,
                                             IMG_RopReducer* reducer,
                                             IMG_CommandSequence* firstStep);
// Tries every variant in table order; the number of candidates stored.
int32_t IMG_RopSequence4Step_CreateAll(IMG_JobContext* owner, IMG_RopReducer* reducer,
                                       IMG_CommandSequence* firstStep, IMG_RopSequence** out,
                                       int32_t capacity);
// Re-installs the kind's operations and pattern into an existing record and
// rebinds its checks, completion command and snapshot.
int32_t IMG_RopSequence4Step_Rebind(IMG_RopSequence* candidate);
