// A converter that replaces each black-and-white DrawImage by a 1-bit
// DrawImageMask of the image's black pixels (selector 0) or its white pixels
// (selector 1), painted in the converter's colour when it has one (the fill
// colour in force is re-issued afterwards) or in the current fill otherwise.
// Every other command passes on.
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_CommandConverter.h"

struct IMG_CommandConverterDiToDm {
  IMG_CommandConverter common;
  int32_t selector;   // 0 the image's black pixels, 1 its white pixels
  uint8_t hasColour;
  int32_t colorForm;  // 1 one grey byte, otherwise three bytes
  uint8_t colour[3];
  uint8_t maskFlag;   // the flag byte of the DrawImageMask
};

// NULL on an invalid argument (selector 0 or 1; hasColour 1 with a colour or
// 0 without; maskFlag 0 or 1) or after "Cannot allocate object ...".
IMG_CommandConverter* IMG_CommandConverterDiToDm_Create(IMG_JobContext* owner, int32_t selector,
                                                        uint8_t hasColour, int32_t colorForm,
                                                        const uint8_t* colour, uint8_t maskFlag);
int32_t IMG_CommandConverterDiToDm_Rebind(IMG_CommandConverter* converter);
