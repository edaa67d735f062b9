// A converter that paints each drawing in its own solid colour exactly where a
// recorded black-and-white pattern is black: before every drawing it emits a
// mask pattern built from the recorded pattern and the solid colour of each
// brush the drawing uses; colour commands are dropped (they still reach the
// snapshot). Every other command passes on.
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_CommandConverter.h"

struct IMG_DrawingAttribute;
struct IMG_CommandConverterScToPm;

typedef int32_t (*IMG_CommandConverterEmitOp)(IMG_CommandConverter* converter,
                                              IMG_DrawingAttribute* snapshot, int32_t brush,
                                              IMG_CommandFilter* target);

struct IMG_CommandConverterScToPm {
  IMG_CommandConverter common;
  IMG_CommandConverterEmitOp emit;
  IMG_Command* pattern;  // SetRasterPattern or SetMaskPattern, one reference held
  int32_t inversion;     // 0 from every caller
};

// NULL without owner or pattern command, or after "Cannot allocate object ...".
IMG_CommandConverter* IMG_CommandConverterScToPm_Create(IMG_JobContext* owner,
                                                        IMG_Command* pattern, int32_t inversion);
// The SetMaskPattern for one brush (0 fill, 1 stroke) painting the colour
// given where the recorded pattern is black; NULL when it cannot be made.
IMG_Command* IMG_CommandConverterScToPm_MaskPattern(IMG_CommandConverter* converter,
                                                    int32_t brush, IMG_Command* solidColor);
// Whether a mask pattern can be made from the pattern command (a reduction
// checks it before it sends anything): a SetRasterPattern of depth 8, colour
// kind 0 or 1 and a bits byte count that is a multiple of 8 and fits its
// cell, or a SetMaskPattern with bits.
bool IMG_CommandConverterScToPm_IsUsablePattern(const IMG_Command* pattern);
int32_t IMG_CommandConverterScToPm_Rebind(IMG_CommandConverter* converter);
