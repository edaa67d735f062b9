// A converter that replaces each black-and-white DrawImage by a 1-bit palette
// DrawImage: with recolourWhite 0 the image's black pixels take the colour and
// its white pixels stay white; with 1 its white pixels take the colour and its
// black pixels stay black. Every other command passes on.
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_CommandConverter.h"

struct IMG_CommandConverterDiColor {
  IMG_CommandConverter common;
  int32_t colorForm;  // 1 one grey byte (ink), otherwise three RGB bytes
  uint8_t colour[3];  // as a solid colour holds it: red, green, blue
  uint8_t recolourWhite;
};

// NULL after "Cannot allocate object ..." or without owner or colour.
IMG_CommandConverter* IMG_CommandConverterDiColor_Create(IMG_JobContext* owner, int32_t colorForm,
                                                         const uint8_t* colour,
                                                         uint8_t recolourWhite);
int32_t IMG_CommandConverterDiColor_Rebind(IMG_CommandConverter* converter);
